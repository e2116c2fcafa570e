/*
 * Runs one user's voice session: Init stores the identity, EnterRoom opens playback and a
 * connection, and the server's answers move state_ through Entering, In and Exiting back to Out.
 * Incoming voice goes directly to playback on the connection's thread, while other frames and the
 * close are queued and handled in Poll, which is where the room's events are raised. Each queued
 * item carries the session number it belongs to, so leftovers from a room already left are
 * ignored. The microphone and speaker settings live in members, and ApplyAudio brings the running
 * audio into line with them.
 */
#include "platform/voice/VoiceContext.h"

#include <algorithm>

#include "platform/voice/AuthBuffer.h"
#include "platform/voice/FrameConnection.h"
#include "platform/voice/MessageControl.h"
#include "platform/voice/VoiceCapture.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/VoicePlayback.h"
#include "platform/voice/Wire.h"

namespace voice {

namespace {

using wire::FrameType;

float VolumeOf(int volume) { return static_cast<float>(std::clamp(volume, 0, 200)) / 100.0f; }

}  // namespace

// Members are destroyed in reverse order, capture first, because the capture's sink and the
// connection's frame callback each hold a raw pointer to the member declared before them.
struct VoiceContext::Room {
    std::unique_ptr<VoicePlayback> playback;  // made before the connection, gone after it
    std::unique_ptr<FrameConnection> connection;
    std::unique_ptr<VoiceCapture> capture;
};

VoiceContext::VoiceContext() : messages_(std::make_unique<MessageControl>(*this)) {}

// The room and the message control go first, while the queue and the log still exist. messages_ is
// reset explicitly because it refers back to this context.
VoiceContext::~VoiceContext() {
    LeaveRoom();
    messages_.reset();
}

bool VoiceContext::SetServer(const std::string& address) {
    // Splits at the last colon, so a bracketed host may contain colons itself. A failure leaves
    // the earlier host and port unchanged.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    uint32_t port = 0;
    if (!ParseDecimal32(address.substr(colon + 1), port) || port == 0 || port > 65535) return false;
    std::string host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
    host_ = host;
    port_ = static_cast<int>(port);
    return true;
}

void VoiceContext::SetRecordSource(mixer::RecordSource source) { recordSource_ = std::move(source); }
void VoiceContext::SetSpeakerOutput(mixer::OutputType output) { speakerOutput_ = output; }
void VoiceContext::SetLogFolder(const std::string& folder) { log_.SetFolder(folder); }
void VoiceContext::SetAppVersion(const std::string& version) { appVersion_ = version; }
void VoiceContext::SetLogLevel(int written, int printed) { log_.SetLevels(written, printed); }

int VoiceContext::Init(const std::string& appId, const std::string& userId) {
    uint32_t id = 0;
    if (!ParseDecimal32(appId, id) || userId.empty()) {
        log_.Write(kLogError, "Init: the app ID must be a decimal number and the user ID not empty");
        return kErrInvalidArgument;
    }
    appId_ = appId;
    userId_ = userId;
    initialised_ = true;
    log_.Write(kLogInfo, "initialised for app " + appId + ", user " + userId + ", version " + appVersion_);
    return kOk;
}

void VoiceContext::Queue(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(queueLock_);
    queue_.push_back(std::move(work));
}

void VoiceContext::Poll() {
    std::deque<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        // Swapping lets the work run without the lock, so a handler may queue more; that runs at
        // the next Poll.
        due.swap(queue_);
    }
    for (auto& work : due) work();
    if (room_ && room_->playback) room_->playback->Update();
    messages_->Poll();
}

void VoiceContext::Pause() {
    if (paused_) return;
    paused_ = true;
    // ApplyAudio reads paused_, so the flag is set first. The capture is destroyed for the pause,
    // and Resume makes a new one if the microphone is still on.
    ApplyAudio();
    messages_->SetPaused(true);
}

void VoiceContext::Resume() {
    if (!paused_) return;
    paused_ = false;
    ApplyAudio();
    messages_->SetPaused(false);
}

// Returns kOk once the request is handed to the connection; the outcome comes later through
// onEnterRoomComplete. Failures found here return a code, raise no event and leave the state as it
// was.
int VoiceContext::EnterRoom(const std::string& room, RoomQuality /*quality*/, std::span<const uint8_t> authBuffer) {
    if (!initialised_) return kErrNotInitialised;
    if (state_ != RoomState::Out) return kErrAlreadyInRoom;
    if (authBuffer.empty()) return kErrInvalidArgument;
    if (port_ == 0) {
        log_.Write(kLogError, "EnterRoom: no voice server is configured");
        return kErrNetwork;
    }
    auto playback = VoicePlayback::Create(speakerOutput_);
    if (!playback) {
        log_.Write(kLogError, "EnterRoom: " + playback.message());
        return kErrAudio;
    }
    room_ = std::make_unique<Room>();
    room_->playback = std::move(playback.value());
    // LeaveRoom raises the number too: if a room runs as session 5, leaving makes it 6 and the
    // next room is 7, so a late callback tagged 5 matches nothing.
    const uint64_t session = ++session_;
    VoicePlayback* speaker = room_->playback.get();
    room_->connection = std::make_unique<FrameConnection>(
        host_, port_,
        [this, session, speaker](wire::Frame frame) {
            if (frame.type == FrameType::VoiceFrame) {
                // Voice goes straight to the speaker from the connection's thread.
                wire::BodyReader r(frame.body);
                const std::string user = r.Text();
                const std::vector<uint8_t> packet = r.Bytes();
                if (r.Done()) speaker->Deliver(user, packet);
                return;
            }
            Queue([this, session, type = static_cast<int>(frame.type), body = std::move(frame.body)]() mutable {
                OnRoomFrame(session, type, std::move(body));
            });
        },
        [this, session](int code, const std::string& reason) {
            Queue([this, session, code, reason] { OnRoomClosed(session, code, reason); });
        });
    room_->connection->Send(wire::FrameWriter(FrameType::EnterRoom).Bytes(authBuffer).Text(room).Text(userId_).Finish());
    state_ = RoomState::Entering;
    log_.Write(kLogInfo, "entering room " + room);
    return kOk;
}

int VoiceContext::ExitRoom() {
    if (state_ != RoomState::In) return kErrNotInRoom;
    // Resetting the capture joins its worker, so no microphone frame follows the exit request. The
    // room itself stays until ExitResult or the close arrives.
    room_->capture.reset();
    room_->connection->Send(wire::FrameWriter(FrameType::ExitRoom).Finish());
    state_ = RoomState::Exiting;
    return kOk;
}

void VoiceContext::OnRoomFrame(uint64_t session, int type, std::vector<uint8_t> body) {
    // Drops frames queued before the room was left. Below, return means the frame was handled, and
    // break means it was malformed or came in the wrong state, which ends in the warning.
    if (session != session_ || !room_) return;
    wire::BodyReader r(body);
    switch (static_cast<FrameType>(type)) {
        case FrameType::EnterResult: {
            const int code = r.I32();
            const std::string text = r.Text();
            if (!r.Done() || state_ != RoomState::Entering) break;
            if (code == kOk) {
                state_ = RoomState::In;
                ApplyAudio();
                log_.Write(kLogInfo, "entered the room");
            } else {
                // Leaving before the event is raised puts the state at Out, so a handler may call
                // EnterRoom at once.
                LeaveRoom();
                log_.Write(kLogError, "the server refused the room (" + std::to_string(code) + "): " + text);
            }
            onEnterRoomComplete.Raise(code, text);
            return;
        }
        case FrameType::ExitResult: {
            const int code = r.I32();
            if (!r.Done() || state_ != RoomState::Exiting) break;
            LeaveRoom();
            onExitRoomComplete.Raise(code, std::string());
            return;
        }
        case FrameType::Endpoints: {
            const int event = r.I32();
            const uint32_t count = r.U32();
            std::vector<std::string> users;
            // The count comes from the server, so the loop also stops when the body runs out; Done
            // then rejects the frame before any user is reported.
            for (uint32_t i = 0; i < count && r.ok(); ++i) users.push_back(r.Text());
            if (!r.Done() || state_ != RoomState::In) break;
            if (event == wire::kEndpointsLeft) {
                for (const auto& user : users) room_->playback->Forget(user);
            }
            onEndpointsUpdate.Raise(event, static_cast<int>(users.size()), users);
            return;
        }
        case FrameType::Refused: {
            const int code = r.I32();
            const std::string text = r.Text();
            log_.Write(kLogError, "the server refused a request (" + std::to_string(code) + "): " + text);
            return;
        }
        default:
            break;
    }
    log_.Write(kLogWarning, "ignored a frame of type " + std::to_string(type) + " from the voice server");
}

void VoiceContext::OnRoomClosed(uint64_t session, int code, const std::string& reason) {
    if (session != session_ || !room_) return;
    const RoomState was = state_;
    LeaveRoom();
    log_.Write(kLogError, reason);
    if (was == RoomState::Entering) {
        onEnterRoomComplete.Raise(code, reason);
    } else if (was == RoomState::Exiting) {
        // The server closes after ExitResult; a close before it still ends the exit.
        onExitRoomComplete.Raise(kOk, std::string());
    } else {
        onDisconnect.Raise(code, reason);
    }
}

// Does nothing without a room and raises no event, so callers report the outcome themselves. The
// packet counts are read before the objects holding them are destroyed.
void VoiceContext::LeaveRoom() {
    if (!room_) return;
    if (room_->capture) packetsSentBefore_ += room_->capture->packetsSent();
    playedBefore_ += room_->playback->packetsPlayed();
    // The microphone sends on the connection and the connection feeds the speaker: stop them in
    // that order.
    room_->capture.reset();
    room_->connection->Close();
    room_->connection.reset();
    room_.reset();
    state_ = RoomState::Out;
    ++session_;
}

// Can be called after any change of setting: outside a room it does nothing, and entering calls it
// to apply what was set earlier. It starts a capture only when none runs, so a volume change does
// not restart a running microphone.
void VoiceContext::ApplyAudio() {
    if (!room_ || state_ != RoomState::In) return;
    const bool capture = micOn_ && !paused_;
    if (capture && !room_->capture) {
        FrameConnection* connection = room_->connection.get();
        auto started = VoiceCapture::Start(recordSource_, [connection](std::vector<uint8_t> packet) {
            connection->Send(wire::FrameWriter(FrameType::MicFrame).Bytes(packet).Finish(), true);
        });
        if (started) {
            room_->capture = std::move(started.value());
        } else {
            // The room stays open without a microphone. micOn_ is still set, so the next
            // ApplyAudio tries again.
            log_.Write(kLogError, "the microphone did not start: " + started.message());
        }
    } else if (!capture && room_->capture) {
        packetsSentBefore_ += room_->capture->packetsSent();
        room_->capture.reset();
    }
    if (room_->capture) room_->capture->SetVolume(VolumeOf(micVolume_));
    room_->playback->SetEnabled(speakerOn_);
    room_->playback->SetVolume(VolumeOf(speakerVolume_));
    room_->playback->SetSuspended(paused_);
}

int VoiceContext::EnableMic(bool enable) {
    if (!initialised_) return kErrNotInitialised;
    micOn_ = enable;
    ApplyAudio();
    // Outside a room or while paused the call returns kOk and the microphone starts later; a
    // failure to start then is only logged.
    if (enable && inRoom() && !room_->capture && !paused_) return kErrAudio;
    return kOk;
}

int VoiceContext::EnableSpeaker(bool enable) {
    if (!initialised_) return kErrNotInitialised;
    speakerOn_ = enable;
    ApplyAudio();
    return kOk;
}

void VoiceContext::SetMicVolume(int volume) {
    micVolume_ = std::clamp(volume, 0, 200);
    ApplyAudio();
}

void VoiceContext::SetSpeakerVolume(int volume) {
    speakerVolume_ = std::clamp(volume, 0, 200);
    ApplyAudio();
}

MessageControl& VoiceContext::messages() { return *messages_; }

uint64_t VoiceContext::voicePacketsSent() const {
    return packetsSentBefore_ + (room_ && room_->capture ? room_->capture->packetsSent() : 0);
}

uint64_t VoiceContext::voicePacketsPlayed() const {
    // LeaveRoom moves the room's count into playedBefore_, so the total carries on: 300 from
    // earlier rooms and 200 now give 500.
    return playedBefore_ + (room_ ? room_->playback->packetsPlayed() : 0);
}

float VoiceContext::lastVoicePeak() const { return room_ ? room_->playback->lastPeak() : 0.0f; }

}  // namespace voice
