/*
 * Turns the Opus packets of each speaking member into sound through a mixer system owned here.
 * Deliver makes a decoder and a looping sound on a user's first packet, then decodes into that
 * ring ahead of the play position, while Update follows behind and silences what the channel has
 * passed. Ring positions are sample frames modulo kRingFrames, and distances between them are
 * taken modulo the ring too. lock_ guards the members and counters that the two sides share;
 * system_ and master_ are set by Create before a caller has the object.
 */
#include "platform/voice/VoicePlayback.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/mixer/Channel.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/voice/VoiceCapture.h"

namespace voice {

namespace {

constexpr uint32_t kRingFrames = kVoiceRate;  // one second

// Copies (or clears, with null samples) count samples into the ring at frame offset `at`.
void WriteRing(mixer::Sound* sound, uint32_t at, const int16_t* samples, uint32_t count) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t len1 = 0, len2 = 0;
    // Lock counts in bytes, hence the doubling for 16-bit mono. A range that crosses the ring's
    // end comes back in two pieces: 20 ms written at 990 ms puts 10 ms in p1 and the other 10 ms
    // at the ring's start in p2.
    if (sound->Lock(at * 2, count * 2, &p1, &p2, &len1, &len2) != mixer::Result::Ok) return;
    if (samples) {
        std::memcpy(p1, samples, len1);
        if (p2) std::memcpy(p2, reinterpret_cast<const uint8_t*>(samples) + len1, len2);
    } else {
        std::memset(p1, 0, len1);
        if (p2) std::memset(p2, 0, len2);
    }
    sound->Unlock(p1, p2, len1, len2);
}

}  // namespace

struct VoicePlayback::Member {
    OpusDecoder* decoder = nullptr;
    mixer::Sound* sound = nullptr;
    mixer::Channel channel;
    uint32_t writeAt = 0;   // ring frame where the next decoded frame goes
    uint32_t clearedTo = 0; // ring frame up to which played audio has been cleared
    // False until the first decoded packet. writeAt and playback both start at 0, which would
    // otherwise pass for a valid distance of 0 and leave no lead.
    bool writing = false;

    ~Member() {
        // The channel stops before the sound it plays is released. The null checks cover a Member
        // whose setup in Deliver failed halfway.
        channel.Stop();
        if (sound) sound->Release();
        if (decoder) opus_decoder_destroy(decoder);
    }
};

sys::Result<std::unique_ptr<VoicePlayback>> VoicePlayback::Create(mixer::OutputType output) {
    std::unique_ptr<VoicePlayback> p(new VoicePlayback());
    if (mixer::System::Create(&p->system_) != mixer::Result::Ok) return sys::Fail("cannot create a mixer system");
    p->system_->SetOutput(output);
    // On failure p still owns system_, so its destructor releases it.
    if (p->system_->Init(32) != mixer::Result::Ok) return sys::Fail("cannot open the speaker's output");
    p->system_->GetMasterChannelGroup(&p->master_);
    return p;
}

VoicePlayback::~VoicePlayback() {
    {
        // The members hold sounds made by system_, so they go before it is released.
        std::lock_guard<std::mutex> hold(lock_);
        members_.clear();
    }
    if (system_) system_->Release();
}

void VoicePlayback::Deliver(const std::string& user, std::span<const uint8_t> packet) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_ || packet.empty()) return;
    auto& slot = members_[user];
    if (!slot) {
        auto m = std::make_unique<Member>();
        int error = 0;
        m->decoder = opus_decoder_create(kVoiceRate, 1, &error);
        mixer::CreateSoundInfo info;
        info.length = kRingFrames * 2;
        info.channels = 1;
        info.defaultFrequency = kVoiceRate;
        info.format = mixer::SoundFormat::Pcm16;
        if (error != OPUS_OK ||
            system_->CreateSound("", mixer::mode::LoopNormal | mixer::mode::OpenUser, &info, &m->sound) !=
                mixer::Result::Ok ||
            system_->PlaySound(m->sound, nullptr, false, &m->channel) != mixer::Result::Ok) {
            // Removes the empty slot so that the user's next packet tries again, while m frees
            // whatever was made. slot refers to nothing after this, hence the immediate return.
            members_.erase(user);
            return;
        }
        slot = std::move(m);
    }
    Member& m = *slot;
    int16_t pcm[kVoiceFrameSamples * 6];  // the longest Opus frame, 120 ms
    const int n = opus_decode(m.decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm,
                              kVoiceFrameSamples * 6, 0);
    // A negative count is an Opus error; such a packet is dropped with the ring and the counters
    // untouched.
    if (n <= 0) return;
    uint32_t playAt = 0;
    m.channel.GetPosition(playAt, mixer::TimeUnit::Pcm);
    // Distance from the player forward round the ring to the writer. With playback at 950 ms and
    // writeAt at 50 ms it is 100 ms, and the frame is appended there. With writeAt at 940 ms it is
    // 990 ms, more than half the ring, so the writer counts as behind and restarts 100 ms ahead of
    // playback, at 50 ms.
    const uint32_t ahead = (m.writeAt + kRingFrames - playAt) % kRingFrames;
    if (!m.writing || ahead > kRingFrames / 2) {
        m.writeAt = (playAt + kLeadFrames * kVoiceFrameSamples) % kRingFrames;
        m.writing = true;
    }
    WriteRing(m.sound, m.writeAt, pcm, static_cast<uint32_t>(n));
    m.writeAt = (m.writeAt + static_cast<uint32_t>(n)) % kRingFrames;
    int peak = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    // Dividing by 32768 maps the lowest sample, -32768, to exactly 1.
    lastPeak_ = static_cast<float>(peak) / 32768.0f;
    ++packets_;
}

void VoicePlayback::Forget(const std::string& user) {
    std::lock_guard<std::mutex> hold(lock_);
    members_.erase(user);
}

void VoicePlayback::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> hold(lock_);
    enabled_ = enabled;
    // This discards decoder state and audio not yet played; once enabled again, each user starts
    // with a new ring and a new lead.
    if (!enabled) members_.clear();
}

void VoicePlayback::SetVolume(float volume) {
    if (master_) master_->SetVolume(volume);
}

void VoicePlayback::SetSuspended(bool suspended) {
    if (suspended) {
        system_->MixerSuspend();
    } else {
        system_->MixerResume();
    }
}

void VoicePlayback::Update() {
    system_->Update();
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [user, m] : members_) {
        uint32_t playAt = 0;
        if (m->channel.GetPosition(playAt, mixer::TimeUnit::Pcm) != mixer::Result::Ok) continue;
        // From clearedTo at 980 ms to playAt at 10 ms this is 30 ms, cleared across the ring's
        // end. A span of half the ring or more is left as it is, and clearedTo moves on
        // regardless.
        const uint32_t played = (playAt + kRingFrames - m->clearedTo) % kRingFrames;
        // Clear only what lies behind the play position and not ahead of the writer.
        if (played > 0 && played < kRingFrames / 2) WriteRing(m->sound, m->clearedTo, nullptr, played);
        m->clearedTo = playAt;
    }
}

uint64_t VoicePlayback::packetsPlayed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return packets_;
}

float VoicePlayback::lastPeak() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lastPeak_;
}

}  // namespace voice
