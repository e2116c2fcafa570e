/*
 * Runs a particle simulation stepped by Update, which scales the frame time and hands it to
 * Advance. Advance ages and moves the live particles, drops expired ones, then turns the emission
 * rate into whole particles through Emit and EmitOne. Play, Stop, Pause and Clear change only
 * state and stored particles, over the list Targets builds. Directions come from one random state
 * per system, so the order of draws decides the result.
 */
#include "platform/engine/renderers/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/core/Time.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {

ParticleSystem::ParticleSystem() = default;
ParticleSystem::~ParticleSystem() = default;

ParticleSystemRenderer::ParticleSystemRenderer() = default;
ParticleSystemRenderer::~ParticleSystemRenderer() = default;

bool ParticleSystem::isEmitting() const {
    return state_ == State::Playing && emissionEnabled && (loop || time_ < duration);
}

std::vector<ParticleSystem*> ParticleSystem::Targets(bool withChildren) {
    std::vector<ParticleSystem*> out{this};
    if (!withChildren) return out;
    const auto object = gameObject();
    if (!object) return out;
    // The search can return this system as well, so it is skipped to keep it from being handled
    // twice.
    for (const auto& ps : object->GetComponentsInChildren<ParticleSystem>(true))
        if (ps.get() != this) out.push_back(ps.get());
    return out;
}

void ParticleSystem::Play(bool withChildren) {
    for (ParticleSystem* ps : Targets(withChildren)) {
        // Only a stopped system rewinds its clock, debt and random sequence; a paused or stopping
        // one resumes with them intact.
        if (ps->state_ == State::Stopped) {
            ps->time_ = 0;
            ps->emitDebt_ = 0;
            // Xorshift never leaves zero, so a zero seed is replaced by 1.
            ps->random_ = ps->randomSeed != 0 ? ps->randomSeed : 1;
        }
        ps->state_ = State::Playing;
    }
}

void ParticleSystem::Stop(bool withChildren, StopBehavior behavior) {
    for (ParticleSystem* ps : Targets(withChildren)) {
        if (ps->state_ == State::Stopped) continue;
        // With no live particles there is nothing to age out, so the system stops at once.
        if (behavior == StopBehavior::StopEmittingAndClear || ps->particles_.empty()) {
            ps->particles_.clear();
            ps->state_ = State::Stopped;
        } else {
            ps->state_ = State::Stopping;
        }
    }
}

void ParticleSystem::Pause(bool withChildren) {
    for (ParticleSystem* ps : Targets(withChildren))
        if (ps->state_ != State::Stopped) ps->state_ = State::Paused;
}

void ParticleSystem::Clear(bool withChildren) {
    for (ParticleSystem* ps : Targets(withChildren)) ps->particles_.clear();
}

void ParticleSystem::Emit(int count) {
    for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles; ++i) EmitOne();
}

void ParticleSystem::OnEnable() {
    // The flag makes this happen once; enabling the object again does not restart the system.
    if (playOnAwake && !playedOnAwake_) {
        playedOnAwake_ = true;
        Play(false);
    }
}

void ParticleSystem::Update() {
    if (state_ == State::Playing || state_ == State::Stopping) {
        const float speed = std::isfinite(simulationSpeed) ? std::max(simulationSpeed, 0.0f) : 0.0f;
        Advance(static_cast<float>(Time::deltaTime()) * speed);
    }
}

float ParticleSystem::NextRandom() {
    // xorshift32: a small, fixed sequence per seed.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    // The top 24 bits fit a float exactly, so the result is at least 0 and below 1.
    return static_cast<float>(random_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::EmitOne() {
    const auto t = transform();
    Particle p;
    p.position = t ? t->position() : Vector3::zero();
    // A direction inside a 25 degree cone around the object's up, as a simple emitter shape.
    const float angle = NextRandom() * 6.2831853f;
    const float spread = NextRandom() * 0.4363323f;
    // This has unit length, so the particle's speed is startSpeed whatever the angles.
    const Vector3 local(std::sin(spread) * std::cos(angle), std::cos(spread), std::sin(spread) * std::sin(angle));
    p.velocity = (t ? t->rotation() * local : local) * startSpeed;
    p.color = startColor;
    p.size = startSize;
    p.lifetime = startLifetime > 0 ? startLifetime : 0;
    particles_.push_back(p);
}

void ParticleSystem::Advance(float seconds) {
    // Written as a negation so that NaN is turned away too.
    if (!(seconds > 0)) return;
    // Age and move first, so that particles born this frame start at age 0.
    for (Particle& p : particles_) {
        p.age += seconds;
        p.position += p.velocity * seconds;
    }
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [](const Particle& p) { return p.age >= p.lifetime; }),
                     particles_.end());
    if (state_ == State::Playing) {
        // Emission covers the part of this frame that lies inside the cycle.
        float emitting = seconds;
        // With duration 5, time_ 4.9 and a step of 0.25, only about 0.1 seconds emit.
        if (!loop) emitting = std::clamp(duration - time_, 0.0f, seconds);
        if (emissionEnabled && std::isfinite(rateOverTime) && rateOverTime > 0) {
            emitDebt_ += rateOverTime * emitting;
            const int due = static_cast<int>(emitDebt_);
            // The fraction stays for later: at 10 per second, a 0.25 second step owes 2.5, emits 2
            // and keeps 0.5. Particles refused at maxParticles are not owed again.
            emitDebt_ -= static_cast<float>(due);
            Emit(due);
        }
        time_ += seconds;
        if (time_ >= duration) {
            // The overshoot carries into the next cycle, 5.1 becoming 0.1 for a duration of 5. A
            // zero duration ends even a looping system.
            if (loop && duration > 0)
                time_ = std::fmod(time_, duration);
            else
                state_ = State::Stopping;
        }
    }
    // Checked last, so a cycle that ends with no particles left reaches Stopped in the same step.
    if (state_ == State::Stopping && particles_.empty()) state_ = State::Stopped;
}

}  // namespace engine
