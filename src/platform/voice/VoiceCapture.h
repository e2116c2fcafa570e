#pragma once
// Inside the voice SDK: the room's microphone. A mixer system of its own records from the record
// source (the device's capture or the WAV file driver) into a one-second looping buffer; a worker
// reads what arrived every 10 ms, mixes it to mono, brings it to kVoiceRate, applies the volume
// and hands one Opus packet per 20 ms to the sink, on the worker's thread. While paused the
// worker keeps reading (so nothing old is sent on resume) and sends nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/mixer/RecordSource.h"
#include "platform/sys/Result.h"

namespace voice {

inline constexpr int kVoiceRate = 16000;
inline constexpr int kVoiceFrameSamples = kVoiceRate / 50;  // 20 ms

class VoiceCapture {
public:
    using PacketSink = std::function<void(std::vector<uint8_t> packet)>;

    // Fails when the source has no driver or the encoder cannot be made; the error says which.
    static sys::Result<std::unique_ptr<VoiceCapture>> Start(const mixer::RecordSource& source, PacketSink sink);
    ~VoiceCapture();  // stops and joins the worker
    VoiceCapture(const VoiceCapture&) = delete;
    VoiceCapture& operator=(const VoiceCapture&) = delete;

    void SetVolume(float volume) { volume_ = volume; }
    void SetPaused(bool paused) { paused_ = paused; }
    uint64_t packetsSent() const { return packets_; }

private:
    struct State;
    explicit VoiceCapture(std::unique_ptr<State> state);
    void Work();

    std::unique_ptr<State> s_;
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> packets_{0};
    std::thread worker_;
};

}  // namespace voice
