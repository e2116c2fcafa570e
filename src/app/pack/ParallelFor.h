#pragma once
// ParallelFor: a pack step's work on every index, spread over a few threads (the caller's one
// among them). Once one call fails, the threads take no further indexes; when all have stopped,
// the failure of the lowest index is thrown, so the error a content folder gets does not depend
// on which thread came first.
#include <cstddef>
#include <functional>

// Threads a pack step uses at most: enough to keep the disk busy, few enough to leave the machine
// usable.
unsigned PackThreadCount();

void ParallelFor(size_t count, const std::function<void(size_t index)>& work);
