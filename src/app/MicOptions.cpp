/*
 * Translates the microphone options into the device profile's record source, leaving the profile
 * untouched when no option was given.
 */
#include "app/MicOptions.h"

#include "platform/mixer/RecordSource.h"

bool ApplyMicOptions(const MicOptions& options, natives::DeviceProfile& profile, std::string& error) {
    if (options.mic.empty()) return true;
    if (options.mic == "none") {
        profile.microphone = mixer::RecordSource::None();
        return true;
    }
    // Any text other than "loop" counts as silence.
    const auto end = options.end == "loop" ? mixer::RecordFileEnd::Loop : mixer::RecordFileEnd::Silence;
    const mixer::Result r = mixer::RecordSource::FromFile(options.mic, options.delayMs, end, profile.microphone);
    if (r == mixer::Result::Ok) return true;
    error = "--mic " + mixer::RecordSource::Describe(options.mic, r);
    return false;
}
