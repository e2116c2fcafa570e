#pragma once
// A voice message as the recorder makes it, for the server's tests: a WAV file's audio through
// the message writer, returned as the bytes a client uploads.
#include <string>

#include "platform/mixer/WavFile.h"
#include "platform/voice/messages/VoiceMessageWriter.h"
#include "support/TempDir.h"

namespace voicetest {

inline std::string MessageBytesOf(const std::string& wav) {
    mixer::WavData audio;
    if (mixer::ReadWav(wav, audio) != mixer::Result::Ok) return {};
    testsupport::TempDir dir;
    const std::string path = (dir / "message.opus").string();
    auto writer = voice::messages::VoiceMessageWriter::Create(path, audio.frequency, audio.channels);
    if (!writer) return {};
    if (!(*writer)->Write(audio.samples.data(), audio.samples.size() / static_cast<size_t>(audio.channels))) return {};
    if (!(*writer)->Finish()) return {};
    return testsupport::ReadFile(path);
}

}  // namespace voicetest
