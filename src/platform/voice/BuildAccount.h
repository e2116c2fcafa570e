#pragma once
// The voice service account a build talks to, from the build settings (config/client.settings).
// The key is a secret of the account: pass it on, never print it.
#include <string>

namespace voice {

struct Account {
    std::string appId;   // decimal text
    std::string key;     // 16 hexadecimal characters
    std::string server;  // HOST:PORT of the voice service
};

Account BuildAccount();

}  // namespace voice
