/*
 * Encodes PCM to AAC through a native encoder that is started on demand. Start sizes the output
 * buffer from what the encoder reports, EncodeFrameBuffer fills it, and Stop releases both.
 */
#include "audio/AACEncodeHandel.h"

#include "audio/AacConverterLibrary.h"

namespace Base {

AACEncodeHandel::AACEncodeHandel(int sampleRate, int channel, int quality)
    : _sampleRate(sampleRate), _channel(channel), _quality(quality) {}

AACEncodeHandel::~AACEncodeHandel() {
    if (_encoder) _endEncode(_encoder);
}

void AACEncodeHandel::Start() {
    const auto& native = AacConverterLibrary::Functions();
    if (_encoder) _endEncode(_encoder);
    _endEncode = native.EndEncode;
    _encoder = native.StartEncode(_sampleRate, _channel, _quality, &_samplePerFrame, &_maxOutPutBytes);
    // A negative size would turn into a huge size_t below. With 0 the buffer still has one byte;
    // with 1024 it has 2049.
    if (_maxOutPutBytes < 0) _maxOutPutBytes = 0;
    _outputBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(_maxOutPutBytes) * 2 + 1);
    // Stays false without an encoder, so the next frame tries Start again.
    _encodeing = _encoder != nullptr;
}

const uint8_t* AACEncodeHandel::EncodeFrameBuffer(const uint8_t* input, int length, int leftSize, int& outsize) {
    outsize = 0;
    if (!_encodeing) Start();
    if (!_encoder) return nullptr;
    AacConverterLibrary::Functions().EncodeOneFrame(_encoder, input, length, _maxOutPutBytes, leftSize,
                                                    _outputBuffer.get(), &outsize);
    return _outputBuffer.get();
}

void AACEncodeHandel::Stop() {
    _encodeing = false;
    if (!_encoder) return;
    _endEncode(_encoder);
    _encoder = nullptr;
    // Frames returned earlier point into this buffer and end with it.
    _outputBuffer.reset();
}

}  // namespace Base
