/*
 * Runs one voice room on a mixer system of its own. Init builds the mixer chain, registers with
 * the UDP transport and starts the handshake; the server's answer arrives through Handle and swaps
 * the handshake timer for the ping timer. Outgoing sound passes from OnMicData through the encoder
 * to OnEncodedFrame, which puts a header before each frame and hands it to SendToServer. Incoming
 * frames pass from Handle through OnMemberFrame to the sender's player, found by member id.
 * Release undoes Init in an order that silences the other threads before the objects they use are
 * freed.
 */
#include "rooms/chat/ChatRoom.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "audio/AudioEncoder.h"
#include "audio/EngineVersion.h"
#include "audio/MicRecorder.h"
#include "audio/SoundManager.h"
#include "audio/VoiceEffects.h"
#include "base/TimerManager.h"
#include "log/Debugger.h"
#include "net/NetworkHelper.h"
#include "net/UDPMsgHandle.h"
#include "platform/engine/core/Clock.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/System.h"
#include "rooms/chat/AACUdpPlayer.h"

namespace {

constexpr int kVirtualChannels = 32;

bool Check(mixer::Result result) { return Base::SoundManager::ERRCHECK(result); }

}  // namespace

// Both the ping timer and the receive thread call this; the language initialises a function-local
// static once even when threads race for it. A round trip is the difference of two readings, so
// the epoch itself cancels out.
double ChatRoom::PingClockMs() {
    static const engine::Ticks epoch = engine::Clock::FromLocal(2017, 1, 1, 0, 0, 0);
    return static_cast<double>(engine::Clock::Instance().Now() - epoch) / static_cast<double>(engine::kTicksPerMillisecond);
}

ChatRoom::ChatRoom() : _buffer(kBufferBytes), _rcvBuffer(kBufferBytes), _monoBuffer(Base::MicRecorder::kTempBufferBytes) {}

ChatRoom::~ChatRoom() { Release(); }

void ChatRoom::Init(const std::string& address, int port, int32_t playerId, MicStartCallback onMicrophoneStart) {
    // Either mark blocks a second Init. An Init that stopped at the address has already set
    // _system, so Release must come before the next attempt.
    if (_system || _registered) {
        Debugger::LogWarning("ChatRoom.Init: the room has joined already; Release it first");
        return;
    }
    try {
        _onMicrphoneStart = std::move(onMicrophoneStart);
        mixer::System* system = nullptr;
        Check(mixer::System::Create(&system));
        if (!system) return;
        if (!Base::CheckEngineVersion(*system)) {
            Check(system->Release());
            return;
        }
        Check(system->SetOutput(_output));
        if (!_outputFile.empty()) Check(system->SetOutputFile(_outputFile));
        Check(system->Init(kVirtualChannels));
        // The member is set only after the version check and the mixer's Init call. The early
        // returns above leave it null, so Init can be called again without Release.
        _system = system;
        Base::SoundManager::Instance().AddSystem(_system);

        Check(_system->CreateChannelGroup("voice", &_group));
        Check(_system->CreateDspByType(mixer::DspType::PitchShift, &_dspPitch));
        if (_group && _dspPitch) Check(_group->AddDsp(mixer::ChannelGroup::kHead, _dspPitch));
        // Both effects start bypassed, so the voice is unchanged until SetPitch or SetReverb is
        // called.
        if (_dspPitch) Check(_dspPitch->SetBypass(true));
        // Added at the head after the shifter: the voice passes the shifter, then the reverb.
        Check(_system->CreateDspByType(mixer::DspType::Reverb, &_dspReverb));
        if (_group && _dspReverb) Check(_group->AddDsp(mixer::ChannelGroup::kHead, _dspReverb));
        if (_dspReverb) Check(_dspReverb->SetBypass(true));

        std::string serverIp;
        AddressFamily family = AddressFamily::InterNetwork;
        NetworkHelper::GetIPType(address, serverIp, family);
        const auto endpoint = Base::IPEndPoint::Parse(serverIp, port);
        if (!endpoint) {
            Debugger::LogError("ChatRoom.Init: no room server at " + address + ":" + std::to_string(port));
            return;
        }
        _roomIp = *endpoint;
        _playerId = playerId;
        // The release store comes after _roomIp and _playerId are written. A thread that sees the
        // flag through HasEndpoint's acquire load therefore sees both values too.
        _hasEndpoint.store(true, std::memory_order_release);

        // Registered before the handshake timer exists, so the first answer already finds a
        // handler. The timer lock below covers the handle because that answer may come on the
        // receive thread.
        UDPMsgHandle::Instance().SetHangle(this);
        _registered = true;
        std::lock_guard<std::mutex> guard(_timerLock);
        _handshakeTimer = Base::TimerManager::Instance().AddRepeatTimer(0.0f, kHandshakeInterval, [this] { SendHandshake(); });
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

void ChatRoom::SetOutput(mixer::OutputType output, const std::string& file) {
    _output = output;
    _outputFile = file;
}

void ChatRoom::Release() {
    try {
        ReleaseGuarded();
    } catch (const std::exception& e) {
        Debugger::LogException(e);
    }
}

// Each step tests its own pointer or flag and clears it afterwards, so a second call, such as the
// destructor's after an explicit Release, finds nothing left to free.
void ChatRoom::ReleaseGuarded() {
    // Unregistered first: the transport waits for a datagram in progress, so nothing reaches
    // the members or the timers while they are taken apart.
    if (_registered) {
        UDPMsgHandle::Instance().ClearHangle(this);
        _registered = false;
    }
    StopTalk();
    _encoder.reset();  // waits for its worker: no frame is sent after this
    _hasEndpoint.store(false, std::memory_order_release);
    // The map is emptied by a swap under the lock and the players are stopped outside it. They
    // must stop before the group and system go, because they were constructed with both.
    std::map<int32_t, std::shared_ptr<AACUdpPlayer>> players;
    {
        std::unique_lock<std::shared_mutex> guard(_playersLock);
        players.swap(_pleyers);
    }
    for (auto& [id, player] : players) player->Stop();
    players.clear();
    if (_group) {
        if (_dspPitch) Check(_group->RemoveDsp(_dspPitch));
        if (_dspReverb) Check(_group->RemoveDsp(_dspReverb));
    }
    if (_dspPitch) Check(_dspPitch->Release());
    if (_dspReverb) Check(_dspReverb->Release());
    _dspPitch = _dspReverb = nullptr;
    if (_group) Check(_group->Release());
    _group = nullptr;
    if (_system) {
        Base::SoundManager::Instance().RemoveSystem(_system);
        Check(_system->Close());
        Check(_system->Release());
        _system = nullptr;
    }
    // The timers' callbacks capture this, so none may outlive the room. Until they are removed
    // here, a handshake or ping would stop at the cleared endpoint flag.
    RemoveTimers();
}

void ChatRoom::RemoveTimers() {
    std::lock_guard<std::mutex> guard(_timerLock);
    auto& timers = Base::TimerManager::Instance();
    for (auto* timer : {&_handshakeTimer, &_pingTimer, &_micStartTimer}) {
        if (*timer) timers.RemoveTimer(*timer);
        timer->reset();
    }
}

std::shared_ptr<AACUdpPlayer> ChatRoom::PlayerEnterRoom(int32_t memberId) {
    // One exclusive lock spans the lookup and the insertion, so two entries of the same id cannot
    // make two players; the second gets the first one's player.
    std::unique_lock<std::shared_mutex> guard(_playersLock);
    if (auto it = _pleyers.find(memberId); it != _pleyers.end()) return it->second;
    if (!_system) {
        Debugger::LogWarning("ChatRoom.PlayerEnterRoom: the room has not joined; no player for " + std::to_string(memberId));
        return nullptr;
    }
    auto player = std::make_shared<AACUdpPlayer>(_system, _group, _waiteFrame);
    _pleyers.emplace(memberId, player);
    return player;
}

void ChatRoom::PlayerLeaveRoom(int32_t memberId) {
    std::shared_ptr<AACUdpPlayer> player;
    {
        std::unique_lock<std::shared_mutex> guard(_playersLock);
        auto it = _pleyers.find(memberId);
        if (it == _pleyers.end()) return;
        player = std::move(it->second);
        _pleyers.erase(it);
    }
    // Stopped after the lock is gone, so a slow stop does not hold up the receive thread's
    // lookups. A frame being delivered at that moment holds its own reference, and the player
    // lives until it is done.
    player->Stop();
}

std::shared_ptr<AACUdpPlayer> ChatRoom::FindPlayer(int32_t memberId) const {
    std::shared_lock<std::shared_mutex> guard(_playersLock);
    auto it = _pleyers.find(memberId);
    // Returns an owning pointer, not a reference into the map, so the result stays valid if the
    // member leaves right after the lock is released.
    return it == _pleyers.end() ? nullptr : it->second;
}

void ChatRoom::StartTalk() {
    _talking = true;
    Base::MicRecorder::Instance().StartRecord([this](int rate, int channels) { OnMicStart(rate, channels); },
                                              [this](const uint8_t* data, int length) { OnMicData(data, length); });
}

void ChatRoom::StopTalk() {
    if (!_talking) return;
    _talking = false;
    // The recorder is told to stop before the encoder it feeds. The encoder object itself stays
    // until the next OnMicStart or Release destroys it.
    Base::MicRecorder::Instance().StopRecord();
    if (_encoder) _encoder->Stop();
}

void ChatRoom::OnMicStart(int sampleRate, int channels) {
    // The last talk's encoder ends first: its finish (OnStopEncode) must not land in this talk.
    _encoder.reset();
    _frequency.store(sampleRate, std::memory_order_release);
    _nativeChannels.store(channels, std::memory_order_release);
    // The encoder is set up for one channel whatever the microphone delivers, because OnMicData
    // reduces every block to mono first.
    _channels = 1;
    OnStartEncode(sampleRate, _channels);
    // Reset before the encoder starts, so the talk's first frame is number 0.
    _framecount.store(0, std::memory_order_release);
    auto encoder = std::make_unique<Base::AudioEncoder>(sampleRate, _channels, kEncoderQuality, kEncoderRingBytes);
    encoder->Start([this](const uint8_t* frame, int bytes) { OnEncodedFrame(frame, bytes); },
                   [this] { OnStopEncode(); });
    _encoder = std::move(encoder);
    std::lock_guard<std::mutex> guard(_timerLock);
    // The caller's callback runs from a timer, not inside this method, and the kept handle lets
    // RemoveTimers cancel it if the room is released first.
    _micStartTimer = Base::TimerManager::Instance().AddFarmeTimer(1, [this] {
        if (_onMicrphoneStart) _onMicrphoneStart();
    });
}

void ChatRoom::OnMicData(const uint8_t* data, int length) {
    if (!data || length <= 0) return;
    const int channels = _nativeChannels.load(std::memory_order_acquire);
    const uint8_t* mono = data;
    // Samples are 2 bytes wide. A stereo block of 4096 bytes holds 1024 sample frames: frame 1 is
    // copied from bytes 4-5 to bytes 2-3, and the length becomes 2048. The division drops an
    // incomplete last frame. Mono input is passed on without a copy.
    if (channels > 1) {
        // The first channel of every sample frame, packed.
        const int frames = length / (2 * channels);
        uint8_t* out = _monoBuffer.data();
        for (int k = 0; k < frames; ++k) std::memcpy(out + 2 * k, data + 2 * k * channels, 2);
        mono = out;
        length = frames * 2;
    }
    if (_encoder) _encoder->EncodeBuffer(mono, static_cast<uint32_t>(length));
    OnProcessAudio(mono, length);
}

void ChatRoom::OnEncodedFrame(const uint8_t* frame, int bytes) {
    // The number is taken before the checks, so a frame that is not sent still uses one up and
    // later frames keep their place in time.
    const int32_t number = _framecount.fetch_add(1, std::memory_order_acq_rel);
    if (!HasEndpoint() || bytes <= 0 || static_cast<size_t>(bytes) > kBufferBytes - kFrameHeaderBytes) return;
    uint8_t* out = _buffer.data();
    // The length field counts the header as well: a 200-byte frame gives 213. The fields lie at
    // offset 0 (length), 4 (type), 5 (player), 9 (frame number) and 13 (frame).
    const int32_t total = bytes + static_cast<int32_t>(kFrameHeaderBytes);
    Base::WriteInt32LE(out, total);
    out[4] = static_cast<uint8_t>(UDPMessageType::AACBuffer);
    Base::WriteInt32LE(out + 5, _playerId);
    Base::WriteInt32LE(out + 9, number);
    std::memcpy(out + kFrameHeaderBytes, frame, static_cast<size_t>(bytes));
    SendToServer(out, static_cast<size_t>(total));
}

void ChatRoom::PauseEnd(float seconds) {
    // The whole frames that fit into the pause at the talk's rate. The result replaces the counter
    // and is not added to it; before the first talk the rate is 0, so a finite pause gives 0.
    const double frames = std::floor(static_cast<double>(_frequency.load()) * seconds / AACUdpPlayer::kFrameSamples);
    // Converting a double outside the int32 range is undefined, so a negative, non-finite or too
    // large result leaves the counter as it was. The hook and the players are still told.
    if (std::isfinite(frames) && frames >= 0 && frames <= 2147483647.0)
        _framecount.store(static_cast<int32_t>(frames), std::memory_order_release);
    OnProcessPauseEnd(seconds);
    // The pointers are copied under the shared lock and the players called after it, so their work
    // does not keep members from entering or leaving.
    std::vector<std::shared_ptr<AACUdpPlayer>> players;
    {
        std::shared_lock<std::shared_mutex> guard(_playersLock);
        for (auto& [id, player] : _pleyers) players.push_back(player);
    }
    for (auto& player : players) player->OnPauseEnd(seconds);
}

void ChatRoom::SetMute(bool mute) {
    // Without a group, before Init or after Release, the call has no effect, and the value is not
    // kept for a later Init. SetVolume, SetReverb and SetPitch behave alike.
    if (_group) Check(_group->SetMute(mute));
}

void ChatRoom::SetVolume(float volume) {
    if (_group) Check(_group->SetVolume(volume));
}

void ChatRoom::SetReverb(const Base::ReverbParams* reverb) {
    if (_dspReverb) Base::ApplyVoiceReverb(*_dspReverb, reverb, Check);
}

void ChatRoom::SetPitch(float pitch) {
    if (_dspPitch) Base::ApplyVoicePitch(*_dspPitch, pitch, Check);
}

void ChatRoom::SendToServer(const uint8_t* bytes, size_t length) {
    if (!HasEndpoint()) return;
    UDPMsgHandle::Instance().Send(_roomIp, bytes, length);
}

void ChatRoom::SendHandshake() {
    uint8_t datagram[kHandshakeBytes];
    Base::WriteInt32LE(datagram, static_cast<int32_t>(kHandshakeBytes));
    datagram[4] = static_cast<uint8_t>(UDPMessageType::Handshake);
    Base::WriteInt32LE(datagram + 5, _playerId);
    SendToServer(datagram, sizeof datagram);
}

void ChatRoom::RoomPing() {
    if (!HasEndpoint()) return;
    uint8_t datagram[kPingBytes];
    Base::WriteInt32LE(datagram, static_cast<int32_t>(kPingBytes));
    datagram[4] = static_cast<uint8_t>(UDPMessageType::Ping);
    // The send time travels in the datagram and is read back from the answer, so the room keeps no
    // list of pings in flight.
    const double now = PingClockMs();
    std::memcpy(datagram + 5, &now, sizeof now);  // little-endian on every platform we build for
    SendToServer(datagram, sizeof datagram);
    const int32_t sent = _pingSend.fetch_add(1, std::memory_order_acq_rel) + 1;
    // While answers stay away (every ping lost) the delay would never move: pings unanswered
    // before this one already count their 200 ms each on top of the last round trip.
    const int32_t unanswered = sent - _pingRcv.load(std::memory_order_acquire) - 1;
    if (unanswered > 0) {
        const double atLeast = _measured.load(std::memory_order_acquire) + unanswered * kLostPingMs;
        // Only ever raises the delay; lowering it is left to OnPingAnswer, which has a real
        // measurement.
        if (atLeast > _delay.load(std::memory_order_acquire)) _delay.store(atLeast, std::memory_order_release);
    }
}

void ChatRoom::Handle(const Base::IPEndPoint& endpoint, const uint8_t* bytes, size_t length) {
    // The type is at byte 4, so anything shorter than 5 bytes cannot be dispatched. Each branch
    // checks for itself the further length it needs.
    if (!bytes || length < kHeaderBytes) return;
    switch (bytes[4]) {
        case static_cast<uint8_t>(UDPMessageType::Handshake):
            OnHandshakeAnswer();
            break;
        case static_cast<uint8_t>(UDPMessageType::Ping):
            OnPingAnswer(bytes, length);
            break;
        case static_cast<uint8_t>(UDPMessageType::AACBuffer):
            OnMemberFrame(bytes, length);
            break;
        default:
            HandleOtherBuffer(endpoint, bytes, length);
            break;
    }
}

void ChatRoom::OnHandshakeAnswer() {
    auto& timers = Base::TimerManager::Instance();
    std::lock_guard<std::mutex> guard(_timerLock);
    if (_handshakeTimer) timers.RemoveTimer(_handshakeTimer);
    _handshakeTimer.reset();
    // A repeated answer replaces the running ping timer: there is never more than one.
    if (_pingTimer) timers.RemoveTimer(_pingTimer);
    // Both counters restart together with the new timer; otherwise pings counted under the old one
    // would look like lost answers. The last delay stays readable meanwhile.
    _pingSend.store(0, std::memory_order_release);
    _pingRcv.store(0, std::memory_order_release);
    _pingTimer = timers.AddRepeatTimer(0.0f, kPingInterval, [this] { RoomPing(); });
}

void ChatRoom::OnPingAnswer(const uint8_t* bytes, size_t length) {
    if (length < kPingBytes) return;
    double sent = 0;
    std::memcpy(&sent, bytes + 5, sizeof sent);
    // An infinite or NaN time would spread into the delay and every comparison made with it, so
    // the answer is dropped before it is counted.
    if (!std::isfinite(sent)) return;
    const int32_t received = _pingRcv.fetch_add(1, std::memory_order_acq_rel) + 1;
    const int32_t pings = _pingSend.load(std::memory_order_acquire);
    double delay = PingClockMs() - sent;
    // Stored before the penalty is added: RoomPing adds its own 200 ms per ping to this value, and
    // a penalised one would count the same losses twice.
    _measured.store(delay, std::memory_order_release);
    if (pings != received) {
        // Answers missing since the last reset cost 200 ms each. More answers than pings (an
        // answer to a ping from before a reset) count nothing missing.
        if (pings > received) delay += (pings - received) * kLostPingMs;
        _pingSend.store(0, std::memory_order_release);
        _pingRcv.store(0, std::memory_order_release);
    }
    _delay.store(delay, std::memory_order_release);
}

void ChatRoom::OnMemberFrame(const uint8_t* bytes, size_t length) {
    if (length < kFrameHeaderBytes) return;
    const int32_t member = Base::ReadInt32LE(bytes + 5);
    std::shared_ptr<AACUdpPlayer> player = FindPlayer(member);
    // Frames from a member without a player are dropped; receiving one does not create a player,
    // only PlayerEnterRoom does.
    if (!player) return;
    const int32_t frameNumber = Base::ReadInt32LE(bytes + 9);
    const size_t frameBytes = length - kFrameHeaderBytes;
    std::memcpy(_rcvBuffer.data(), bytes + kFrameHeaderBytes, frameBytes);
    player->ReciveBuffer(_rcvBuffer.data(), static_cast<int>(frameBytes), frameNumber);
}

// Empty defaults, so a plain ChatRoom ignores unknown datagram types and a derived room overrides
// only the hooks it needs.
void ChatRoom::HandleOtherBuffer(const Base::IPEndPoint&, const uint8_t*, size_t) {}
void ChatRoom::OnProcessPauseEnd(float) {}
void ChatRoom::OnStartEncode(int, int) {}
void ChatRoom::OnProcessAudio(const uint8_t*, int) {}
void ChatRoom::OnStopEncode() {}
