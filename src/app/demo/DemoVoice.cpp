/*
 * Runs the demo's two voice exercises one after the other: a shared room in which the player must
 * hear a bot, then a recorded message taken through upload, download, playback and transcription.
 * RunDemoVoice sets up the singleton VoiceServiceManager, hands one result to RunRoom and then to
 * RunMessage, and releases the manager at the end. Requests answer through callbacks that store
 * their arguments in local variables, and PollUntil keeps the SDK running until a test on those
 * variables holds. A step that fails adds a line to the result's problems instead of throwing.
 */
#include "app/demo/DemoVoice.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/engine/core/Application.h"
#include "platform/mixer/WavFile.h"
#include "platform/voice/AuthBuffer.h"
#include "platform/voice/BuildAccount.h"
#include "platform/voice/VoiceCodes.h"
#include "rooms/voice/VoiceServiceManager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kRoom = 2046;
constexpr const char* kPlayer = "demo-player";
constexpr const char* kBot = "demo-bot";

// The arguments of one callback, kept for the waiting code to read. What the strings hold depends
// on the request: RunMessage takes the recording's path from a, but the uploaded file's ID and the
// transcribed text from b.
struct Call {
    int code = 0;
    std::string a, b;
};

// Polls the player's SDK (and the bot's) until done holds or the limit has passed.
bool PollUntil(const std::function<bool()>& done, double seconds, voice::VoiceContext* bot) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        VoiceServiceManager::Instance().sdk().Poll();
        if (bot) bot->Poll();
        // The test comes after the poll and before the deadline, so an answer that arrives with
        // the last poll still counts, and even a limit of 0 polls once.
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A second of a 330 Hz tone, played in as the bot's microphone.
std::optional<mixer::RecordSource> BotMicrophone(const std::string& workDir) {
    // 16000 samples at 16000 Hz make one second, which holds exactly 330 periods of the tone, so
    // the looped file joins end to start without a jump. The peak of 12000 stays well inside the
    // 16-bit range.
    std::vector<int16_t> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 330 * static_cast<double>(i) / 16000.0));
    const std::string path = workDir + "/bot-voice.wav";
    mixer::RecordSource source;
    // The file has to be written before FromFile can open it, and || keeps that order. Loop lets
    // the bot talk for longer than the one second of tone.
    if (!mixer::WriteWav16(path, 16000, 1, tone) ||
        mixer::RecordSource::FromFile(path, 0, mixer::RecordFileEnd::Loop, source) != mixer::Result::Ok)
        return std::nullopt;
    return source;
}

void RunRoom(const std::string& address, const voice::Account& account, const std::string& workDir,
             DemoVoiceResult& result) {
    auto& manager = VoiceServiceManager::Instance();
    // Empty means that no answer has come yet, which a plain int could not tell apart from a code
    // of 0.
    std::optional<int> entered, exited;
    std::vector<VoiceServiceManager::RoomEventParams> events;
    manager.JoinChatRoom([&](int code) { entered = code; }, [&](int code) { exited = code; }, nullptr,
                         [&](const VoiceServiceManager::RoomEventParams& p) { events.push_back(p); }, kRoom, 0, false);
    // A timeout short-circuits the ||, so entered is dereferenced only when it holds a code. The
    // message below makes the same distinction between a refusal and no answer.
    if (!PollUntil([&] { return entered.has_value(); }, 10, nullptr) || *entered != voice::kOk) {
        result.problems.push_back("the player did not enter voice room " + std::to_string(kRoom) +
                                  (entered ? " (code " + std::to_string(*entered) + ")" : " in time"));
        return;
    }
    // The bot is created after the player is in, so that the player is there to be told of its
    // arrival; the wait below needs that event.
    voice::VoiceContext bot;
    bot.SetServer(address);
    bot.SetSpeakerOutput(mixer::OutputType::NoSound);
    if (auto mic = BotMicrophone(workDir)) bot.SetRecordSource(*mic);
    bot.SetLogLevel(voice::kLogError, voice::kLogError);
    std::optional<int> botEntered;
    bot.onEnterRoomComplete.Subscribe([&](int code, const std::string&) { botEntered = code; });
    const std::string room = std::to_string(kRoom);
    uint32_t appId = 0;
    voice::ParseDecimal32(account.appId, appId);
    // The steps run from left to right and the first failure skips the rest. The wait needs both
    // the bot's own answer and an event on the player's side, so events.front() exists below.
    if (bot.Init(account.appId, kBot) != voice::kOk ||
        bot.EnterRoom(room, voice::RoomQuality::Standard, voice::MakeAuthBuffer(appId, room, kBot, account.key)) !=
            voice::kOk ||
        !PollUntil([&] { return botEntered.has_value() && !events.empty(); }, 10, &bot) || *botEntered != voice::kOk) {
        result.problems.push_back("the bot did not join the room, or the player saw no endpoint update");
        return;
    }
    // This refers into events, which a callback may grow and move during a later poll, so update
    // must not be read after the waits below.
    const auto& update = events.front();
    std::string users;
    for (const auto& user : update.users) users += (users.empty() ? "" : ", ") + user;
    result.room = "entered room " + room + "; endpoint update: event " + std::to_string(update.eventId) + ", " +
                  std::to_string(update.count) + " user(s): " + users;
    bot.EnableMic(true);
    // The count is taken from the player's context, not the bot's, so it shows what arrived at the
    // listening end.
    if (PollUntil([&] { return manager.sdk().voicePacketsPlayed() >= 25; }, 10, &bot)) {
        result.room += "; heard " + std::to_string(manager.sdk().voicePacketsPlayed()) + " voice frames from the bot";
    } else {
        result.problems.push_back("the player did not hear the bot (" +
                                  std::to_string(manager.sdk().voicePacketsPlayed()) + " voice frames)");
    }
    // Reached whether or not the bot was heard, so that the player is asked to leave before the
    // message part starts.
    manager.QuitRoom();
    if (!PollUntil([&] { return exited.has_value(); }, 10, &bot)) {
        result.problems.push_back("the player did not leave the room in time");
        return;
    }
    result.room += "; left with code " + std::to_string(*exited);
}

void RunMessage(const std::string& clip, DemoVoiceResult& result) {
    auto& manager = VoiceServiceManager::Instance();
    mixer::WavData audio;
    // The checks on frequency and channels also protect the two divisions below from zero.
    if (mixer::ReadWav(clip, audio) != mixer::Result::Ok || audio.frequency <= 0 || audio.channels <= 0) {
        result.problems.push_back("cannot read the spoken clip " + clip);
        return;
    }
    // samples counts the values of both channels of a stereo clip: 96000 values / 2 channels /
    // 16000 Hz give 3 s.
    const double clipSeconds =
        static_cast<double>(audio.samples.size()) / audio.channels / static_cast<double>(audio.frequency);
    std::vector<Call> recorded, uploaded, downloaded, played, text;
    const auto into = [](std::vector<Call>& calls) {
        return [&calls](int code, const std::string& a, const std::string& b) { calls.push_back({code, a, b}); };
    };
    manager.StartRecord(into(recorded));
    // The clip plays in at the pace of real time: record it all, and a little of the silence after.
    const auto clipEnd = Clock::now() + std::chrono::duration<double>(clipSeconds + 0.3);
    // An early answer, such as a failure to record, ends the wait at once. For a 3 s clip the wait
    // otherwise ends at 3.3 s, inside its limit of 4 s.
    PollUntil([&] { return Clock::now() >= clipEnd || !recorded.empty(); }, clipSeconds + 1, nullptr);
    manager.StopRecord();
    if (!PollUntil([&] { return !recorded.empty(); }, 10, nullptr) || recorded[0].code != 0) {
        result.problems.push_back("recording the voice message failed" +
                                  (recorded.empty() ? std::string(" (no answer)") : " (code " + std::to_string(recorded[0].code) + ")"));
        return;
    }
    const std::string path = recorded[0].a;
    result.message = "recorded " + fs::path(path).filename().string() + " (" +
                     std::to_string(manager.GetLength(path)) + " ms)";
    manager.Upload(into(uploaded), path);
    if (!PollUntil([&] { return !uploaded.empty(); }, 20, nullptr) || uploaded[0].code != 0) {
        result.problems.push_back("uploading the voice message failed");
        return;
    }
    const std::string fileId = uploaded[0].b;
    // A name of its own beside the recording, so that what is played later is the downloaded copy.
    const std::string saved = fs::path(path).parent_path().string() + "/downloaded.silk";
    manager.Download(into(downloaded), fileId, saved);
    // Conversion needs just the file ID, so it runs alongside the download and one wait covers
    // both. Its code is judged last, after the playback.
    manager.ConvertText(into(text), fileId);
    if (!PollUntil([&] { return !downloaded.empty() && !text.empty(); }, 30, nullptr) || downloaded[0].code != 0) {
        result.problems.push_back("downloading the voice message failed");
        return;
    }
    result.message += ", uploaded as " + fileId + ", downloaded (" + std::to_string(fs::file_size(saved)) + " bytes)";
    manager.Play(into(played), saved);
    // Playback takes as long as the message, so the limit grows with the clip. A failure here does
    // not return, and the text is still judged.
    if (!PollUntil([&] { return !played.empty(); }, clipSeconds + 10, nullptr) || played[0].code != 0) {
        result.problems.push_back("playing the downloaded message failed");
    } else {
        result.message += ", played to its end";
    }
    if (text[0].code != 0 || text[0].b.empty()) {
        result.problems.push_back("speech to text gave nothing (code " + std::to_string(text[0].code) + ")");
        return;
    }
    result.text = text[0].b;
}

}  // namespace

DemoVoiceResult RunDemoVoice(const std::string& voiceAddress, const std::string& clip, const std::string& workDir) {
    DemoVoiceResult result;
    std::error_code ignored;
    fs::create_directories(workDir, ignored);
    const voice::Account account = voice::BuildAccount();
    auto& manager = VoiceServiceManager::Instance();
    // The demo polls the SDK itself, so no poll component; the microphone is the spoken clip.
    manager.SetPollHost({{}, [&](voice::VoiceContext& sdk) {
                             sdk.SetServer(voiceAddress);
                             sdk.SetSpeakerOutput(mixer::OutputType::NoSound);
                             mixer::RecordSource mic;
                             // Silence at the end keeps the clip from being heard twice in a
                             // recording that runs past it.
                             if (mixer::RecordSource::FromFile(clip, 0, mixer::RecordFileEnd::Silence, mic) ==
                                 mixer::Result::Ok)
                                 sdk.SetRecordSource(mic);
                         }});
    if (!manager.Init(account.appId, account.key, kPlayer)) {
        result.problems.push_back("VoiceServiceManager.Init failed");
        return result;
    }
    RunRoom(voiceAddress, account, workDir, result);
    // Runs even after a failure in the room, so one demo run can report problems from both parts.
    RunMessage(clip, result);
    manager.Release();
    // The host's function holds references to this call's arguments, so it is taken out before
    // they go out of scope.
    manager.SetPollHost({});
    return result;
}

void PrintDemoVoice(const DemoVoiceResult& result) {
    std::printf("  voice room:     %s\n", result.room.empty() ? "-" : result.room.c_str());
    std::printf("  voice message:  %s\n", result.message.empty() ? "-" : result.message.c_str());
    // The quoted text is a temporary that lives until the whole printf statement ends, which is
    // long enough for c_str().
    std::printf("  its text:       %s\n", result.text.empty() ? "-" : ("\"" + result.text + "\"").c_str());
    for (const std::string& problem : result.problems) std::printf("zorv demo: FAILED: the voice step: %s\n", problem.c_str());
}
