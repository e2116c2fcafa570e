#pragma once
// ChatRoom: the app's own voice room over UDP. It announces the player to a room server, measures
// the network delay with pings, captures the microphone, encodes it to mono AAC and sends every
// frame to the server; each other member's frames, relayed by the server, play through that
// member's AACUdpPlayer on the room's own mixer system and its "voice" group.
//
// Call flow (main thread): Init -> handshake every 0.5 s until the server answers -> ping every
// 1 s -> StartTalk / StopTalk any number of times, PlayerEnterRoom / PlayerLeaveRoom as members
// come and go -> Release (also done by the destructor).
//
// Threads:
//  - main: every public operation, the handshake and ping timers, the microphone's start.
//  - the UDP receive thread: Handle (and from it HandleOtherBuffer and the players' ReciveBuffer);
//    a handshake answer swaps the timers from there, which the timer manager accepts.
//  - the microphone worker: the mono downmix, the encoder's input and OnProcessAudio.
//  - the encoder's worker: sending the AAC datagrams, then OnStopEncode.
// Shared state is atomic (counters, delay, frame number, the endpoint's flag) or under a small
// lock held only for a lookup or a swap (the member map, the timer handles); nothing is queued:
// datagrams and frames are copied into buffers made once per room.
//
// Derived rooms override the hooks below; each runs on the thread named beside it and does
// nothing here. A derived room calls Release in its own destructor, so that no worker reaches
// one of its hooks while it is being destroyed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"
#include "net/IPEndPoint.h"
#include "net/IUDPHandle.h"
#include "net/RoomDatagram.h"
#include "platform/mixer/MixerTypes.h"

namespace mixer {
class ChannelGroup;
class Dsp;
class System;
}  // namespace mixer

namespace Base {
class AudioEncoder;
class Timer;
}  // namespace Base

class AACUdpPlayer;

class ChatRoom : public Base::IUDPHandle {
public:
    using UDPMessageType = Base::UDPMessageType;
    using MicStartCallback = std::function<void()>;

    static constexpr size_t kBufferBytes = 65536;
    static constexpr int kDefaultWaitFrames = 10;
    static constexpr int kEncoderQuality = 70;
    static constexpr uint32_t kEncoderRingBytes = 65536;
    // Every datagram starts with its length (4) and type (1); members' frames then carry the
    // sender (4) and the frame number (4) before the ADTS frame.
    static constexpr size_t kHeaderBytes = 5;
    static constexpr size_t kHandshakeBytes = 9;
    static constexpr size_t kPingBytes = 13;
    static constexpr size_t kFrameHeaderBytes = 13;
    static constexpr float kHandshakeInterval = 0.5f;
    static constexpr float kPingInterval = 1.0f;
    static constexpr double kLostPingMs = 200.0;

    ChatRoom();
    ~ChatRoom() override;
    ChatRoom(const ChatRoom&) = delete;
    ChatRoom& operator=(const ChatRoom&) = delete;

    // Joins the room server at address:port as playerId. A room that has joined ignores a second
    // Init until Release. Failures are logged and leave the room unjoined.
    void Init(const std::string& address, int port, int32_t playerId, MicStartCallback onMicrophoneStart);
    void Release();
    // Before Init: where the room's system sends its mix (by default the audio device, or the
    // real-time null output where there is none). A non-real-time output (a WAV file, the silent
    // writer) mixes only when its owner calls System()->Update().
    void SetOutput(mixer::OutputType output, const std::string& file = {});

    // The member's player, made on first entry (stopped: the caller starts it with Play).
    std::shared_ptr<AACUdpPlayer> PlayerEnterRoom(int32_t memberId);
    void PlayerLeaveRoom(int32_t memberId);

    void StartTalk();
    void StopTalk();
    // After an app pause of `seconds`: the outgoing frame number jumps to the time, and every
    // member's player moves to it.
    void PauseEnd(float seconds);

    void SetMute(bool mute);
    void SetVolume(float volume);
    // Null bypasses the reverb; otherwise all thirteen values are set.
    void SetReverb(const Base::ReverbParams* reverb);
    // Below 0.5 bypasses the pitch shifter.
    void SetPitch(float pitch);

    // Milliseconds: the last ping's round trip, plus 200 for every answer missing since the last;
    // while answers are missing, at least the last round trip plus 200 for each ping unanswered.
    double NetworkDelay() const { return _delay.load(std::memory_order_acquire); }

    // The transport's entry (UDP receive thread): dispatch by the type byte.
    void Handle(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length) override;

    // Read-only views for the host and tests.
    bool IsJoined() const { return _hasEndpoint.load(std::memory_order_acquire); }
    int32_t PlayerId() const { return _playerId; }
    int32_t NextFrameNumber() const { return _framecount.load(std::memory_order_acquire); }
    int WaitFrames() const { return _waiteFrame; }
    mixer::System* System() const { return _system; }
    mixer::ChannelGroup* Group() const { return _group; }
    std::shared_ptr<AACUdpPlayer> FindPlayer(int32_t memberId) const;

    // Milliseconds since 1 January 2017 00:00 local time on the engine's clock: the clock of the
    // ping datagrams.
    static double PingClockMs();

protected:
    // Sends bytes to the room server when an endpoint is set; nothing otherwise. Any thread.
    void SendToServer(const uint8_t* bytes, size_t length);
    bool HasEndpoint() const { return IsJoined(); }
    void SetWaitFrames(int frames) { _waiteFrame = frames; }
    // The talk's microphone rate (0 before the first talk).
    int TalkFrequency() const { return _frequency.load(std::memory_order_acquire); }

    // Datagrams of types this room does not read (receive thread).
    virtual void HandleOtherBuffer(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length);
    // After PauseEnd moved the outgoing frame number (main thread).
    virtual void OnProcessPauseEnd(float seconds);
    // When a talk's encoder is about to start, with the microphone's rate and 1 channel (main thread).
    virtual void OnStartEncode(int sampleRate, int channels);
    // Every mono block of a talk, after it went to the encoder (microphone worker).
    virtual void OnProcessAudio(const uint8_t* pcm, int length);
    // When a talk's encoder has finished (encoder worker).
    virtual void OnStopEncode();

private:
    void ReleaseGuarded();
    void SendHandshake();
    void RoomPing();
    void OnHandshakeAnswer();
    void OnPingAnswer(const uint8_t* bytes, size_t length);
    void OnMemberFrame(const uint8_t* bytes, size_t length);
    void OnMicStart(int sampleRate, int channels);
    void OnMicData(const uint8_t* data, int length);
    void OnEncodedFrame(const uint8_t* frame, int bytes);
    void RemoveTimers();

    Base::IPEndPoint _roomIp{};
    std::atomic<bool> _hasEndpoint{false};
    int32_t _playerId = 0;
    MicStartCallback _onMicrphoneStart;
    int _waiteFrame = kDefaultWaitFrames;

    std::vector<uint8_t> _buffer;     // the outgoing AAC datagram (encoder worker)
    std::vector<uint8_t> _rcvBuffer;  // the received frame (receive thread)
    std::vector<uint8_t> _monoBuffer; // the microphone's block reduced to one channel (microphone worker)

    mixer::OutputType _output = mixer::OutputType::Auto;
    std::string _outputFile;
    mixer::System* _system = nullptr;
    mixer::ChannelGroup* _group = nullptr;
    mixer::Dsp* _dspPitch = nullptr;
    mixer::Dsp* _dspReverb = nullptr;

    mutable std::shared_mutex _playersLock;  // the map: shared for a frame's lookup, exclusive to change it
    std::map<int32_t, std::shared_ptr<AACUdpPlayer>> _pleyers;

    std::unique_ptr<Base::AudioEncoder> _encoder;  // main thread
    std::atomic<int> _nativeChannels{0};
    std::atomic<int> _frequency{0};
    int _channels = 1;
    std::atomic<int32_t> _framecount{0};

    std::mutex _timerLock;  // the two handles: the receive thread swaps them, the main thread ends them
    std::shared_ptr<Base::Timer> _handshakeTimer;
    std::shared_ptr<Base::Timer> _pingTimer;
    std::shared_ptr<Base::Timer> _micStartTimer;
    std::atomic<int32_t> _pingSend{0};
    std::atomic<int32_t> _pingRcv{0};
    std::atomic<double> _delay{0.0};
    std::atomic<double> _measured{0.0};  // the last round trip alone
    bool _registered = false;
    bool _talking = false;  // main thread
};
