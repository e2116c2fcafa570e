#pragma once
// Cutting complete length-prefixed messages out of the receive ring (main thread).
//
// The 4-byte little-endian prefix counts the whole message, itself included. A prefix of 0 or an
// incomplete message stops the cut and takes nothing. A prefix that is negative or larger than
// the ring can never complete: the stream cannot be resynchronised, and the cut says so.
#include <cstdint>

namespace Base {

class CircularBuffer;
class IPBChannel;

enum class CutResult { Waiting, BudgetSpent, Unframeable };

struct CutOutcome {
    CutResult result;
    int handled;        // messages handed to the channel
    int32_t badLength;  // the prefix when Unframeable
};

// Hands up to budget messages to channel (all complete ones when unbounded). A null channel
// still consumes the messages.
CutOutcome CutMessages(CircularBuffer& ring, IPBChannel* channel, int budget, bool unbounded);

}  // namespace Base
