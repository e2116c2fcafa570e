#pragma once
// Two frame animations.
//
// TextureAnimation (a flip-book on a renderer): before its first frame, without textures it
// removes itself; otherwise it puts texture _ShowIndex on its renderer's material and, every
// 1 / frameRate seconds, moves to the next texture, back to the first after the last. A frame
// rate that is not a positive number shows the first texture and stays on it.
//
// UGUISpriteAnimation (sprite frames on a UI image): plays SpriteFrames on ImageSource at FPS
// frames per second, forward (Foward) or backward, once or over and over (Loop); played once it
// stops on its last frame. AutoPlay starts it forward before its first frame. Pause keeps the
// frame, Resume goes on from it, Stop goes back to frame 0 and stops, Rewind goes back to frame 0
// and keeps playing. Frames that are missing show nothing (the image keeps its last sprite).
// Main thread.
#include <memory>
#include <vector>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Routine.h"

namespace engine {
class Image;
class Sprite;
class Texture2D;
}  // namespace engine

namespace ui {

class TextureAnimation : public engine::Behaviour {
public:
    std::vector<std::shared_ptr<engine::Texture2D>> texures;
    float frameRate = 10.0f;
    int _ShowIndex = 0;

protected:
    void Start() override;

private:
    engine::Routine Flip();
    void ShowCurrent();
};

// One entry SetFrames takes.
struct SpriteInfo {
    std::shared_ptr<engine::Sprite> sprite;
};

class UGUISpriteAnimation : public engine::Behaviour {
public:
    std::weak_ptr<engine::Image> ImageSource;
    int mCurFrame = 0;
    float mDelta = 0;
    float FPS = 5.0f;
    std::vector<std::shared_ptr<engine::Sprite>> SpriteFrames;
    bool IsPlaying = false;
    bool Foward = true;
    bool AutoPlay = false;
    bool Loop = true;

    int FrameCount() const { return static_cast<int>(SpriteFrames.size()); }
    // The frames become the entries' sprites in order; from frame 0, playing forward.
    void SetFrames(const std::vector<SpriteInfo>& frames);
    // Shows frame `index` (nothing for one out of range).
    void SetSprite(int index);
    void Play();
    void PlayReverse();
    // Moves to frame `index` and shows it; playing or not stays as it is.
    void Set(int index);
    void Pause();
    void Resume();
    void Stop();
    void Rewind();

protected:
    void Start() override;
    void Update() override;

private:
    // Moves one frame on in the playing direction; false when a single play has ended.
    bool Step();
};

}  // namespace ui
