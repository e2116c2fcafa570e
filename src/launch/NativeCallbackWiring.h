#pragma once
// Connects the device layer's "NativeCallback" messages (the answers of ExecuteNative) to the
// scripts' global "NativeCallback": each message reaches it on the main thread while the scripts
// run and define it; otherwise the receiver only logs it. A script error in it is logged.
void WireNativeCallback();
