/*
 * Lets a singer's room and a small hand-written client talk through a real room server and
 * measures what the listener hears. Sing first runs the take through the codec alone to learn
 * where its click lands, then joins both clients, feeds the take to the microphone and watches the
 * listener's playback for that sample. Afterwards it collects the frame counts and asks the room
 * for a score. Everything runs on the calling thread, so every wait goes through PumpUntil, which
 * keeps the timers running, and the listener's socket is read only while a wait calls Receive.
 */
#include "app/demo/DemoSingRoom.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/StopSignals.h"
#include "audio/AACDecodeHandel.h"
#include "audio/AACEncodeHandel.h"
#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "platform/engine/core/Console.h"
#include "net/RoomDatagram.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"
#include "rooms/chat/AACUdpPlayer.h"
#include "rooms/sing/RelaySingRoom.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSinger = 101;
constexpr int32_t kListener = 102;
constexpr double kClickSeconds = 0.3;
// About 0.37 of 16-bit full scale (12000 / 32767).
constexpr int kClickLevel = 12000;

// False when the limit passed first, or a stop signal came.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until || StopSignals::Received() != 0) return false;
        Base::TimerManager::Instance().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct SongNote {
    float start, end, level;
};

std::vector<SongNote> ReadNotes(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions turns a missing or broken file into a value that is not an array,
    // so the caller sees an empty list.
    const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    std::vector<SongNote> notes;
    if (!doc.is_array()) return notes;
    for (const auto& n : doc)
        if (n.is_object() && n.value("end", -1.0) >= 0)
            notes.push_back({n.value("start", 0.0f), n.value("end", 0.0f), n.value("level", 0.0f)});
    return notes;
}

// The sample where the click starts in the take as it comes out of the room's AAC codec.
long ClickInDecodedStream(const std::vector<float>& take, int rate) {
    Base::AACEncodeHandel encoder(rate, 1, ChatRoom::kEncoderQuality);
    Base::AACDecodeHandel decoder;
    encoder.Start();
    const int frame = encoder.SamplePerFrame();
    if (frame <= 0) return -1;
    // Four frames of silence follow the take, so that samples the codec holds back still come out
    // before the input ends.
    std::vector<int16_t> pcm(take.size() + static_cast<size_t>(4 * frame), 0);
    for (size_t i = 0; i < take.size(); ++i) pcm[i] = static_cast<int16_t>(std::lrint(take[i] * 32767.0f));
    // The search starts 0.05 s before the click's place in the take, so louder sound earlier on is
    // not mistaken for it: at 44100 Hz that is about sample 11025.
    const long from = static_cast<long>((kClickSeconds - 0.05) * rate);
    long decodedAt = 0;
    for (size_t at = 0; at + static_cast<size_t>(frame) <= pcm.size(); at += static_cast<size_t>(frame)) {
        int bytes = 0;
        // Sizes are in bytes: a mono frame of 16-bit samples is frame * 2.
        const uint8_t* out = encoder.EncodeFrameBuffer(reinterpret_cast<const uint8_t*>(pcm.data() + at), frame * 2, frame * 2, bytes);
        // A call may give no packet yet. decodedAt counts only samples that came out, so the
        // result is a position in the decoded stream, with the codec's delay in it.
        if (!out || bytes <= 0) continue;
        int decodedBytes = 0;
        const uint8_t* decoded = decoder.DecodeFrameBuffer(out, bytes, decodedBytes);
        if (!decoded) continue;
        for (int k = 0; k < decodedBytes / 2; ++k, ++decodedAt) {
            int16_t sample = 0;  // the decoder's bytes need not be aligned for 16-bit reads
            std::memcpy(&sample, decoded + 2 * k, 2);
            if (decodedAt >= from && std::abs(sample) >= kClickLevel) return decodedAt;
        }
    }
    return -1;
}

// The second client: its own socket on loopback, a member of the room through handshakes (and
// pings, so the server keeps it), whose relayed AAC frames go to the singer's player: a jitter
// buffer of 40 frames on a mixer system of its own with a real-time output. (The transport of
// this process has one socket and one handler, the singer's room's, so the second client
// cannot be a second room here.)
class Listener {
public:
    Listener() {
        mixer::System::Create(&_system);
        if (_system) {
            _system->SetOutput(mixer::OutputType::NoSound);
            _system->Init(4);
            _system->CreateChannelGroup("voice", &_group);
        }
        _fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (_fd >= 0) {
            sockaddr_in self{};
            self.sin_family = AF_INET;
            self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The port was left at 0, so the system picks a free one. A socket that cannot be
            // bound is closed, which makes Join fail.
            if (::bind(_fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) Close();
            else ::fcntl(_fd, F_SETFL, O_NONBLOCK);
        }
    }
    ~Listener() {
        // The player uses the mixer system, so it is stopped and let go before the system is
        // released.
        if (player) player->Stop();
        player.reset();
        Close();
        if (_system) _system->Release();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool Join(const std::string& host, int port) {
        if (_fd < 0 || !_group) return false;
        _server.sin_family = AF_INET;
        _server.sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, host.c_str(), &_server.sin_addr) != 1) return false;
        // Created before the first Receive, which hands audio frames to it without a check.
        player = std::make_shared<AACUdpPlayer>(_system, _group, RelaySingRoom::kWaitFrames);
        player->Play();
        return PumpUntil(
            [&] {
                // _nextHello starts at the clock's zero, so the first handshake goes out at once.
                // It is repeated every 500 ms because a datagram can be lost, until the server's
                // own handshake sets _joined.
                if (Clock::now() >= _nextHello) {
                    Send(Base::UDPMessageType::Handshake, 9);
                    _nextHello = Clock::now() + std::chrono::milliseconds(500);
                }
                Receive();
                return _joined;
            },
            std::chrono::seconds(5));
    }
    // Takes every datagram waiting; a ping a second keeps the membership.
    void Receive() {
        // Uses the same timer as the handshakes, so the first ping goes out when the next
        // handshake would have been due.
        if (_joined && Clock::now() >= _nextHello) {
            Send(Base::UDPMessageType::Ping, 13);
            _nextHello = Clock::now() + std::chrono::seconds(1);
        }
        // Large enough for any UDP datagram, so none is cut short.
        uint8_t bytes[65536];
        for (;;) {
            const ssize_t n = ::recv(_fd, bytes, sizeof bytes, 0);
            if (n <= 0) return;
            const auto length = static_cast<size_t>(n);
            if (Base::CheckDatagramLength(bytes, length) != Base::FrameCheck::Ok) continue;
            if (bytes[4] == static_cast<uint8_t>(Base::UDPMessageType::Handshake)) _joined = true;
            // A relayed frame has 13 bytes before its audio: length (4), type (1), sender (4) and
            // a number (4) that goes to the player with the audio. Frames with no audio or from
            // another sender are dropped.
            if (bytes[4] == static_cast<uint8_t>(Base::UDPMessageType::AACBuffer) && length > 13 &&
                Base::ReadInt32LE(bytes + 5) == kSinger)
                player->ReciveBuffer(bytes + 13, static_cast<int>(length - 13), Base::ReadInt32LE(bytes + 9));
        }
    }

    std::shared_ptr<AACUdpPlayer> player;

private:
    void Send(Base::UDPMessageType type, size_t length) {
        uint8_t d[13] = {};
        // The length field counts the whole datagram, itself included. A handshake is 4 + 1 + 4 =
        // 9 bytes; a ping adds four zero bytes and makes 13.
        Base::WriteInt32LE(d, static_cast<int32_t>(length));
        d[4] = static_cast<uint8_t>(type);
        Base::WriteInt32LE(d + 5, kListener);
        ::sendto(_fd, d, length, 0, reinterpret_cast<const sockaddr*>(&_server), sizeof _server);
    }
    void Close() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

    mixer::System* _system = nullptr;
    mixer::ChannelGroup* _group = nullptr;
    int _fd = -1;
    sockaddr_in _server{};
    bool _joined = false;
    Clock::time_point _nextHello{};
};

bool ParseAddress(const std::string& address, std::string& host, int& port) {
    // Splits at the last colon: "HOST:7001" gives HOST and 7001. A port that is not a number reads
    // as 0 and is refused.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    host = address.substr(0, colon);
    port = std::atoi(address.c_str() + colon + 1);
    return port > 0;
}

void Sing(const std::string& roomServer, const std::string& folder, DemoSingRoomResult& result) {
    std::string host;
    int port = 0;
    if (!ParseAddress(roomServer, host, port)) return result.problems.push_back("no room server address: " + roomServer);
    const std::string takePath = folder + "/take.wav";
    mixer::WavData take;
    mixer::RecordSource source;
    // The take must be mono, as the codec pass treats its samples as one channel. As a record
    // source it goes on with silence after its end, which the wait for an extra half second of
    // recording needs.
    if (mixer::ReadWav(takePath, take) != mixer::Result::Ok || take.channels != 1 ||
        mixer::RecordSource::FromFile(takePath, 0, mixer::RecordFileEnd::Silence, source) != mixer::Result::Ok)
        return result.problems.push_back("cannot read the take " + takePath);
    const std::vector<SongNote> notes = ReadNotes(folder + "/notes.json");
    if (notes.empty()) return result.problems.push_back("no song notes in " + folder + "/notes.json");
    // Found before anything is sent, so a take without a usable click fails without touching the
    // room server.
    const long click = ClickInDecodedStream(take.samples, take.frequency);
    if (click < 0) return result.problems.push_back("the click was not found in the take's AAC stream");

    RelaySingRoom singer;
    singer.SetOutput(mixer::OutputType::NoSound);
    singer.Init(host, port, kSinger, {});
    Listener listener;
    if (!listener.Join(host, port)) return result.problems.push_back("the listener could not join the room server at " + roomServer);
    const std::shared_ptr<AACUdpPlayer> player = listener.player;
    // Handshakes go out at once and every 0.5 s until answered, then a ping every second: after
    // 1.5 s the singer is a member with a first measured delay (on loopback it may read 0).
    PumpUntil([&] { listener.Receive(); return false; }, std::chrono::milliseconds(1500));

    auto& mic = Base::MicRecorder::Instance();
    // Any recording under way is stopped before the source is changed to the take.
    mic.StopRecord();
    mic.SetRecordSource(source);
    // Answers yes at once, so no permission question holds up the start.
    mic.SetPermissionRequest([](std::function<void(bool)> answer) { answer(true); });
    // Taken right before StartTalk, as the moment the take's first sample is spoken.
    const auto spoken = Clock::now();
    singer.StartTalk();
    // The final argument is true for the last note only.
    for (size_t i = 0; i < notes.size(); ++i) singer.AddSingNote(notes[i].start, notes[i].end, notes[i].level, i + 1 == notes.size());

    const auto rate = static_cast<uint32_t>(take.frequency);
    Clock::time_point heard{};
    const size_t total = take.samples.size();
    const bool sung = PumpUntil(
        [&] {
            listener.Receive();
            // The time is taken once, at the first pass that finds the click played.
            if (heard == Clock::time_point{} && player->HasStarted()) {
                // How far the channel has moved since the player last noted its position. The
                // sound is a ring, so its length is added before the remainder: in a ring of 1000
                // frames, going from 950 to 30 gives 80, not a negative number.
                const uint32_t moved =
                    (player->ChannelPosition() + AACPlayer::kSoundFrames - player->LastPosition()) % AACPlayer::kSoundFrames;
                // Samples already accounted for plus this movement give the place in the decoded
                // stream, the same scale as click.
                if (static_cast<uint64_t>(player->PlayedSize()) + moved >= static_cast<uint64_t>(click)) heard = Clock::now();
            }
            // Recording must run half a second past the take, so that its last samples get through
            // the microphone, and the click must have been heard.
            return mic.samplesRecorded() >= total + rate / 2 && heard != Clock::time_point{};
        },
        std::chrono::milliseconds(static_cast<long>(total * 1000 / rate) + 15000));
    singer.StopTalk();
    // The recorder is a shared instance, so the take and the automatic answer are removed from it
    // again.
    mic.SetPermissionRequest({});
    mic.SetRecordSource(mixer::RecordSource{});
    if (!sung) result.problems.push_back(heard == Clock::time_point{} ? "the listener never played the click" : "the take was not sung to its end");
    // The take's last frames reach the listener's slots, and their playback passes; what plays
    // after them is the silence of a singer who stopped, not counted.
    PumpUntil([&] { listener.Receive(); return player->PlayedFrames() * AACPlayer::kFrameSamples >= total; }, std::chrono::seconds(3));
    // Read before the wait for the score, during which the player could go on counting silence.
    result.framesReceived = player->ReceiveCount();
    result.framesPlayed = player->PlayedFrames();
    result.framesSilent = player->SilentFrames();

    bool done = false;
    // The callback writes to locals and to the result; the wait below looks only at done, so it
    // works whether the answer comes at once or later.
    singer.JudgeIsMatch([&](const RelaySingJudgement::Outcome& outcome) {
        result.judged = outcome.judged;
        result.score = outcome.score;
        done = true;
    });
    if (!PumpUntil([&] { return done; }, std::chrono::seconds(30))) result.problems.push_back("the judgement gave no score");
    // A missing score was reported above, so only a score that came is held to 0.9.
    if (done && (!result.judged || result.score < 0.9f)) result.problems.push_back("the take was judged poorly");

    result.networkDelayMs = singer.NetworkDelay();
    if (heard != Clock::time_point{})
        result.mouthToEarMs = std::chrono::duration<double, std::milli>(heard - spoken).count() - 1000.0 * kClickSeconds;
    if (result.framesReceived == 0) result.problems.push_back("the listener received no frame");
    singer.Release();
}

}  // namespace

DemoSingRoomResult RunDemoSingRoom(const std::string& roomServer, const std::string& singFolder) {
    DemoSingRoomResult result;
    // The rooms' own lines (frames, scores) stay in the log; the summary says what counts.
    const bool echo = engine::Console::SetEcho(false);
    Sing(roomServer, singFolder, result);
    engine::Console::SetEcho(echo);
    return result;
}

void PrintDemoSingRoom(const DemoSingRoomResult& r) {
    // This text stays when the room gave no judgement.
    char score[32] = "0 (not judged)";
    if (r.judged) std::snprintf(score, sizeof score, "%.3f", r.score);
    std::printf("  relay singing:  score %s, network delay %.1f ms, %d frames received, %llu played, %llu of them as silence\n",
                score, r.networkDelayMs, r.framesReceived,
                static_cast<unsigned long long>(r.framesPlayed), static_cast<unsigned long long>(r.framesSilent));
    // Printed only when a delay was measured; a negative value means there is none.
    if (r.mouthToEarMs >= 0) std::printf("  mouth to ear:   %.0f ms (the take's click, through the codec and the 40-frame wait)\n", r.mouthToEarMs);
}

std::vector<std::string> DemoSingRoomProblems(const DemoSingRoomResult& r) {
    std::vector<std::string> out;
    // The prefix tells these apart from the other steps' problems once they are listed together.
    for (const std::string& problem : r.problems) out.push_back("the relay singing step: " + problem);
    return out;
}
