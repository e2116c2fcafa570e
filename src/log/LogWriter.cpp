#include "log/LogWriter.h"

// The queue is a multi-producer, single-consumer linked list with a stub node: producers swap
// themselves in at `head` and then link the previous node to themselves; the writer walks from
// `tail`. Between those two steps of a producer the list is briefly unlinked; the writer sees
// that (next is null but tail is not head) and yields until the link appears.
//
// Nodes are owned by the logging thread that made them (a per-thread ring, reused oldest first
// once the writer has marked them Free). A thread that ends marks its nodes Orphan; whichever
// side sees the other's mark last frees the node.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/core/Console.h"

namespace {

enum NodeState : int { Queued, Free, Orphan };

struct Node {
    std::atomic<Node*> next{nullptr};
    std::atomic<int> state{Free};
    std::string text;
    // Set on a flush marker: the writer sets `done` once everything before it is in the file.
    std::atomic<bool>* done = nullptr;
};

// The logging thread's nodes in the order it last used them; `oldest` is the next to reuse.
struct NodeRing {
    std::vector<Node*> nodes;
    size_t oldest = 0;

    Node* Take() {
        if (!nodes.empty() && nodes[oldest]->state.load(std::memory_order_acquire) == Free) {
            Node* n = nodes[oldest];
            oldest = (oldest + 1) % nodes.size();
            return n;
        }
        Node* n = new Node;
        nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(oldest), n);  // the newest, just before the oldest
        oldest = (oldest + 1) % nodes.size();
        return n;
    }

    ~NodeRing() {
        for (Node* n : nodes)
            if (n->state.exchange(Orphan, std::memory_order_acq_rel) == Free) delete n;
    }
};

thread_local NodeRing tNodes;

void Recycle(Node* n) {
    if (n->state.exchange(Free, std::memory_order_acq_rel) == Orphan) delete n;
}

}  // namespace

struct LogWriter::State {
    std::string writeFile;
    std::atomic<Node*> head;
    Node* tail;            // writer thread only
    Node stub;
    std::atomic<bool> signalled{false};  // the manual-reset event
    std::atomic<bool> running{true};
    std::FILE* writer = nullptr;
    bool reportedOpenFailure = false;
    std::thread writeThread;

    State() : head(&stub), tail(&stub) {}

    void Push(Node* n) {
        n->next.store(nullptr, std::memory_order_relaxed);
        Node* prev = head.exchange(n, std::memory_order_acq_rel);
        prev->next.store(n, std::memory_order_release);
        // Only the first record of a pass needs to wake the writer.
        if (!signalled.load(std::memory_order_acquire) && !signalled.exchange(true, std::memory_order_acq_rel))
            signalled.notify_one();
    }

    // The oldest queued node, or null when the queue is empty. Writer thread only.
    Node* Pop() {
        for (;;) {
            Node* t = tail;
            Node* next = t->next.load(std::memory_order_acquire);
            if (t == &stub) {
                if (!next) {
                    if (head.load(std::memory_order_acquire) == &stub) return nullptr;
                    std::this_thread::yield();  // a producer is between its two steps
                    continue;
                }
                tail = next;
                t = next;
                next = t->next.load(std::memory_order_acquire);
            }
            if (next) {
                tail = next;
                return t;
            }
            if (head.load(std::memory_order_acquire) != t) {
                std::this_thread::yield();
                continue;
            }
            // t is the last node: put the stub behind it so that t can leave the list.
            Push(&stub);
            next = t->next.load(std::memory_order_acquire);
            if (next) {
                tail = next;
                return t;
            }
            std::this_thread::yield();
        }
    }

    void Write(const std::string& record) {
        if (!writer) {
            writer = std::fopen(writeFile.c_str(), "ab");
            if (!writer && !reportedOpenFailure) {
                reportedOpenFailure = true;
                engine::Console::LogError("LogWriter cannot open " + writeFile);
            }
        }
        if (writer) {
            std::fwrite(record.data(), 1, record.size(), writer);
            std::fputc('\n', writer);
        }
    }
};

LogWriter::LogWriter(std::string fileName) : state_(std::make_unique<State>()) {
    state_->writeFile = std::move(fileName);
    std::error_code ec;
    const std::filesystem::path path(state_->writeFile);
    std::filesystem::remove(path, ec);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    state_->writeThread = std::thread([this] { writeLog(); });
}

LogWriter::~LogWriter() { Release(); }

const std::string& LogWriter::writeFile() const { return state_->writeFile; }

void LogWriter::Log(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogAssertion(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogError(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogException(std::string_view record) { writeLogToFile(std::string(record)); }
void LogWriter::LogWarning(std::string_view record) { writeLogToFile(std::string(record)); }

void LogWriter::writeLogToFile(std::string& str) {
    if (!state_->running.load(std::memory_order_acquire)) return;
    Node* n = tNodes.Take();
    n->state.store(Queued, std::memory_order_relaxed);
    n->text.swap(str);
    state_->Push(n);
}

void LogWriter::writeLog() {
    for (;;) {
        state_->signalled.wait(false, std::memory_order_acquire);
        state_->signalled.store(false, std::memory_order_release);
        // The records queued now form this pass; one pushed meanwhile either is taken in this
        // pass or has set the event again for the next one.
        const bool stopping = !state_->running.load(std::memory_order_acquire);
        std::vector<std::atomic<bool>*> flushed;
        while (Node* n = state_->Pop()) {
            if (n->done) {
                flushed.push_back(n->done);  // a marker node lives on its flusher's stack
                continue;
            }
            state_->Write(n->text);
            Recycle(n);
        }
        // One flush per pass: a record not yet in the file is one still held in memory, so a crash
        // loses no more than the records still queued, at one write call per pass.
        if (state_->writer) std::fflush(state_->writer);
        for (std::atomic<bool>* done : flushed) {
            done->store(true, std::memory_order_release);
            done->notify_all();
        }
        if (stopping) return;
    }
}

void LogWriter::Flush() {
    if (!state_->writeThread.joinable() || !state_->running.load(std::memory_order_acquire)) return;
    std::atomic<bool> done{false};
    Node marker;
    marker.done = &done;
    marker.state.store(Queued, std::memory_order_relaxed);
    state_->Push(&marker);
    done.wait(false, std::memory_order_acquire);
}

void LogWriter::Release() {
    if (!state_->running.exchange(false, std::memory_order_acq_rel)) return;
    state_->signalled.store(true, std::memory_order_release);
    state_->signalled.notify_one();
    if (state_->writeThread.joinable()) state_->writeThread.join();
    if (state_->writer) {
        std::fclose(state_->writer);
        state_->writer = nullptr;
    }
}
