#pragma once
// Result codes of the mixer. Every operation returns one; Ok is zero so that callers can test it
// as a flag. ErrorString gives the one text for a code, and kErrorTag names the mixer in log lines.
namespace mixer {

enum class Result : int {
    Ok = 0,
    ErrInvalidHandle,     // the object was released, or the channel has ended
    ErrChannelStolen,     // the channel was taken over by a newer one
    ErrInvalidParam,
    ErrUninitialized,     // the system is not initialised yet
    ErrInitialized,       // the operation is only allowed before initialisation
    ErrFileNotFound,
    ErrFileBad,           // the file is empty, truncated or corrupt
    ErrFormat,            // the file's format is unknown
    ErrNotReady,          // a non-blocking open has not finished yet
    ErrUnsupported,       // the operation does not apply to this object
    ErrDspInUse,          // the effect unit is already in a chain
    ErrDspNotFound,       // the effect unit is not in this chain
    ErrOutputInit,        // the output could not be opened
    ErrOutputWrite,       // the output file could not be written
    ErrRecordNotFound,    // no recording driver with that index
    ErrRecordDisconnected,// the recording driver has no more data
    ErrMemory,
    ErrInternal,
};

inline constexpr const char* kErrorTag = "mixer";

const char* ErrorString(Result result);

}  // namespace mixer
