/*
 * Works out which clips a controller ends up playing. A plain controller hands out its own list;
 * an override controller keeps no list of its own but asks its base for one on each call and swaps
 * clips by name, so a change to the base or to the overrides shows in the next call. Override
 * controllers can be stacked, each layer seeing the clip names that the layer below produced.
 * Destroying a controller drops its references to clips and base without destroying those objects.
 */
#pragma once
// Animation assets as the host handles them: clips (length, frame rate, wrap mode), controllers
// that list the clips they play, and override controllers that play a base controller with some
// of its clips replaced.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/Object.h"

namespace engine {

// The values are not consecutive (3 and 5 to 7 have no name), so a number read from elsewhere must
// be matched against these values, not used as a position in a list.
enum class WrapMode : int { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

class AnimationClip : public Object {
    // make_shared needs a public constructor; asking for this private type there steers callers to
    // Create, so that a clip starts out owned by a shared_ptr.
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "AnimationClip";
    static std::shared_ptr<AnimationClip> Create(std::string name, float length = 0, float frameRate = 60,
                                                 WrapMode wrapMode = WrapMode::Default) {
        return std::make_shared<AnimationClip>(std::move(name), length, frameRate, wrapMode, PassKey{});
    }
    AnimationClip(std::string name, float length, float frameRate, WrapMode wrapMode, PassKey)
        : Object(std::move(name)), length_(length), frameRate_(frameRate), wrapMode_(wrapMode) {}

    float length() const { return length_; }
    float frameRate() const { return frameRate_; }
    WrapMode wrapMode() const { return wrapMode_; }
    void SetWrapMode(WrapMode mode) { wrapMode_ = mode; }

private:
    float length_;
    float frameRate_;
    WrapMode wrapMode_;
};

class RuntimeAnimatorController : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "RuntimeAnimatorController";
    static std::shared_ptr<RuntimeAnimatorController> Create(std::string name,
                                                             std::vector<std::shared_ptr<AnimationClip>> clips) {
        return std::make_shared<RuntimeAnimatorController>(std::move(name), std::move(clips), PassKey{});
    }
    RuntimeAnimatorController(std::string name, std::vector<std::shared_ptr<AnimationClip>> clips, PassKey)
        : Object(std::move(name)), clips_(std::move(clips)) {}

    // The clips this controller plays (after overrides, for an override controller).
    virtual std::vector<std::shared_ptr<AnimationClip>> animationClips() const { return clips_; }

protected:
    // For subclasses that work out their clips themselves: clips_ stays empty, so the inherited
    // animationClips would report no clips unless it is overridden.
    explicit RuntimeAnimatorController(std::string name) : Object(std::move(name)) {}
    void OnDestroyObject() override { clips_.clear(); }

private:
    std::vector<std::shared_ptr<AnimationClip>> clips_;
};

class AnimatorOverrideController : public RuntimeAnimatorController {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "AnimatorOverrideController";
    static std::shared_ptr<AnimatorOverrideController> Create(std::string name,
                                                              std::shared_ptr<RuntimeAnimatorController> base) {
        return std::make_shared<AnimatorOverrideController>(std::move(name), std::move(base), PassKey{});
    }
    AnimatorOverrideController(std::string name, std::shared_ptr<RuntimeAnimatorController> base, PassKey)
        : RuntimeAnimatorController(std::move(name)), base_(std::move(base)) {}

    // Returns a reference to the member, so it shows a later SetRuntimeAnimatorController; copy
    // the pointer to keep the old base alive.
    const std::shared_ptr<RuntimeAnimatorController>& runtimeAnimatorController() const { return base_; }
    void SetRuntimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> base) { base_ = std::move(base); }

    // Replaces the base clip of that name; a null clip removes the override.
    void SetOverride(const std::string& originalClipName, std::shared_ptr<AnimationClip> clip) {
        // The name is not checked against the base. An override for a clip the base lacks has no
        // effect on animationClips, yet overridesCount includes it.
        if (clip)
            overrides_[originalClipName] = std::move(clip);
        else
            overrides_.erase(originalClipName);
    }
    // The override for the base clip of that name, or null.
    std::shared_ptr<AnimationClip> GetOverride(const std::string& originalClipName) const {
        const auto it = overrides_.find(originalClipName);
        return it == overrides_.end() ? nullptr : it->second;
    }
    int overridesCount() const { return static_cast<int>(overrides_.size()); }

    std::vector<std::shared_ptr<AnimationClip>> animationClips() const override {
        std::vector<std::shared_ptr<AnimationClip>> clips = base_ ? base_->animationClips() : decltype(clips){};
        // Each clip is looked up once, by the name it has in the base's list. With overrides Walk
        // to Run and Run to Sprint, where the clips bear those names, a base list of Walk, Run
        // becomes Run, Sprint; Walk does not go on to Sprint. A null clip is looked up under the
        // empty name.
        for (auto& clip : clips)
            if (auto replacement = GetOverride(clip ? clip->name() : std::string())) clip = std::move(replacement);
        return clips;
    }

protected:
    void OnDestroyObject() override {
        base_.reset();
        overrides_.clear();
        RuntimeAnimatorController::OnDestroyObject();
    }

private:
    std::shared_ptr<RuntimeAnimatorController> base_;
    std::map<std::string, std::shared_ptr<AnimationClip>> overrides_;
};

}  // namespace engine
