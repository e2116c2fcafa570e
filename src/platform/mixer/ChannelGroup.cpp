/*
 * Controls a mix bus by editing its GroupData under the core's mutex, the same data MixLocked
 * reads for each block. Unlike a Channel, a group reaches the core through a raw pointer with no
 * liveness test, so it must not be used after its core is gone or after Release. An effect unit
 * sits in one chain at a time, and its back pointer to the group or slot is kept in step with that
 * chain.
 */
#include "platform/mixer/ChannelGroup.h"

#include <algorithm>
#include <cmath>

#include "platform/mixer/MixerCore.h"

namespace mixer {

ChannelGroup::ChannelGroup(detail::Core* core, std::unique_ptr<detail::GroupData> data) : core_(core), d_(std::move(data)) {}
ChannelGroup::~ChannelGroup() = default;

Result ChannelGroup::GetName(std::string& name) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    name = d_->name;
    return Result::Ok;
}

Result ChannelGroup::SetVolume(float volume) {
    if (!std::isfinite(volume)) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    // Negative values are stored as 0; values above 1 amplify.
    d_->volume = std::max(0.0f, volume);
    return Result::Ok;
}

Result ChannelGroup::GetVolume(float& volume) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    volume = d_->volume;
    return Result::Ok;
}

Result ChannelGroup::SetMute(bool mute) {
    std::lock_guard<std::mutex> lock(core_->mu);
    d_->mute = mute;
    return Result::Ok;
}

Result ChannelGroup::GetMute(bool& mute) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    mute = d_->mute;
    return Result::Ok;
}

Result ChannelGroup::SetPaused(bool paused) {
    std::lock_guard<std::mutex> lock(core_->mu);
    d_->paused = paused;
    return Result::Ok;
}

Result ChannelGroup::GetPaused(bool& paused) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    paused = d_->paused;
    return Result::Ok;
}

Result ChannelGroup::AddDsp(int index, Dsp* dsp) {
    if (!dsp) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    // Units held by a channel are refused too, since Detach relies on a unit having a single home.
    if (dsp->d_->group || dsp->d_->slot >= 0) return Result::ErrDspInUse;
    auto& chain = d_->chain;
    const size_t at = index < 0 ? chain.size() : std::min(chain.size(), static_cast<size_t>(index));
    chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(at), dsp);
    // Set together with the insertion: RemoveDsp and Detach find the chain through this pointer.
    dsp->d_->group = d_.get();
    return Result::Ok;
}

Result ChannelGroup::RemoveDsp(Dsp* dsp) {
    if (!dsp) return Result::ErrInvalidParam;
    std::lock_guard<std::mutex> lock(core_->mu);
    if (dsp->d_->group != d_.get()) return Result::ErrDspNotFound;
    core_->Detach(dsp);
    return Result::Ok;
}

Result ChannelGroup::GetNumDsps(int& count) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    count = static_cast<int>(d_->chain.size());
    return Result::Ok;
}

Result ChannelGroup::GetDsp(int index, Dsp*& dsp) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    dsp = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= d_->chain.size()) return Result::ErrInvalidParam;
    dsp = d_->chain[static_cast<size_t>(index)];
    return Result::Ok;
}

Result ChannelGroup::GetNumChannels(int& count) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    // Channels without a group play straight into the master, so only the master counts them. With
    // three such channels and two in a named group, the master reports 3, not 5.
    const bool isMaster = core_->master.get() == this;
    count = 0;
    for (const auto& s : core_->slots)
        if (s.active && (s.group == d_.get() || (isMaster && s.group == nullptr))) ++count;
    return Result::Ok;
}

Result ChannelGroup::Release() {
    // Copied to a local because the erase below destroys this object, while the lock still needs
    // the core's mutex at scope exit.
    detail::Core* core = core_;
    std::lock_guard<std::mutex> lock(core->mu);
    if (core->master.get() == this) return Result::ErrUnsupported;
    // Slots hold raw pointers to the group's data; clearing them first sends their channels to the
    // master and leaves none dangling.
    for (auto& s : core->slots)
        if (s.group == d_.get()) s.group = nullptr;
    while (!d_->chain.empty()) core->Detach(d_->chain.front());
    // Deletes this object, so no member may be touched afterwards. The effect units were only
    // detached above and can be added elsewhere.
    std::erase_if(core->groups, [this](const std::unique_ptr<ChannelGroup>& p) { return p.get() == this; });
    return Result::Ok;
}

}  // namespace mixer
