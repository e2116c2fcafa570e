/*
 * Moves PCM from a producer through a ring to a worker thread that encodes it frame by frame.
 * Start prepares the codec, the frame buffer and the callbacks before launching the worker, so
 * Work uses them without a lock. The atomic _encodeing flag opens the ring to input and keeps the
 * worker looping; clearing it is all Stop does, and the worker then stops the codec itself.
 */
#include "audio/AudioEncoder.h"

#include <cstring>

#include "net/CircularBuffer.h"

namespace Base {

AudioEncoder::AudioEncoder(int sampleRate, int channels, int quality, uint32_t bufferSize)
    : _encodehandel(sampleRate, channels, quality),
      _buffersize(CircularBuffer::RoundCapacity(bufferSize)),
      _circularbuffer(std::make_unique<CircularBuffer>(_buffersize)) {}

AudioEncoder::~AudioEncoder() {
    Stop();
    if (_worker.joinable()) _worker.join();
}

void AudioEncoder::Start(EncodeCallback onencode, FinishCallback onfinish) {
    if (_worker.joinable()) return;  // one recording per encoder
    _encodehandel.Start();
    _samplePerFrame.store(_encodehandel.SamplePerFrame(), std::memory_order_release);
    // Two bytes for each 16-bit sample: a SamplePerFrame of 2048 gives a 4096-byte frame.
    _encodeBuffer.assign(static_cast<size_t>(_encodehandel.SamplePerFrame()) * 2, 0);
    _onencode = std::move(onencode);
    _onfinish = std::move(onfinish);
    // Set before the thread exists, or Work could find it false and finish at once.
    _encodeing.store(true, std::memory_order_release);
    _worker = std::thread([this] { Work(); });
}

void AudioEncoder::EncodeBuffer(const uint8_t* bytes, uint32_t length) {
    if (!_encodeing.load(std::memory_order_acquire) || !bytes || length == 0) return;
    _circularbuffer->Push(bytes, length);  // false: no room for the whole piece, which is dropped
}

void AudioEncoder::Stop() { _encodeing.store(false, std::memory_order_release); }

bool AudioEncoder::IsBusy() const { return _circularbuffer->Length() >= _buffersize / 2; }

uint32_t AudioEncoder::BufferedBytes() const { return _circularbuffer->Length(); }

void AudioEncoder::Work() {
    const auto frameBytes = static_cast<int32_t>(_encodeBuffer.size());
    while (_encodeing.load(std::memory_order_acquire)) {
        if (frameBytes > 0) {
            MemoryStream& taken = _circularbuffer->Fetch(frameBytes);
            if (taken.Length() == static_cast<size_t>(frameBytes)) {
                std::memcpy(_encodeBuffer.data(), taken.Data(), _encodeBuffer.size());
                int n = 0;
                const uint8_t* frame = _encodehandel.EncodeFrameBuffer(_encodeBuffer.data(), frameBytes, frameBytes, n);
                if (frame && n > 0 && _onencode) _onencode(frame, n);
            }
        }
        // One frame a pass means at most about 100 frames a second at the default 10 ms.
        if (_passInterval.count() > 0) std::this_thread::sleep_for(_passInterval);
    }
    _encodehandel.Stop();
    if (_onfinish) _onfinish();
    _onencode = nullptr;
    _onfinish = nullptr;
}

}  // namespace Base
