// The mix: channels are rendered into their group's buffer (resampled to the output rate by
// linear interpolation), each group runs its chain from tail to head, and the groups add into
// the master group. A channel advances only by the frames it really rendered.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mixer/MixerCore.h"

namespace mixer::detail {

// Works in place on interleaved stereo, pitch before reverb. Bypass returns before either
// processor runs, so their internal state stands still meanwhile.
void DspData::Process(float* stereo, int frames) {
    if (bypass) return;
    if (pitch) pitch->Process(stereo, frames);
    if (reverb) reverb->Process(stereo, frames);
}

Core::Core() = default;

Core::~Core() = default;

// The caller must hold the mutex, and the pointer is good only while it does. Slots are reused, so
// the generation decides whether the handle still owns this one: if generation 8 took the slot
// from 7, handle 7 gets ErrChannelStolen while stolenGeneration is 7.
ChannelSlot* Core::Find(const Channel& handle, Result& why) {
    if (handle.slot_ < 0 || static_cast<size_t>(handle.slot_) >= slots.size()) {
        why = Result::ErrInvalidHandle;
        return nullptr;
    }
    ChannelSlot& s = slots[static_cast<size_t>(handle.slot_)];
    if (s.active && s.generation == handle.generation_) {
        why = Result::Ok;
        return &s;
    }
    why = s.stolenGeneration == handle.generation_ ? Result::ErrChannelStolen : Result::ErrInvalidHandle;
    return nullptr;
}

void Core::EndChannel(ChannelSlot& slot) {
    // Makes a second call harmless; otherwise the sound's playing count would drop twice for one
    // channel.
    if (!slot.active) return;
    if (slot.sound) --slot.sound->playing;
    // Frees the units for use in another chain; the chain must still be intact for this loop.
    for (Dsp* d : slot.chain) d->d_->slot = -1;
    slot.chain.clear();
    slot.active = false;
    slot.sound = nullptr;
    slot.group = nullptr;
    slot.decoder.reset();
    slot.window.clear();
}

// Works for a unit in a group, in a channel or in neither. The chain entry goes before the back
// pointers are cleared, because they are what locates it.
void Core::Detach(Dsp* dsp) {
    DspData& d = *dsp->d_;
    if (d.group) std::erase(d.group->chain, dsp);
    if (d.slot >= 0) std::erase(slots[static_cast<size_t>(d.slot)].chain, dsp);
    d.group = nullptr;
    d.slot = -1;
}

// Stereo float frames [start, start+count) of the slot's sound; frames past the end are silence.
// Returns how many real frames there were.
int Core::ReadFrames(ChannelSlot& slot, int64_t start, int count, float* dst) {
    SoundData& s = *slot.sound;
    std::memset(dst, 0, static_cast<size_t>(count) * 2 * sizeof(float));
    if (!s.streamed) {
        const int64_t len = s.lengthFrames;
        // The clamp covers starts past the end: with 1000 frames, a start of 998 and a count of 10
        // give 2, and a start of 1005 gives 0.
        const int avail = static_cast<int>(std::clamp<int64_t>(len - start, 0, count));
        const int ch = s.channels;
        for (int i = 0; i < avail; ++i) {
            const size_t at = static_cast<size_t>(start + i) * static_cast<size_t>(ch);
            float l, r;
            if (s.format == SoundFormat::PcmFloat) {
                const auto* p = reinterpret_cast<const float*>(s.pcm.data());
                l = p[at];
                r = ch > 1 ? p[at + 1] : l;
            } else {
                const auto* p = reinterpret_cast<const int16_t*>(s.pcm.data());
                l = p[at] * (1.0f / 32768.0f);
                r = ch > 1 ? p[at + 1] * (1.0f / 32768.0f) : l;
            }
            dst[2 * i] = l;
            dst[2 * i + 1] = r;
        }
        return avail;
    }
    // Streamed: keep a window of decoded frames; reading moves forward, seeks reset it.
    if (!slot.decoder) return 0;
    const int64_t windowFrames = static_cast<int64_t>(slot.window.size() / 2);
    // The decoder stands at the end of the window, so only a start outside it needs a seek. With a
    // window of 500 frames from 1000, starts 1000 to 1500 continue without one, and 1501 or 999
    // seek.
    if (start < slot.windowStart || start > slot.windowStart + windowFrames) {
        slot.window.clear();
        slot.decoderEnded = false;
        if (slot.decoder->Seek(start) != Result::Ok) slot.decoderEnded = true;
        slot.windowStart = start;
    } else if (start > slot.windowStart) {
        // Two floats per frame: moving from 1000 to 1200 drops 400 floats.
        slot.window.erase(slot.window.begin(), slot.window.begin() + (start - slot.windowStart) * 2);
        slot.windowStart = start;
    }
    const int ch = slot.decoder->Channels();
    while (static_cast<int64_t>(slot.window.size() / 2) < count && !slot.decoderEnded) {
        decodeBuf.resize(static_cast<size_t>(2048 * ch));
        int got = 0;
        if (slot.decoder->Read(decodeBuf.data(), 2048, got) != Result::Ok || got == 0) {
            slot.decoderEnded = true;
            // The true end is known now: later length queries and loops use it.
            s.lengthFrames = static_cast<uint32_t>(slot.windowStart + static_cast<int64_t>(slot.window.size() / 2));
            break;
        }
        for (int i = 0; i < got; ++i) {
            const float l = decodeBuf[static_cast<size_t>(i * ch)] * (1.0f / 32768.0f);
            const float r = ch > 1 ? decodeBuf[static_cast<size_t>(i * ch + 1)] * (1.0f / 32768.0f) : l;
            slot.window.push_back(l);
            slot.window.push_back(r);
        }
    }
    const int avail = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(slot.window.size() / 2)));
    // The frames stay in the window after copying, because the next block may start on one of them
    // again for interpolation.
    std::memcpy(dst, slot.window.data(), static_cast<size_t>(avail) * 2 * sizeof(float));
    return avail;
}

void Core::RenderChannel(ChannelSlot& slot, float* out, int frames) {
    std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(float));
    // Source frames per output frame: a 22050 Hz channel on a 44100 Hz output has a step of 0.5.
    const double step = static_cast<double>(slot.frequency) / rate;
    int k = 0;
    // Each pass renders up to the end of the sound or of the block, so a short loop may take
    // several passes to fill one block.
    while (k < frames && slot.active) {
        SoundData& s = *slot.sound;
        const double len = s.lengthFrames;
        if (slot.position >= len) {
            if (s.Looping() && len > 0) {
                // Keeps the overshoot, so a loop holds its timing: position 100.25 in 100 frames
                // becomes 0.25. The length test also keeps an empty looping sound from dividing by
                // zero.
                slot.position = std::fmod(slot.position, len);
            } else {
                EndChannel(slot);
                return;
            }
        }
        // Output frames until the end: at 98.5 of 100 with step 0.5 this is 3, for positions 98.5,
        // 99 and 99.5.
        const int remain = static_cast<int>(std::ceil((len - slot.position) / step));
        const int m = std::max(1, std::min(frames - k, remain));
        const auto i0 = static_cast<int64_t>(slot.position);
        // The right-hand neighbour of the last position read. In the example above it is frame
        // 100, so with i0 at 98 the count is 4.
        const auto last = static_cast<int64_t>(slot.position + (m - 1) * step) + 1;
        // One spare frame keeps rounding in p from reading past the buffer.
        const int count = static_cast<int>(last - i0 + 2);
        sourceBuf.resize(static_cast<size_t>(count) * 2);
        const int real = ReadFrames(slot, i0, count, sourceBuf.data());
        // Nothing has been written and the position has not moved, so the pass can be redone with
        // the shorter length. Each retry needs the length to shrink again, which ends the loop.
        if (s.streamed && real < count - 1 && static_cast<double>(s.lengthFrames) < len) continue;  // end learnt early
        const double base = slot.position - static_cast<double>(i0);
        // At the output rate and on a whole frame, interpolation would return the source samples
        // unchanged, so they are copied.
        if (step == 1.0 && base == 0.0) {
            std::memcpy(out + 2 * k, sourceBuf.data(), static_cast<size_t>(m) * 2 * sizeof(float));
        } else {
            for (int j = 0; j < m; ++j) {
                const double p = base + j * step;
                const auto idx = static_cast<size_t>(p);
                const auto f = static_cast<float>(p - static_cast<double>(idx));
                out[2 * (k + j)] = sourceBuf[2 * idx] * (1 - f) + sourceBuf[2 * idx + 2] * f;
                out[2 * (k + j) + 1] = sourceBuf[2 * idx + 1] * (1 - f) + sourceBuf[2 * idx + 3] * f;
            }
        }
        slot.position += m * step;
        k += m;
    }
}

// The caller holds the mutex. Order matters: channels fill the group buffers, the groups then add
// into the master's, and the master's chain runs last.
void Core::MixLocked(float* out, int frames) {
    const size_t n = static_cast<size_t>(frames) * 2;
    GroupData& m = *master->d_;
    m.buffer.assign(n, 0.0f);
    for (auto& g : groups) g->d_->buffer.assign(n, 0.0f);
    channelBuf.resize(n);
    for (ChannelSlot& slot : slots) {
        if (!slot.active) continue;
        GroupData* g = slot.group ? slot.group : &m;
        // A paused channel is not rendered, so its position and its own effects stand still. Group
        // chains below still run, on silence if nothing plays, which lets a reverb tail fade out.
        if (slot.paused || g->paused || m.paused) continue;
        RenderChannel(slot, channelBuf.data(), frames);
        for (auto it = slot.chain.rbegin(); it != slot.chain.rend(); ++it) (*it)->d_->Process(channelBuf.data(), frames);
        const float gain = slot.mute ? 0.0f : slot.volume;
        // Tested after rendering, so a muted channel keeps advancing and comes back at the right
        // place.
        if (gain == 0.0f) continue;
        float* dst = g->buffer.data();
        for (size_t i = 0; i < n; ++i) dst[i] += channelBuf[i] * gain;
    }
    for (auto& gp : groups) {
        GroupData& g = *gp->d_;
        // Runs before the mute test, so the effects keep following the input while the group is
        // silent.
        for (auto it = g.chain.rbegin(); it != g.chain.rend(); ++it) (*it)->d_->Process(g.buffer.data(), frames);
        const float gain = g.mute ? 0.0f : g.volume;
        if (gain == 0.0f) continue;
        for (size_t i = 0; i < n; ++i) m.buffer[i] += g.buffer[i] * gain;
    }
    for (auto it = m.chain.rbegin(); it != m.chain.rend(); ++it) (*it)->d_->Process(m.buffer.data(), frames);
    const float gain = m.mute ? 0.0f : m.volume;
    // Overwrites the output instead of adding to it, so the caller need not clear it.
    for (size_t i = 0; i < n; ++i) out[i] = m.buffer[i] * gain;
}

}  // namespace mixer::detail
