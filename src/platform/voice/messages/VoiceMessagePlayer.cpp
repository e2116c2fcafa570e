/*
 * Plays one voice message at a time as a mixer stream and reports its end through a callback. Play
 * stores the sound, channel, path and callback only once playback has started, so a failed Play
 * keeps nothing and does not run done. Poll notices the end and hands over to Finish for the
 * release and the callback, so it has to be called regularly.
 */
#include "platform/voice/messages/VoiceMessagePlayer.h"

#include <utility>

#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/voice/messages/VoiceMessageReader.h"

namespace voice::messages {

VoiceMessagePlayer::VoiceMessagePlayer(mixer::System* system, mixer::ChannelGroup* group)
    : system_(system), group_(group) {}

VoiceMessagePlayer::~VoiceMessagePlayer() {
    // Cleared first, so that Finish releases the sound without calling back during destruction.
    done_ = nullptr;
    Stop();
    Finish();
}

sys::Result<> VoiceMessagePlayer::Play(const std::string& path, Completion done) {
    if (IsPlaying()) return sys::Fail(path + ": a voice message is already playing");
    if (!system_) return sys::Fail(path + ": no mixer to play the voice message through");
    if (auto info = ProbeVoiceMessageFile(path); !info) return info.error();
    mixer::Sound* sound = nullptr;
    mixer::Result r = system_->CreateStream(path, mixer::mode::LoopOff, nullptr, &sound);
    if (r != mixer::Result::Ok || !sound)
        return sys::Fail(path + ": the mixer cannot open the voice message: " + mixer::ErrorString(r));
    mixer::Channel channel;
    // Starts paused so that the volume is in place before anything is heard.
    r = system_->PlaySound(sound, group_, true, &channel);
    if (r == mixer::Result::Ok) r = channel.SetVolume(volume_);
    if (r == mixer::Result::Ok) r = channel.SetPaused(false);
    if (r != mixer::Result::Ok) {
        channel.Stop();
        sound->Release();
        return sys::Fail(path + ": the mixer cannot play the voice message: " + mixer::ErrorString(r));
    }
    sound_ = sound;
    channel_ = channel;
    path_ = path;
    done_ = std::move(done);
    return {};
}

void VoiceMessagePlayer::Stop() {
    // Leaves sound_ and done_ alone; Finish deals with them when Poll finds that the channel no
    // longer plays.
    if (IsPlaying()) channel_.Stop();
}

void VoiceMessagePlayer::SetVolume(float volume) {
    volume_ = volume;
    if (IsPlaying()) channel_.SetVolume(volume);
}

void VoiceMessagePlayer::Poll() {
    if (!IsPlaying()) return;
    bool playing = false;
    // An ended, stolen or closed channel answers with an error: playback is over either way.
    if (channel_.IsPlaying(playing) == mixer::Result::Ok && playing) return;
    Finish();
}

void VoiceMessagePlayer::Finish() {
    if (!sound_) return;
    sound_->Release();
    sound_ = nullptr;
    channel_ = {};
    // done may start the next message: the player is idle before it runs.
    Completion done = std::exchange(done_, nullptr);
    // Taken out before the call as well, since a Play from inside done would overwrite path_.
    const std::string path = std::exchange(path_, {});
    // The code is kPlayOk for a message that was stopped early too, not just for one played to its
    // end.
    if (done) done(kPlayOk, path);
}

}  // namespace voice::messages
