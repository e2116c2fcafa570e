#pragma once
// The phone OS version some scripts branch on for the other mobile platform; never that one here.
class IOSVersionCode {
public:
    IOSVersionCode() = delete;
    static int GetIOSVersionCode() { return 0; }
};
