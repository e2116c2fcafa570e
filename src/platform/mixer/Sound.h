#pragma once
// A sound: decoded whole into memory, streamed from its file, kept compressed in memory, or
// created empty by the user and filled through Lock/Unlock. Owned by its System; Release stops
// its channels and frees it. Thread-safe: every call takes the system's lock.
//
// Lock copies the range out; Unlock copies it back, so the mixer never reads bytes while the
// caller writes them. A range past the end wraps to the start for looping sounds (two pieces) and
// is cut at the end for one-shot sounds.
#include <cstdint>
#include <memory>

#include "platform/mixer/MixerTypes.h"

namespace mixer {
namespace detail { struct Core; struct SoundData; }

class Sound {
public:
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Loading while a non-blocking open runs, Error when it failed (result = why), Ready, and
    // Playing for streamed and compressed sounds while a channel plays them.
    Result GetOpenState(OpenState& state, Result* openResult = nullptr) const;
    Result GetDefaults(float& frequency) const;
    Result GetFormat(SoundFormat& format, int& channels, int& bits) const;
    Result GetLength(uint32_t& length, TimeUnit unit) const;
    Result GetMode(Mode& mode) const;
    Result Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1, uint32_t* len2);
    Result Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    Result Release();

private:
    friend struct detail::Core;
    friend class System;
    Sound(detail::Core* core, std::unique_ptr<detail::SoundData> data);
    detail::Core* core_;
    std::unique_ptr<detail::SoundData> d_;
};

}  // namespace mixer
