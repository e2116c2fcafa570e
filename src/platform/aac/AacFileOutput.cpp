// The output plug-in that encodes the mix into an ADTS file: the mixer's stereo blocks are cut
// into 1024-frame AAC frames (mono output averages the two sides); closing encodes the last,
// partial frame and the frames the encoder still holds, then puts the file in place.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/aac/AacConverter.h"
#include "platform/aac/AacCore.h"
#include "platform/aac/AdtsHeader.h"
#include "platform/aac/OutputInfo.h"
#include "platform/aac/StagedFile.h"
#include "platform/mixer/Plugins.h"

namespace {

using mixer::OutputState;
using mixer::Result;

struct AacOut {
    std::unique_ptr<aacconv::Encoder> encoder;
    aacconv::StagedFile file;
    int channels = 0;
    int filled = 0;                 // frames waiting in pending
    std::vector<float> pending;     // planar: channel c at c * 1024
    std::vector<uint8_t> frame;
};

AacOut* OutOf(OutputState* s) { return static_cast<AacOut*>(s->pluginData); }

// Hands the pending frames to the encoder and writes every frame it gives back.
bool Encode(AacOut& o, bool last) {
    if (o.filled > 0 || !last) {
        for (int c = 0; c < o.channels; ++c) {
            float* plane = o.encoder->Plane(c);
            if (!plane) return false;
            std::copy_n(o.pending.data() + c * adts::kSamplesPerFrame, adts::kSamplesPerFrame, plane);
        }
        if (!o.encoder->SendFrame(o.filled)) return false;
        o.filled = 0;
    }
    if (last && !o.encoder->SendEnd()) return false;
    for (;;) {
        const int n = o.encoder->Receive(o.frame.data(), static_cast<int>(o.frame.size()));
        if (n < 0) return false;
        if (n == 0) return true;
        if (!o.file.Write(o.frame.data(), static_cast<size_t>(n))) return false;
    }
}

Result Init(OutputState* s, const void* extra) {
    const AacOutputInfo* info = aacconv::CheckedOutputInfo(s, extra);
    if (!info) return Result::ErrInvalidParam;
    auto o = std::make_unique<AacOut>();
    o->channels = info->channels;
    o->encoder = aacconv::Encoder::Create(s->rate, info->channels, info->quality);
    if (!o->encoder) return Result::ErrOutputInit;
    o->pending.assign(static_cast<size_t>(adts::kSamplesPerFrame * info->channels), 0.0f);
    o->frame.resize(adts::kMaxFrameLength);
    if (!o->file.Open(info->path)) return Result::ErrOutputInit;
    s->pluginData = o.release();
    return Result::Ok;
}

Result Write(OutputState* s, const float* stereo, int frames) {
    AacOut& o = *OutOf(s);
    if (o.file.Failed()) return Result::ErrOutputWrite;
    for (int i = 0; i < frames; ++i) {
        const float l = stereo[2 * i], r = stereo[2 * i + 1];
        if (o.channels == 1) {
            o.pending[static_cast<size_t>(o.filled)] = 0.5f * (l + r);
        } else {
            o.pending[static_cast<size_t>(o.filled)] = l;
            o.pending[static_cast<size_t>(adts::kSamplesPerFrame + o.filled)] = r;
        }
        if (++o.filled == adts::kSamplesPerFrame && !Encode(o, false)) return Result::ErrOutputWrite;
    }
    return Result::Ok;
}

Result Close(OutputState* s) {
    std::unique_ptr<AacOut> o(OutOf(s));
    s->pluginData = nullptr;
    if (!o) return Result::Ok;
    const bool encoded = !o->file.Failed() && Encode(*o, true);
    if (!encoded) return Result::ErrOutputWrite;  // the file goes with o, nothing put in place
    return o->file.Finish() ? Result::Ok : Result::ErrOutputWrite;
}

const mixer::OutputDescription kAacOutput{"AAC (ADTS) file", 1, Init, Write, Close};

}  // namespace

const mixer::OutputDescription* AacConverterAacOutput() { return &kAacOutput; }
