#include "base/TraverseThrad.h"

#include <chrono>
#include <exception>
#include <utility>

#include "log/Debugger.h"

void TraverseThrad::Event::Set() {
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (_signalled) return;
        _signalled = true;
    }
    _changed.notify_all();
}

void TraverseThrad::Event::Reset() {
    std::lock_guard<std::mutex> lock(_lock);
    _signalled = false;
}

void TraverseThrad::Event::Wait() {
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this] { return _signalled; });
}

TraverseThrad::TraverseThrad(Action onAction) : _onAction(std::move(onAction)), _thread([this] { Run(); }) {}

TraverseThrad::~TraverseThrad() {
    Dispose();
    Join();
}

void TraverseThrad::DoAction(const void* obj) {
    if (obj == nullptr) {
        Debugger::LogError("TraverseDictionaryInThread.TraverseThrad.DoAction obj is null!");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_lockObj);
        _tempObjs.push_back(obj);
    }
    _haveDataEvent.Set();
}

void TraverseThrad::Dispose() {
    _runing.store(false, std::memory_order_release);
    _haveDataEvent.Set();
}

void TraverseThrad::Join() {
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
}

bool TraverseThrad::finish() {
    std::lock_guard<std::mutex> lock(_lockObj);
    return _tempObjs.empty();
}

void TraverseThrad::Run() {
    while (_runing.load(std::memory_order_acquire)) {
        _haveDataEvent.Wait();
        _haveDataEvent.Reset();
        size_t count;
        {
            std::lock_guard<std::mutex> lock(_lockObj);
            count = _tempObjs.size();
        }
        for (size_t i = 0; i < count; ++i) {
            const void* element;
            {
                std::lock_guard<std::mutex> lock(_lockObj);
                element = _tempObjs.front();
            }
            try {
                if (_onAction) _onAction(element);
            } catch (const std::exception& e) {
                Debugger::LogError(e.what());
            } catch (...) {
                Debugger::LogError("TraverseThrad: the action threw a non-standard exception");
            }
            std::lock_guard<std::mutex> lock(_lockObj);
            _tempObjs.pop_front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
