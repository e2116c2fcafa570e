#pragma once
// Shared by the chat and sing room tests: a room server's socket on loopback that the test drives
// by hand, the client's UDP transport wired the way the host object wires it, datagram builders,
// and real ADTS frames from the encoder.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/AacTestSupport.h"
#include "audio/MicRecorder.h"
#include "net/RoomDatagram.h"
#include "net/UDPClient.h"
#include "net/UDPMsgHandle.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/WavFile.h"
#include "support/Loopback.h"

namespace roomtest {

// A datagram socket on 127.0.0.1 playing the room server: it reads what the client sends and
// answers to whoever sent last.
class ManualServer {
public:
    ManualServer() : socket_(testsupport::BindLoopback(SOCK_DGRAM)) {}
    ~ManualServer() { ::close(socket_.fd); }
    int Port() const { return socket_.port; }

    // The next datagram within timeoutMs, or nothing.
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs) {
        pollfd p{socket_.fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        std::vector<uint8_t> bytes(65536);
        socklen_t length = sizeof peer_;
        const ssize_t n = ::recvfrom(socket_.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer_), &length);
        if (n < 0) return std::nullopt;
        havePeer_ = true;
        bytes.resize(static_cast<size_t>(n));
        return bytes;
    }
    void Answer(const std::vector<uint8_t>& bytes) {
        if (havePeer_)
            ::sendto(socket_.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    }

private:
    testsupport::BoundSocket socket_;
    sockaddr_in peer_{};
    bool havePeer_ = false;
};

// The host object's wiring: one client socket whose datagrams go to the process-wide handler.
class Transport {
public:
    Transport() : client_("127.0.0.1", 0) {
        UDPMsgHandle::Instance().SetClient(&client_);
        client_.Start(&UDPMsgHandle::Instance());
    }
    ~Transport() {
        client_.Stop();
        UDPMsgHandle::Instance().SetClient(nullptr);
    }

private:
    Base::UDPClient client_;
};

inline std::vector<uint8_t> Datagram(uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(5 + payload.size());
    Base::WriteInt32LE(out.data(), static_cast<int32_t>(out.size()));
    out[4] = type;
    if (!payload.empty()) std::memcpy(out.data() + 5, payload.data(), payload.size());
    return out;
}

inline std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out(values.size() * 4);
    size_t at = 0;
    for (int32_t v : values) Base::WriteInt32LE(out.data() + 4 * at++, v);
    return out;
}

// An AAC datagram as the server relays it: sender, frame number, the frame.
inline std::vector<uint8_t> FrameDatagram(int32_t sender, int32_t number, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> payload = Ints({sender, number});
    payload.insert(payload.end(), frame.begin(), frame.end());
    return Datagram(static_cast<uint8_t>(Base::UDPMessageType::AACBuffer), payload);
}

// `count` real ADTS frames of speech-like sound.
inline std::vector<std::vector<uint8_t>> SpeechFrames(int count, int rate = 44100, int channels = 1) {
    auto frames = aactest::EncodeFrames(aactest::SpeechLike((count + 4) * 1024.0 / rate, rate, channels), rate, channels);
    if (frames.size() > static_cast<size_t>(count)) frames.resize(static_cast<size_t>(count));
    return frames;
}

// Makes the samples (interleaved 16-bit) the microphone, through the file driver from a WAV at
// `path`, and grants the permission at once. False when the file cannot be written or read.
inline bool UseMicrophoneFile(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
    mixer::RecordSource source;
    if (!mixer::WriteWav16(path, rate, channels, samples) ||
        mixer::RecordSource::FromFile(path, 0, mixer::RecordFileEnd::Silence, source) != mixer::Result::Ok)
        return false;
    auto& mic = Base::MicRecorder::Instance();
    mic.StopRecord();
    mic.OnApplicationPause(true);
    mic.SetRecordSource(source);
    mic.SetPermissionRequest([](std::function<void(bool)> answer) { answer(true); });
    return true;
}

// Puts the microphone back as the tests found it: no permission request, the default source.
inline void ResetMicrophone() {
    auto& mic = Base::MicRecorder::Instance();
    mic.StopRecord();
    mic.SetPermissionRequest({});
    mic.SetRecordSource(mixer::RecordSource{});
}

}  // namespace roomtest
