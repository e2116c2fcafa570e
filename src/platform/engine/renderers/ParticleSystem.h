#pragma once
// ParticleSystem: emits particles from its object and ages them on the frame clock.
//
// States: Stopped (nothing alive, nothing emitted), Playing (emitting while the emission is on
// and the cycle runs: `duration` seconds, again and again when `loop`), Paused (frozen, particles
// kept), Stopping (no longer emitting; the live particles age out, then Stopped). A non-looping
// system whose cycle ends goes on to Stopping by itself. Play, Stop, Pause and Clear act on the
// particle systems of the child objects too unless told otherwise. With playOnAwake the system
// plays when it is first enabled.
//
// Emission is deterministic: `rateOverTime` particles per second of system time, each with the
// start values and a direction taken from a seeded sequence (same seed, same particles).
// Main thread.
#include <cstdint>
#include <vector>

#include "platform/engine/core/Color.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/renderers/Renderer.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {

class ParticleSystem : public Behaviour {
public:
    enum class State { Stopped, Playing, Paused, Stopping };
    enum class StopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };

    struct Particle {
        Vector3 position;  // world space
        Vector3 velocity;
        Color color;
        float size = 1;
        float age = 0;
        float lifetime = 1;
    };

    ParticleSystem();
    ~ParticleSystem() override;

    // Main settings.
    float duration = 5.0f;
    bool loop = true;
    bool playOnAwake = true;
    float startLifetime = 5.0f;
    float startSpeed = 5.0f;
    float startSize = 1.0f;
    Color startColor = Color::white();
    int maxParticles = 1000;
    float simulationSpeed = 1.0f;
    uint32_t randomSeed = 1;
    // Emission.
    bool emissionEnabled = true;
    float rateOverTime = 10.0f;

    State state() const { return state_; }
    bool isPlaying() const { return state_ == State::Playing; }
    bool isPaused() const { return state_ == State::Paused; }
    bool isStopped() const { return state_ == State::Stopped; }
    // Playing, the emission on and the cycle running.
    bool isEmitting() const;
    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }
    // Seconds into the current cycle.
    float time() const { return time_; }

    // From Stopped starts a new cycle; from Paused or Stopping carries on.
    void Play(bool withChildren = true);
    void Stop(bool withChildren = true, StopBehavior behavior = StopBehavior::StopEmitting);
    void Pause(bool withChildren = true);
    // Removes the live particles; the state stays.
    void Clear(bool withChildren = true);
    // Emits `count` particles now, whatever the state, up to maxParticles.
    void Emit(int count);

protected:
    void OnEnable() override;
    void Update() override;

private:
    // Every particle system of this object and, when asked, of its children (inactive too).
    std::vector<ParticleSystem*> Targets(bool withChildren);
    void Advance(float seconds);
    void EmitOne();
    float NextRandom();

    std::vector<Particle> particles_;
    State state_ = State::Stopped;
    float time_ = 0;
    float emitDebt_ = 0;  // particles owed to the rate, carried between frames
    uint32_t random_ = 1;
    bool playedOnAwake_ = false;
};

// The renderer that draws a particle system's particles with its material.
class ParticleSystemRenderer : public Renderer {
public:
    ParticleSystemRenderer();
    ~ParticleSystemRenderer() override;
};

}  // namespace engine
