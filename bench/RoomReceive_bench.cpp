// The chat room's receive path and a member's stream through the shaped room server:
//  - one AAC frame from datagram to PCM in the member's sound (the room's handler, the ADTS test,
//    the decoder with its conversion to 16-bit, the copy into the frame's slot) against a bare
//    libavcodec decode of the same frame;
//  - 10 s of speech from a sender through zorv serve's room server with 5 % loss and 40 ms
//    jitter (reordering, seed 1) to a member playing in real time, for waits of 10 and 40 frames:
//    the mouth-to-ear delay (from the capture of a frame's first sample to playback reaching it,
//    plus the codec's own delay found by alignment), median and 95th percentile, and the share of
//    frames played as silence. A measurement, with no anchor.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "app/serve/RoomServer.h"
#include "audio/AACDecodeHandel.h"
#include "audio/AacTestSupport.h"
#include "base/TimerManager.h"
#include "platform/engine/core/Console.h"
#include "rooms/chat/AACUdpPlayer.h"
#include "rooms/chat/ChatRoom.h"
#include "rooms/chat/ChatRoomTestSupport.h"
#include "rooms/sing/SingRoom.h"

namespace {

constexpr int kRate = 44100;
constexpr int32_t kSender = 1;
constexpr int32_t kListener = 2;

std::vector<std::vector<uint8_t>> Frames(double seconds) {
    return aactest::EncodeFrames(aactest::SpeechLike(seconds, kRate), kRate, 1);
}

// The bare decode: libavcodec's AAC decoder on one ADTS frame at a time.
class BareDecoder {
public:
    BareDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        ctx_ = avcodec_alloc_context3(codec);
        avcodec_open2(ctx_, codec, nullptr);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~BareDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
    }
    int Decode(const std::vector<uint8_t>& bytes) {
        packet_->data = const_cast<uint8_t*>(bytes.data());
        packet_->size = static_cast<int>(bytes.size());
        int samples = 0;
        if (avcodec_send_packet(ctx_, packet_) == 0)
            while (avcodec_receive_frame(ctx_, frame_) == 0) samples += frame_->nb_samples;
        return samples;
    }

private:
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

}  // namespace

ZORV_BENCH(room_receive_frame) {
    engine::Console::SetEcho(false);
    const auto frames = Frames(10.0);
    std::vector<std::vector<uint8_t>> datagrams;
    // Frame numbers stay inside the ring ahead of the (standing) play position, so every frame is
    // written into its slot.
    for (size_t i = 0; i < frames.size(); ++i)
        datagrams.push_back(roomtest::FrameDatagram(kSender, static_cast<int32_t>(i % 128), frames[i]));

    ChatRoom room;
    room.SetOutput(mixer::OutputType::NoSoundNrt);
    room.Init("127.0.0.1", 9, kListener, {});
    auto player = room.PlayerEnterRoom(kSender);
    player->Play();
    const Base::IPEndPoint from{};
    for (size_t i = 0; i < 10; ++i) room.Handle(from, datagrams[i].data(), datagrams[i].size());
    const bool started = player->HasStarted();
    const double ours = bench::TimePerCall([&] {
        for (const auto& d : datagrams) room.Handle(from, d.data(), d.size());
    }) / static_cast<double>(datagrams.size());
    const uint32_t dropped = player->OutOfRingFrames();
    room.Release();

    BareDecoder bare;
    int samples = 0;
    const double anchor = bench::TimePerCall([&] {
        for (const auto& f : frames) samples = bare.Decode(f);
    }) / static_cast<double>(frames.size());
    const std::string name = "Chat room receive, one AAC frame from datagram to PCM in the sound";
    if (!started || dropped != 0 || samples != 1024) return bench::Note(name, "the player did not take every frame");
    bench::Report(name, ours * 1e6, "bare libavcodec decode of the frame", anchor * 1e6, "us", bench::Kind::Cost);
}

namespace {

// The codec's own delay in samples: where the decoded stream lines up best with what was encoded.
int CodecDelay(const std::vector<int16_t>& pcm, const std::vector<std::vector<uint8_t>>& frames) {
    Base::AACDecodeHandel decoder;
    std::vector<int16_t> decoded;
    for (const auto& f : frames) {
        int n = 0;
        const uint8_t* out = decoder.DecodeFrameBuffer(f.data(), static_cast<int>(f.size()), n);
        if (out) decoded.insert(decoded.end(), reinterpret_cast<const int16_t*>(out), reinterpret_cast<const int16_t*>(out + n));
    }
    int best = 0;
    double bestSnr = -1e9;
    for (int d = 0; d <= 4096; d += 16) {
        std::vector<int16_t> shifted(decoded.begin() + std::min<size_t>(static_cast<size_t>(d), decoded.size()), decoded.end());
        const double snr = aactest::BestSnr(pcm, shifted, 0);
        if (snr > bestSnr) bestSnr = snr, best = d;
    }
    return best;
}

struct StreamResult {
    double medianMs = 0, p95Ms = 0, silentShare = 0;
    uint64_t played = 0;
    bool ok = false;
};

StreamResult StreamThroughServer(ChatRoom& room, int serverPort, const std::vector<std::vector<uint8_t>>& frames,
                                 double codecDelayMs) {
    using clock = std::chrono::steady_clock;
    StreamResult result;
    const auto sender = testsupport::BindLoopback(SOCK_DGRAM);
    const sockaddr_in server = testsupport::LoopbackAddress(serverPort);
    auto send = [&](const std::vector<uint8_t>& d) {
        ::sendto(sender.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    };
    room.SetOutput(mixer::OutputType::NoSound);  // real time: playback moves with the clock
    room.Init("127.0.0.1", serverPort, kListener, {});
    auto player = room.PlayerEnterRoom(kSender);
    player->Play();
    // Both shake hands until the server has answered them (answers may be lost, too).
    const auto joinBy = clock::now() + std::chrono::seconds(10);
    bool senderJoined = false;
    while (!senderJoined && clock::now() < joinBy) {
        send(roomtest::Datagram(0, roomtest::Ints({kSender})));
        pollfd p{sender.fd, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) senderJoined = true;
        Base::TimerManager::Instance().Update();
    }
    for (int i = 0; i < 100; ++i) {  // the listener's handshake timer runs at 0.5 s steps
        Base::TimerManager::Instance().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto frameTime = std::chrono::duration<double>(1024.0 / kRate);
    const auto start = clock::now();
    std::vector<double> delaysMs;
    size_t next = 0, heard = 0;
    const uint64_t total = frames.size();
    while (heard < total && clock::now() < start + std::chrono::seconds(60)) {
        const auto now = clock::now();
        // Frame n is complete (and sent) when its last sample has been captured.
        while (next < total && now >= start + std::chrono::duration_cast<clock::duration>(frameTime * (next + 1))) {
            send(roomtest::FrameDatagram(kSender, static_cast<int32_t>(next), frames[next]));
            ++next;
        }
        if (player->HasStarted()) {
            const uint32_t moved = (player->ChannelPosition() + AACPlayer::kSoundFrames - player->LastPosition()) % AACPlayer::kSoundFrames;
            const uint64_t position = player->PlayedSize() + static_cast<uint64_t>(moved);
            while (heard < total && position >= heard * 1024) {
                const auto mouth = start + std::chrono::duration_cast<clock::duration>(frameTime * heard);
                delaysMs.push_back(std::chrono::duration<double, std::milli>(now - mouth).count() + codecDelayMs);
                ++heard;
            }
        }
        Base::TimerManager::Instance().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Counted once the last frame's slot has been played whole.
    const auto countBy = clock::now() + std::chrono::seconds(5);
    while (player->PlayedFrames() < total && clock::now() < countBy) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    result.played = player->PlayedFrames();
    const uint64_t silent = player->SilentFrames();
    room.Release();
    ::close(sender.fd);
    if (delaysMs.size() < total || result.played == 0) return result;
    std::sort(delaysMs.begin(), delaysMs.end());
    result.medianMs = delaysMs[delaysMs.size() / 2];
    result.p95Ms = delaysMs[delaysMs.size() * 95 / 100];
    result.silentShare = static_cast<double>(silent) / static_cast<double>(result.played);
    result.ok = true;
    return result;
}

}  // namespace

ZORV_BENCH(room_stream_shaped) {
    engine::Console::SetEcho(false);
    const auto pcm = aactest::SpeechLike(10.0, kRate);
    const auto frames = aactest::EncodeFrames(pcm, kRate, 1);
    const double codecDelayMs = CodecDelay(pcm, frames) * 1000.0 / kRate;

    serve::RoomServerOptions options;
    options.shaping = {.dropPercent = 5, .reorder = true, .jitterMs = 40, .seed = 1};
    options.log = [](const std::string&) {};
    serve::RoomServer server(options);
    if (!server.Start()) return bench::Note("Chat room through the shaped room server", "the room server did not start");
    roomtest::Transport transport;
    for (int wait : {10, 40}) {
        StreamResult r;
        if (wait == 10) {
            ChatRoom room;
            r = StreamThroughServer(room, server.port(), frames, codecDelayMs);
        } else {
            SingRoom room;
            r = StreamThroughServer(room, server.port(), frames, codecDelayMs);
        }
        const std::string name = "Chat room, 5 % loss, 40 ms jitter, wait " + std::to_string(wait) + " frames";
        if (!r.ok) {
            bench::Note(name, "the stream did not play through");
            continue;
        }
        char text[200];
        std::snprintf(text, sizeof text,
                      "mouth to ear median %.0f ms, 95th percentile %.0f ms (codec %.0f ms of it); %.1f %% of %llu "
                      "frames played as silence",
                      r.medianMs, r.p95Ms, codecDelayMs, 100.0 * r.silentShare, static_cast<unsigned long long>(r.played));
        bench::Note(name, text);
    }
    server.Stop();
}
