#pragma once
// The voice server as zorv serve runs it: on the build's voice account (app ID and key from the
// build settings), keeping messages in the given folder or in a temporary one that is removed
// when it stops. Does nothing when the port is negative.
#include <memory>
#include <string>

namespace serve {
class VoiceServer;
}

class VoiceServerRun {
public:
    VoiceServerRun(std::string host, int port, std::string messageFolder);
    ~VoiceServerRun();

    // False, with a line on standard error, when it should run and cannot.
    bool Start();
    // Stops and prints its counts on standard error.
    void Stop();
    bool running() const { return server_ != nullptr; }
    int port() const;

private:
    std::string host_;
    int port_;
    std::string folder_;
    bool temporaryFolder_ = false;
    std::unique_ptr<serve::VoiceServer> server_;
};
