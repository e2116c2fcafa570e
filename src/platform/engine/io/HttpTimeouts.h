#pragma once
// How long an HTTP transfer may wait, and the process-wide setting every transfer reads when it
// starts (HttpTransfer.h). A transfer that already runs keeps the timeouts it started with.
namespace engine {

struct HttpTimeouts {
    // Connect, send the request and see the first answer within this long; a request body that is
    // still going out counts as progress, so the wait restarts with every byte sent.
    int answerMs = 10000;
    // Once the answer has begun, no byte moving for this long fails the transfer.
    int stallMs = 30000;
};

// The timeouts of transfers that start from now on; a value of 0 or less takes the default.
void SetHttpTimeouts(HttpTimeouts timeouts);
HttpTimeouts CurrentHttpTimeouts();

}  // namespace engine
