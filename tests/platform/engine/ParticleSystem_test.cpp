// Particle systems on the frame clock: play on awake, emission at its rate, pause, the two ways
// of stopping, a cycle that ends by itself, children following their parent, and the same
// particles from the same seed.
#include "EngineTestSupport.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/renderers/ParticleSystem.h"

using namespace engine;
using namespace enginetest;

namespace {

// Frame lengths are binary fractions, so that the counts owed to the rate are exact.
class ParticleSystemTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        maxDelta_ = Time::maximumDeltaTime();
        Time::SetMaximumDeltaTime(10);
    }
    void TearDown() override {
        Time::SetMaximumDeltaTime(maxDelta_);
        EngineTest::TearDown();
    }
    std::shared_ptr<ParticleSystem> Make(const std::shared_ptr<SceneObject>& object, bool playOnAwake) {
        object->SetActive(false);
        auto ps = object->AddComponent<ParticleSystem>();
        ps->playOnAwake = playOnAwake;
        ps->rateOverTime = 8;
        ps->startLifetime = 1;
        object->SetActive(true);
        return ps;
    }

private:
    double maxDelta_ = 0;
};

TEST_F(ParticleSystemTest, PlayPauseAndStop) {
    auto ps = Make(SceneObject::Create("fx"), true);
    EXPECT_TRUE(ps->isPlaying());
    EXPECT_TRUE(ps->isEmitting());
    Frame(0.5);
    EXPECT_EQ(ps->particleCount(), 4);  // 8 a second
    Frame(0.1875);
    EXPECT_EQ(ps->particleCount(), 5);  // the half particle owed is carried over
    Frame(0.0625);
    EXPECT_EQ(ps->particleCount(), 6);

    ps->Pause();
    EXPECT_TRUE(ps->isPaused());
    EXPECT_FALSE(ps->isEmitting());
    Frame(5);
    EXPECT_EQ(ps->particleCount(), 6);  // frozen, not aged
    ps->Play();

    ps->emissionEnabled = false;
    EXPECT_FALSE(ps->isEmitting());
    Frame(0.75);  // the first four reach their lifetime of 1 s
    EXPECT_EQ(ps->particleCount(), 2);
    ps->emissionEnabled = true;

    ps->Stop();  // stop emitting: the live ones age out, then the system is stopped
    EXPECT_FALSE(ps->isPlaying());
    EXPECT_FALSE(ps->isStopped());
    Frame(0.125);
    EXPECT_FALSE(ps->isStopped());
    EXPECT_EQ(ps->particleCount(), 2);
    Frame(1);
    EXPECT_TRUE(ps->isStopped());
    EXPECT_EQ(ps->particleCount(), 0);

    ps->Play();
    Frame(0.5);
    ps->Stop(true, ParticleSystem::StopBehavior::StopEmittingAndClear);
    EXPECT_TRUE(ps->isStopped());
    EXPECT_EQ(ps->particleCount(), 0);
}

TEST_F(ParticleSystemTest, ANonLoopingCycleEndsByItself) {
    auto ps = Make(SceneObject::Create("burst"), false);
    EXPECT_TRUE(ps->isStopped());
    Frame(1);
    EXPECT_EQ(ps->particleCount(), 0);  // not playing on awake
    ps->loop = false;
    ps->duration = 0.5f;
    ps->Play();
    Frame(0.25);
    Frame(0.375);  // only 0.25 s of this frame lie inside the cycle
    EXPECT_EQ(ps->particleCount(), 4);
    EXPECT_EQ(ps->state(), ParticleSystem::State::Stopping);
    Frame(1);
    EXPECT_TRUE(ps->isStopped());
}

TEST_F(ParticleSystemTest, ChildrenFollowAndSeedsRepeat) {
    auto parent = SceneObject::Create("fx");
    auto child = Child(parent, "spark");
    child->SetActive(false);
    auto childSystem = Make(child, false);
    child->SetActive(false);  // inactive children follow too
    auto parentSystem = Make(parent, false);

    parentSystem->Play();
    EXPECT_TRUE(childSystem->isPlaying());
    parentSystem->Pause(false);
    EXPECT_TRUE(childSystem->isPlaying());
    parentSystem->Stop();
    EXPECT_TRUE(childSystem->isStopped());

    // Two systems with one seed emit the same particles.
    auto a = Make(SceneObject::Create("a"), true);
    auto b = Make(SceneObject::Create("b"), true);
    Frame(0.5);
    ASSERT_EQ(a->particleCount(), 4);
    ASSERT_EQ(b->particleCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a->particles()[i].velocity, b->particles()[i].velocity);
    EXPECT_NE(a->particles()[0].velocity, a->particles()[1].velocity);
    a->Emit(2000);
    EXPECT_EQ(a->particleCount(), a->maxParticles);
}

}  // namespace
