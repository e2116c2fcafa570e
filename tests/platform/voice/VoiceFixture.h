/*
 * Every test runs against a fresh server that SetUp starts over a temporary folder. Client points
 * a context without audio devices at that server's port and hooks its events to a Recorded owned
 * by the test, while Auth signs entry with the app id and key the server was given. Tests call
 * into a context, wait with PollUntil, then read what the callbacks appended.
 */
#pragma once
// A voice server on loopback with its own account and message folder, and SDK contexts that talk
// to it, polled until what a test waits for has arrived.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/serve/VoiceServer.h"
#include "platform/voice/AuthBuffer.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/VoiceContext.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace voicetest {

inline const std::string kKey = "0f1e2d3c4b5a6978";
inline constexpr uint32_t kAppId = 1400;

struct Recorded {
    std::vector<std::pair<int, std::string>> enter, exit, disconnect;
    std::vector<std::pair<int, std::vector<std::string>>> endpoints;  // event, users
};

class VoiceFixture : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }

    // A test may call this again to swap the server for one with another message limit; the store
    // folder stays the same. Clients read the port when they are made, so make them after such a
    // swap.
    void StartServer(size_t maxMessageBytes = serve::voice::kDefaultMessageLimit) {
        serve::VoiceServerOptions options;
        options.appId = kAppId;
        options.key = kKey;
        options.messageFolder = dir.str() + "/store";
        options.maxMessageBytes = maxMessageBytes;
        options.log = [](const std::string&) {};
        server = std::make_unique<serve::VoiceServer>(options);
        ASSERT_TRUE(server->Start());
    }

    // An initialised context for user, its room events recorded into rec.
    std::unique_ptr<voice::VoiceContext> Client(const std::string& user, Recorded& rec) {
        auto c = std::make_unique<voice::VoiceContext>();
        EXPECT_TRUE(c->SetServer("127.0.0.1:" + std::to_string(server->port())));
        c->SetSpeakerOutput(mixer::OutputType::NoSound);
        c->SetRecordSource(mixer::RecordSource::None());
        c->SetLogLevel(voice::kLogNone, voice::kLogNone);
        EXPECT_EQ(c->Init(std::to_string(kAppId), user), voice::kOk);
        // The callbacks keep a reference to rec, so it must outlive the context: tests declare the
        // Recorded first, and reverse destruction order does the rest.
        c->onEnterRoomComplete.Subscribe([&rec](int code, std::string t) { rec.enter.emplace_back(code, t); });
        c->onExitRoomComplete.Subscribe([&rec](int code, std::string t) { rec.exit.emplace_back(code, t); });
        c->onDisconnect.Subscribe([&rec](int code, std::string t) { rec.disconnect.emplace_back(code, t); });
        c->onEndpointsUpdate.Subscribe([&rec](int event, int count, std::vector<std::string> users) {
            EXPECT_EQ(count, static_cast<int>(users.size()));
            rec.endpoints.emplace_back(event, users);
        });
        return c;
    }

    // Passing another key yields a well-formed buffer whose signature the server refuses.
    static std::vector<uint8_t> Auth(const std::string& room, const std::string& user, const std::string& key = kKey) {
        return voice::MakeAuthBuffer(kAppId, room, user, key);
    }

    // Polls every context until done holds.
    bool PollUntil(const std::vector<voice::VoiceContext*>& clients, const std::function<bool()>& done) {
        return testsupport::WaitUntil(done, [&] {
            for (auto* c : clients) c->Poll();
        });
    }

    // Declared before server so that it is destroyed after it: the server's store lies inside this
    // folder.
    testsupport::TempDir dir;
    std::unique_ptr<serve::VoiceServer> server;
};

}  // namespace voicetest
