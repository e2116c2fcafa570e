/*
 * Gives the voice service manager two functions: one makes sure a poll component is alive, the
 * other sets the server and the microphone on an SDK context. The address is read when the second
 * one runs, so a change does not reach contexts configured earlier.
 */
#include "launch/VoiceWiring.h"

#include <memory>
#include <mutex>

#include "launch/EnginePollHelper.h"
#include "launch/natives/DeviceProfile.h"
#include "log/Debugger.h"
#include "platform/voice/BuildAccount.h"
#include "rooms/voice/VoiceServiceManager.h"

namespace {

struct VoiceWiringState {
    std::mutex lock;  // the address, which the command line may set before the main thread runs
    std::string address;
    std::weak_ptr<EnginePollHelper> helper;  // main thread only
};

VoiceWiringState& State() {
    static VoiceWiringState* const state = new VoiceWiringState();
    return *state;
}

}  // namespace

void SetVoiceServerAddress(const std::string& address) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().address = address;
}

void WireVoiceService() {
    VoiceServiceManager::PollHost host;
    host.createPollComponent = [] {
        auto& helper = State().helper;
        const auto live = helper.lock();
        // Someone may still hold the component after its object is gone, so both are checked;
        // otherwise a new one is made.
        if (live && live->gameObject()) return;
        helper = EnginePollHelper::CreateEnginePollHelper();
    };
    host.configure = [](voice::VoiceContext& sdk) {
        std::string address;
        {
            // Copied in a short scope, so the lock is not held during the SDK calls.
            std::lock_guard<std::mutex> hold(State().lock);
            address = State().address;
        }
        if (address.empty()) address = voice::BuildAccount().server;
        if (!sdk.SetServer(address)) Debugger::LogError("VoiceServiceManager: the voice server address " + address + " is not HOST:PORT");
        // Runs even when the address was refused, so the microphone is set either way.
        sdk.SetRecordSource(natives::DeviceProfile::Current().microphone);
    };
    VoiceServiceManager::Instance().SetPollHost(std::move(host));
}
