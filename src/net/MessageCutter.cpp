/*
 * Takes messages off the ring one by one, peeking at the length prefix before fetching that many
 * bytes, until no whole message is left, the budget is used up or a prefix is impossible.
 */
#include "net/MessageCutter.h"

#include "net/CircularBuffer.h"
#include "net/IPBChannel.h"

namespace Base {

CutOutcome CutMessages(CircularBuffer& ring, IPBChannel* channel, int budget, bool unbounded) {
    CutOutcome out{CutResult::Waiting, 0, 0};
    while (budget > 0 || unbounded) {
        const int32_t len = ring.PeekInt();
        if (len == 0) return out;
        if (len < 0 || static_cast<uint32_t>(len) > ring.Capacity()) {
            out.result = CutResult::Unframeable;
            out.badLength = len;
            return out;
        }
        MemoryStream& stream = ring.Fetch(len);
        if (stream.Length() == 0) return out;
        if (channel) channel->Handle(stream);  // the channel logs and drops what it refuses
        ++out.handled;
        --budget;
    }
    // Reached only in a bounded cut, even if the ring happens to be empty by then.
    out.result = CutResult::BudgetSpent;
    return out;
}

}  // namespace Base
