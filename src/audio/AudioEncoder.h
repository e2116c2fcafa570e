#pragma once
// AudioEncoder: an AAC encoder behind a lock-free byte ring and a worker thread, so that a
// producer (the microphone's worker) hands over PCM without waiting for the encoder.
//
//   producer thread   EncodeBuffer -> ring (a piece that does not fit whole is dropped whole)
//   worker thread     every pass (10 ms): one frame's input out of the ring, if that much is
//                     held -> encoder -> onencode(frame, bytes); after Stop: encoder stopped,
//                     onfinish() once, both callbacks dropped
//
// Input still in the ring at Stop is discarded. IsBusy tells a producer that half the ring is
// full. The ring has one producer and one consumer and takes no lock; Stop may come from any
// thread. An AudioEncoder serves one recording; destroying it stops it and waits for the worker.
// Start throws std::runtime_error when the native library or one of its functions is missing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AACEncodeHandel.h"

namespace Base {

class CircularBuffer;

class AudioEncoder {
public:
    using EncodeCallback = std::function<void(const uint8_t* frame, int bytes)>;
    using FinishCallback = std::function<void()>;

    static constexpr std::chrono::milliseconds kPass{10};

    // bufferSize: the ring's size in bytes, raised to a power of two.
    AudioEncoder(int sampleRate, int channels, int quality, uint32_t bufferSize);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    void Start(EncodeCallback onencode, FinishCallback onfinish);
    // Producer side. Ignored while not encoding.
    void EncodeBuffer(const uint8_t* bytes, uint32_t length);
    void Stop();

    int SamplePerFrame() const { return _samplePerFrame.load(std::memory_order_acquire); }
    bool IsBusy() const;
    // Bytes waiting in the ring.
    uint32_t BufferedBytes() const;
    bool IsEncoding() const { return _encodeing.load(std::memory_order_acquire); }

    // The pause after each pass; zero runs passes back to back (for measuring the encoder alone).
    void SetPassInterval(std::chrono::milliseconds interval) { _passInterval = interval; }

private:
    void Work();

    AACEncodeHandel _encodehandel;
    std::atomic<bool> _encodeing{false};
    uint32_t _buffersize;
    std::unique_ptr<CircularBuffer> _circularbuffer;
    std::vector<uint8_t> _encodeBuffer;
    std::atomic<int> _samplePerFrame{0};
    EncodeCallback _onencode;
    FinishCallback _onfinish;
    std::chrono::milliseconds _passInterval = kPass;
    std::thread _worker;
};

}  // namespace Base
