#pragma once
// Plays one voice message at a time through a mixer system (the caller's, already initialised;
// it must outlive the player).
//
// Play checks that the file is a voice message (VoiceMessageReader) before it opens it as a
// stream and starts it on the given channel group (null: the master group). Poll, called every
// frame on the owner's thread, notices the end of playback and calls done(kPlayOk, path) there;
// Stop ends playback early, and the same done follows at the next Poll. A channel the mixer takes
// away (stolen, or the system closed) ends playback the same way. One thread at a time.
#include <functional>
#include <string>

#include "platform/mixer/Channel.h"
#include "platform/sys/Result.h"

namespace mixer {
class ChannelGroup;
class Sound;
class System;
}  // namespace mixer

namespace voice::messages {

inline constexpr int kPlayOk = 0;

class VoiceMessagePlayer {
public:
    using Completion = std::function<void(int code, const std::string& path)>;

    explicit VoiceMessagePlayer(mixer::System* system, mixer::ChannelGroup* group = nullptr);
    ~VoiceMessagePlayer();  // stops playback without calling done
    VoiceMessagePlayer(const VoiceMessagePlayer&) = delete;
    VoiceMessagePlayer& operator=(const VoiceMessagePlayer&) = delete;

    // Refused while playing, for a missing file or one that is not a voice message, and when the
    // mixer cannot open or play it; the error says which.
    sys::Result<> Play(const std::string& path, Completion done);
    void Stop();
    void Poll();
    bool IsPlaying() const { return sound_ != nullptr; }
    void SetVolume(float volume);

private:
    void Finish();

    mixer::System* system_;
    mixer::ChannelGroup* group_;
    mixer::Sound* sound_ = nullptr;
    mixer::Channel channel_;
    std::string path_;
    Completion done_;
    float volume_ = 1.0f;
};

}  // namespace voice::messages
