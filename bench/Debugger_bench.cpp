// Debugger.Log from 8 threads: cost per record on the calling thread and allocations per record
// once warm, against spdlog's asynchronous logger taking the same records from 8 threads into a
// file (the same work: a record handed to a writer thread that stamps and writes it), and against
// one thread writing the same preformatted records with fwrite (the floor of the file writes).
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "log/Debugger.h"
#include "platform/engine/core/Console.h"

namespace {
thread_local long tAllocations = 0;
}

void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

ZORV_BENCH(debugger_log) {
    constexpr int kThreads = 8;
    constexpr int kRecords = 20000;  // per thread, per burst
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zorv-bench-log";
    std::filesystem::remove_all(dir);
    engine::Console::SetEcho(false);
    Debugger::Init(dir.string(), nullptr);
    const std::string message = "player 1234 joined room 56 with a message of typical length";

    std::atomic<long> allocations{0};
    std::atomic<int64_t> busyNs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Warm: bursts of the same size, written out, leave this thread as many reusable
            // buffers as its largest backlog needed.
            for (int burst = 0; burst < 2; ++burst) {
                for (int i = 0; i < kRecords; ++i) Debugger::Log(message);
                Debugger::Flush();
            }
            const long before = tAllocations;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kRecords; ++i) Debugger::Log(message);
            busyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            allocations += tAllocations - before;
        });
    }
    for (auto& th : threads) th.join();
    Debugger::Flush();
    const double oursNs = static_cast<double>(busyNs.load()) / (kThreads * static_cast<double>(kRecords));

    const std::string record = Debugger::GetLogFormat(3, message);
    std::FILE* f = std::fopen((dir / "anchor.txt").string().c_str(), "wb");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kThreads * kRecords; ++i) std::fwrite(record.data(), 1, record.size(), f);
    std::fflush(f);
    const double anchorNs = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        (kThreads * static_cast<double>(kRecords));
    std::fclose(f);

    // spdlog: a queue that holds a whole burst, so its callers never wait for the writer either;
    // warmed by one burst that the writer has written out before the measured one.
    double spdlogNs = 0;
    {
        spdlog::init_thread_pool(size_t{kThreads} * kRecords, 1);
        auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench", (dir / "spdlog.txt").string(), true);
        logger->set_pattern("%H:%M:%S.%e [LOG]       %v");
        auto burst = [&](std::atomic<int64_t>* busy) {
            std::vector<std::thread> writers;
            for (int t = 0; t < kThreads; ++t) {
                writers.emplace_back([&] {
                    const auto begin = std::chrono::steady_clock::now();
                    for (int i = 0; i < kRecords; ++i) logger->info(message);
                    if (busy) *busy += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
                });
            }
            for (auto& th : writers) th.join();
            while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        burst(nullptr);
        std::atomic<int64_t> spdlogBusy{0};
        burst(&spdlogBusy);
        logger->flush();
        spdlogNs = static_cast<double>(spdlogBusy.load()) / (kThreads * static_cast<double>(kRecords));
        spdlog::drop_all();
        spdlog::shutdown();
    }

    bench::Report("Debugger.Log, 8 threads, per record", oursNs, "spdlog async logger, 8 threads", spdlogNs, "ns",
                  bench::Kind::Cost);
    bench::Report("Debugger.Log, 8 threads, per record", oursNs, "fwrite, 1 thread", anchorNs, "ns", bench::Kind::Cost);
    bench::Note("Debugger.Log allocations per record (warm)",
                std::to_string(static_cast<double>(allocations.load()) / (kThreads * static_cast<double>(kRecords))));
    std::filesystem::remove_all(dir);
}
