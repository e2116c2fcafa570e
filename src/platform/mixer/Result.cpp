/*
 * Maps each result code to one fixed English sentence, which RecordSource::Describe also uses for
 * codes it has no wording of its own for.
 */
#include "platform/mixer/Result.h"

namespace mixer {

// The returned pointer is to a string literal: it stays valid for the life of the process, is
// never null, and must not be freed by the caller. Nothing is allocated or locked, so it can be
// called from any thread.
const char* ErrorString(Result result) {
    switch (result) {
        case Result::Ok: return "No errors.";
        case Result::ErrInvalidHandle: return "An invalid object handle was used.";
        case Result::ErrChannelStolen: return "The channel was stolen by a newer sound.";
        case Result::ErrInvalidParam: return "An invalid parameter was passed to this function.";
        case Result::ErrUninitialized: return "The system has not been initialised.";
        case Result::ErrInitialized: return "This command cannot be used after the system is initialised.";
        case Result::ErrFileNotFound: return "File not found.";
        case Result::ErrFileBad: return "Error loading file: it is empty, truncated or corrupt.";
        case Result::ErrFormat: return "Unsupported or unknown file format.";
        case Result::ErrNotReady: return "The sound is still opening (non-blocking open not finished).";
        case Result::ErrUnsupported: return "This operation is not supported for this object.";
        case Result::ErrDspInUse: return "The effect unit is already attached to a chain.";
        case Result::ErrDspNotFound: return "The effect unit is not attached to this chain.";
        case Result::ErrOutputInit: return "Error initialising the output.";
        case Result::ErrOutputWrite: return "Error writing to the output file.";
        case Result::ErrRecordNotFound: return "The specified recording driver does not exist.";
        case Result::ErrRecordDisconnected: return "The recording driver has no more data (disconnected).";
        case Result::ErrMemory: return "Not enough memory or resources.";
        case Result::ErrInternal: return "An internal error occurred in the mixer.";
    }
    // Reached only by a value outside the enumerators, such as an integer cast to Result. The
    // switch has no default, so a compiler with that warning enabled can point out a newly added
    // code that lacks its text.
    return "Unknown result code.";
}

}  // namespace mixer
