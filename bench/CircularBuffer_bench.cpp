// CircularBuffer between two threads against a std::mutex + std::deque queue of the same chunks
// and against Boost's lock-free single-producer single-consumer byte queue moving the same bytes.
// Producer and consumer are pinned to two cores (0 and 1) for every queue, so no side gains or
// loses from where the scheduler happens to put its threads.
#include <pthread.h>
#include <sched.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Bench.h"
#include "net/CircularBuffer.h"

namespace {

// Each side counts in steps of N up to this total, so producer and consumer make the same number
// of passes: 4,194,304 for 64-byte chunks and 262,144 for 1024-byte ones.
constexpr size_t kTotal = 256u << 20;  // bytes moved per measurement
constexpr uint32_t kRing = 1u << 20;

void PinTo(pthread_t thread, int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(thread, sizeof set, &set);
}

// Runs the consumer on the calling thread and the producer on a new one, and returns the wall time
// from just before that thread starts until both are done. With fewer than two hardware threads
// nothing is pinned.
double Seconds(const std::function<void()>& producer, const std::function<void()>& consumer) {
    cpu_set_t before;
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    const bool pin = std::thread::hardware_concurrency() >= 2;
    if (pin) PinTo(pthread_self(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    std::thread p([&] {
        // A new thread inherits its creator's affinity on Linux, so without this the producer
        // would share core 1 with the consumer.
        if (pin) PinTo(pthread_self(), 0);
        producer();
    });
    consumer();
    p.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The caller was pinned to core 1 above; left that way, it and the threads it starts later
    // would stay there.
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    return seconds;
}

template <size_t N>
double Ring() {
    Base::CircularBuffer ring(kRing);
    std::array<uint8_t, N> chunk{};
    // Writes to a volatile must happen, so the compiler cannot drop the read of the received byte.
    volatile uint8_t sink = 0;
    return Seconds(
        [&] {
            for (size_t sent = 0; sent < kTotal; sent += N) {
                // Keeps the low eight bits of the offset: 0, 64, 128, 192, then 0 again for N =
                // 64, and always 0 for N = 1024.
                chunk[0] = static_cast<uint8_t>(sent);
                while (!ring.Push(chunk.data(), N)) std::this_thread::yield();
            }
        },
        [&] {
            for (size_t got = 0; got < kTotal; got += N) {
                for (;;) {
                    const Base::MemoryStream& s = ring.Fetch(static_cast<int32_t>(N));
                    // Only a full chunk counts towards the total; any other length means yield and
                    // ask again.
                    if (s.Length() == N) {
                        sink = s.Data()[0];
                        break;
                    }
                    std::this_thread::yield();
                }
            }
        });
}

template <size_t N>
double MutexDeque() {
    std::mutex lock;
    std::deque<std::array<uint8_t, N>> queue;
    // Bounds the deque to the ring's payload bytes: 16,384 chunks of 64 bytes or 1,024 chunks of
    // 1024.
    const size_t capacity = kRing / N;
    volatile uint8_t sink = 0;
    return Seconds(
        [&] {
            std::array<uint8_t, N> chunk{};
            for (size_t sent = 0; sent < kTotal; sent += N) {
                chunk[0] = static_cast<uint8_t>(sent);
                for (;;) {
                    {
                        // The inner block releases the lock before the yield, so the consumer can
                        // make room while this thread waits.
                        std::lock_guard<std::mutex> guard(lock);
                        if (queue.size() < capacity) {
                            queue.push_back(chunk);
                            break;
                        }
                    }
                    std::this_thread::yield();
                }
            }
        },
        [&] {
            std::array<uint8_t, N> out;
            for (size_t got = 0; got < kTotal; got += N) {
                for (;;) {
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        if (!queue.empty()) {
                            // Copied out under the lock, because pop_front destroys the element.
                            out = queue.front();
                            queue.pop_front();
                            break;
                        }
                    }
                    std::this_thread::yield();
                }
                sink = out[0];
            }
        });
}

template <size_t N>
double Spsc() {
    boost::lockfree::spsc_queue<uint8_t> queue(kRing);
    volatile uint8_t sink = 0;
    return Seconds(
        [&] {
            std::array<uint8_t, N> chunk{};
            for (size_t sent = 0; sent < kTotal; sent += N) {
                chunk[0] = static_cast<uint8_t>(sent);
                size_t done = 0;
                // A push may take only part of the chunk. If 40 of 64 bytes fit, the next call
                // starts at offset 40 with 24 left; the thread yields only when nothing was taken.
                while (done < N) {
                    const size_t n = queue.push(chunk.data() + done, N - done);
                    done += n;
                    if (n == 0) std::this_thread::yield();
                }
            }
        },
        [&] {
            std::array<uint8_t, N> out;
            for (size_t got = 0; got < kTotal; got += N) {
                size_t done = 0;
                // Collects partial pops until the chunk is whole, so the sink sees a complete
                // chunk as in the other queues.
                while (done < N) {
                    const size_t n = queue.pop(out.data() + done, N - done);
                    done += n;
                    if (n == 0) std::this_thread::yield();
                }
                sink = out[0];
            }
        });
}

template <size_t N>
void Compare() {
    // 256 MiB per run, so a best time of 0.5 s is reported as 512 MiB/s.
    const double mib = static_cast<double>(kTotal) / (1 << 20);
    double ours = 1e300, deque = 1e300, spsc = 1e300;
    for (int round = 0; round < 3; ++round) {  // best of three: one noisy pass does not decide
        // The three queues take turns within a round, so a slow spell on the machine is less
        // likely to hit just one of them.
        ours = std::min(ours, Ring<N>());
        deque = std::min(deque, MutexDeque<N>());
        spsc = std::min(spsc, Spsc<N>());
    }
    const std::string name = "CircularBuffer two threads, " + std::to_string(N) + "-byte chunks";
    bench::Report(name, mib / ours, "std::mutex + std::deque", mib / deque, "MiB/s", bench::Kind::Rate);
    bench::Report(name, mib / ours, "boost::lockfree::spsc_queue, pinned", mib / spsc, "MiB/s", bench::Kind::Rate);
}

}  // namespace

ZORV_BENCH(circular_buffer) {
    Compare<64>();
    Compare<1024>();
}
