/*
 * Steps through lists of pictures by elapsed time, in two ways. TextureAnimation waits in a
 * routine between frames, while UGUISpriteAnimation gathers frame time in mDelta and spends it in
 * Update, one Step per period. In both, the index moves on even when there is nothing to draw on,
 * so a missing target does not change the timing.
 */
#include "ui/widgets/FrameAnimations.h"

#include <cmath>

#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/renderers/Renderer.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Image.h"

namespace ui {

// ---- TextureAnimation ----

void TextureAnimation::Start() {
    if (texures.empty()) {
        engine::Object::Destroy(this);
        return;
    }
    const int count = static_cast<int>(texures.size());
    // Brings any starting index into range, negative ones too: with 4 textures -1 becomes 3 and 9
    // becomes 1.
    _ShowIndex = ((_ShowIndex % count) + count) % count;
    ShowCurrent();
    if (frameRate > 0 && std::isfinite(frameRate)) StartRoutine(Flip());
}

engine::Routine TextureAnimation::Flip() {
    // Read once, so a later change of frameRate does not alter a routine that is already running.
    const double period = 1.0 / frameRate;
    for (;;) {
        co_await engine::WaitForSeconds{period};
        // The list may have been emptied during the wait, and the modulo below would then divide
        // by zero.
        if (texures.empty()) co_return;
        _ShowIndex = (_ShowIndex + 1) % static_cast<int>(texures.size());
        ShowCurrent();
    }
}

void TextureAnimation::ShowCurrent() {
    const auto object = gameObject();
    const auto renderer = object ? object->GetComponent<engine::Renderer>() : nullptr;
    const auto material = renderer ? renderer->material() : nullptr;
    if (material && _ShowIndex < static_cast<int>(texures.size())) material->SetMainTexture(texures[_ShowIndex]);
}

// ---- UGUISpriteAnimation ----

void UGUISpriteAnimation::SetFrames(const std::vector<SpriteInfo>& frames) {
    SpriteFrames.clear();
    // Null sprites keep their slot, so the entries after them keep their index and their moment.
    for (const SpriteInfo& info : frames) SpriteFrames.push_back(info.sprite);
    Set(0);
    Play();
}

void UGUISpriteAnimation::SetSprite(int index) {
    if (index < 0 || index >= FrameCount()) return;
    const auto image = ImageSource.lock();
    const auto& sprite = SpriteFrames[static_cast<size_t>(index)];
    if (!engine::IsNullOrDestroyed(image) && !engine::IsNullOrDestroyed(sprite)) image->sprite = sprite;
}

void UGUISpriteAnimation::Set(int index) {
    // The index is stored unchecked; one out of range shows nothing, and the next Step wraps it or
    // ends the play.
    mCurFrame = index;
    mDelta = 0;
    SetSprite(index);
}

void UGUISpriteAnimation::Play() {
    IsPlaying = true;
    Foward = true;
}

// Starts from the current frame: without Loop, a reverse play from frame 0 ends at its first step.
void UGUISpriteAnimation::PlayReverse() {
    IsPlaying = true;
    Foward = false;
}

void UGUISpriteAnimation::Pause() { IsPlaying = false; }

void UGUISpriteAnimation::Resume() {
    if (FrameCount() > 0) IsPlaying = true;
}

void UGUISpriteAnimation::Stop() {
    Set(0);
    IsPlaying = false;
}

void UGUISpriteAnimation::Rewind() {
    Set(0);
    IsPlaying = true;
}

void UGUISpriteAnimation::Start() {
    if (ImageSource.expired())
        if (const auto object = gameObject()) ImageSource = object->GetComponent<engine::Image>();
    if (AutoPlay && FrameCount() > 0) {
        Set(0);
        Play();
    }
}

void UGUISpriteAnimation::Update() {
    // Written as !(FPS > 0) so that NaN is refused as well.
    if (!IsPlaying || FrameCount() == 0 || !(FPS > 0) || !std::isfinite(FPS)) return;
    mDelta += static_cast<float>(engine::Time::deltaTime());
    const float period = 1.0f / FPS;
    // A long frame moves several frames on, never more than one round.
    for (int moved = 0; mDelta >= period && moved <= FrameCount(); ++moved) {
        // At 5 FPS the period is 0.2 s, so 0.5 s gathered makes two steps and leaves about 0.1 s
        // for the next update.
        mDelta -= period;
        if (!Step()) {
            IsPlaying = false;
            mDelta = 0;
            return;
        }
    }
    // Drops the whole periods left after a stall but keeps the part of a period: 1.3 s at 0.2 s
    // leaves about 0.1 s.
    if (mDelta >= period) mDelta = std::fmod(mDelta, period);
}

bool UGUISpriteAnimation::Step() {
    const int count = FrameCount();
    int next = mCurFrame + (Foward ? 1 : -1);
    if (next >= count || next < 0) {
        // Returns before mCurFrame changes, so a single play rests on the frame it ended on.
        if (!Loop) return false;
        next = Foward ? 0 : count - 1;
    }
    mCurFrame = next;
    SetSprite(mCurFrame);
    return true;
}

}  // namespace ui
