// The output plug-in that encodes the mix into an MP3 file through LAME (variable bit rate, the
// quality 0 to 9). The first frame LAME writes is a placeholder for its tag, which is filled in at
// close with the frame count and the encoder delay, so players know the exact length.
#include <lame/lame.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/aac/AacConverter.h"
#include "platform/aac/OutputInfo.h"
#include "platform/aac/StagedFile.h"
#include "platform/mixer/Plugins.h"

namespace {

using mixer::OutputState;
using mixer::Result;

// Owns the LAME handle and the staged file, so dropping the object at any point closes the encoder
// and removes an unfinished file.
struct Mp3Out {
    lame_global_flags* lame = nullptr;
    aacconv::StagedFile file;
    int channels = 0;
    std::vector<float> mono;
    std::vector<unsigned char> mp3;
    ~Mp3Out() {
        if (lame) lame_close(lame);
    }
};

Mp3Out* OutOf(OutputState* s) { return static_cast<Mp3Out*>(s->pluginData); }

// The file is opened last, so settings LAME refuses never create one. pluginData is set only on
// success; until then the unique_ptr cleans up.
Result Init(OutputState* s, const void* extra) {
    const AacOutputInfo* info = aacconv::CheckedOutputInfo(s, extra);
    if (!info) return Result::ErrInvalidParam;
    auto o = std::make_unique<Mp3Out>();
    o->channels = info->channels;
    o->lame = lame_init();
    if (!o->lame) return Result::ErrMemory;
    lame_set_in_samplerate(o->lame, s->rate);
    lame_set_num_channels(o->lame, info->channels);
    lame_set_mode(o->lame, info->channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(o->lame, vbr_default);
    // Here quality is LAME's scale, where 0 is best and 9 smallest, not a bit rate as in the AAC
    // output; a value of 128 is clamped to 9.
    lame_set_VBR_quality(o->lame, static_cast<float>(std::clamp(info->quality, 0, 9)));
    lame_set_bWriteVbrTag(o->lame, 1);
    if (lame_init_params(o->lame) < 0) return Result::ErrOutputInit;
    if (!o->file.Open(info->path)) return Result::ErrOutputInit;
    s->pluginData = o.release();
    return Result::Ok;
}

// Unlike the AAC output it needs no frame cutting: LAME buffers any block size itself and may
// return 0 bytes, which the file accepts as an empty write.
Result Write(OutputState* s, const float* stereo, int frames) {
    Mp3Out& o = *OutOf(s);
    if (frames <= 0) return Result::Ok;
    // Room for LAME's worst case: 1024 frames need 1280 + 7200 = 8480 bytes. With less, the encode
    // call could fail.
    o.mp3.resize(static_cast<size_t>(frames) * 5 / 4 + 7200);
    int n = 0;
    if (o.channels == 2) {
        n = lame_encode_buffer_interleaved_ieee_float(o.lame, stereo, frames, o.mp3.data(), static_cast<int>(o.mp3.size()));
    } else {
        o.mono.resize(static_cast<size_t>(frames));
        // Mono is the average of both sides, so two full-scale sides do not exceed full scale.
        for (int i = 0; i < frames; ++i) o.mono[static_cast<size_t>(i)] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        n = lame_encode_buffer_ieee_float(o.lame, o.mono.data(), nullptr, frames, o.mp3.data(), static_cast<int>(o.mp3.size()));
    }
    if (n < 0 || !o.file.Write(o.mp3.data(), static_cast<size_t>(n))) return Result::ErrOutputWrite;
    return Result::Ok;
}

// Takes the state out of pluginData first, so each return frees it and a second Close finds null
// and returns Ok.
Result Close(OutputState* s) {
    std::unique_ptr<Mp3Out> o(OutOf(s));
    s->pluginData = nullptr;
    if (!o) return Result::Ok;
    o->mp3.resize(7200);
    // Must come before the tag is fetched: the flush yields the last frames, which the tag's count
    // includes.
    const int n = lame_encode_flush(o->lame, o->mp3.data(), static_cast<int>(o->mp3.size()));
    if (n < 0 || !o->file.Write(o->mp3.data(), static_cast<size_t>(n))) return Result::ErrOutputWrite;
    std::vector<unsigned char> tag(8192);
    const size_t tagSize = lame_get_lametag_frame(o->lame, tag.data(), tag.size());
    // A size above the buffer means the tag did not fit and nothing was copied; 0 means there is
    // no tag, and the file is finished without rewriting its start.
    if (tagSize > tag.size() || (tagSize > 0 && !o->file.Rewrite(0, tag.data(), tagSize))) return Result::ErrOutputWrite;
    return o->file.Finish() ? Result::Ok : Result::ErrOutputWrite;
}

const mixer::OutputDescription kMp3Output{"MP3 file", 1, Init, Write, Close};

}  // namespace

const mixer::OutputDescription* AacConverterMp3Output() { return &kMp3Output; }
