#pragma once
// MusicEffectController: follows one playing sound and drives its processors with the music.
//
// Processors with the same band (both edges equal) form a group and get the same value. Once the
// sound is ready, the block size is 1024 samples per 22,050 Hz of its rate, raised to a power of
// two (2048 at 44.1 and 48 kHz; rates below 22,050 Hz use 1024). After every frame's updates,
// while the sound plays: when a whole new block has played since the last analysed one (a
// backward jump counts as one), the block that ends at the play position is read, its first
// channel analysed, and each group handed its band's average level. When the sound stops, or the
// controller is disabled while it plays, every processor gets 0. At most one analysis per frame;
// every buffer is made once, when the sound is ready. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/music/MusicEffectProcessor.h"
#include "platform/engine/scene/Behaviour.h"

namespace Base { class Sound; }

namespace effects {

class SpectrumAnalyzer;

class MusicEffectController : public engine::Behaviour {
public:
    MusicEffectController();
    ~MusicEffectController() override;

    std::vector<std::weak_ptr<MusicEffectProcessor>> _processors;  // set by the authors

    // Follows this sound; without an engine sound behind it, logs
    // "MusicEffectController::the clip is null!" and changes nothing.
    void SetAudioSource(std::shared_ptr<Base::Sound> sound);
    void AddProcessor(const std::shared_ptr<MusicEffectProcessor>& processor);

    // Reads, analyses and hands over the block that ends at this sample position (what the frame
    // update does once a whole new block has played); false when the sound is not ready or the
    // block cannot be read.
    bool AnalyseBlockEndingAt(uint32_t position);

    int blockSize() const { return numSamples_; }
    bool playing() const { return play_; }
    int analysedBlocks() const { return analysedBlocks_; }
    // The groups' values as last handed over, in group order.
    const std::vector<float>& bandValues() const { return bandValues_; }

protected:
    void Awake() override;
    void LateUpdate() override;
    void OnDisable() override;

private:
    // A processor of a group: whether it still exists is read from the weak reference without
    // taking ownership (components are destroyed on the main thread only, as this runs).
    struct Member {
        std::weak_ptr<MusicEffectProcessor> weak;
        MusicEffectProcessor* processor;
    };
    struct Group {
        engine::Vector2 range;
        std::vector<Member> members;
    };

    bool Prepare();
    bool ReadBlock(uint32_t end);
    void Hand(size_t group, float value);
    void HandAll(float value);

    std::shared_ptr<Base::Sound> sound_;
    bool waiting_ = false;  // a sound was given and is not ready yet
    std::vector<Group> groups_;
    std::unique_ptr<SpectrumAnalyzer> analyzer_;
    int numSamples_ = 0;
    std::vector<float> buffer_;
    std::vector<uint8_t> temp_;
    uint32_t curIndex_ = 0;
    bool play_ = false;
    int analysedBlocks_ = 0;
    std::vector<float> bandValues_;
};

}  // namespace effects
