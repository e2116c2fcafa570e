#include "update/download/TransferState.h"

#include <algorithm>

#include "log/Debugger.h"

namespace Base {

TransferState::~TransferState() { Stop(); }

bool TransferState::Start(std::function<void()> body) {
    if (OnTransferThread()) {
        Debugger::LogError("a download cannot restart itself from its own transfer thread");
        return false;
    }
    Stop();
    _cancel.store(false);
    _finish.store(false);
    _downloadSize.store(0);
    _totalSize.store(1);
    {
        std::lock_guard<std::mutex> guard(_lock);
        _error.reset();
    }
    _thread = std::thread([this, body = std::move(body)] {
        _transferId.store(std::this_thread::get_id());
        body();
    });
    return true;
}

void TransferState::Stop() {
    if (!_thread.joinable() || OnTransferThread()) return;
    _cancel.store(true);
    _thread.join();
    _transferId.store(std::thread::id{});
}

bool TransferState::OnTransferThread() const { return _transferId.load() == std::this_thread::get_id(); }

std::optional<std::string> TransferState::error() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _error;
}

void TransferState::SetError(std::string text) {
    std::lock_guard<std::mutex> guard(_lock);
    _error = std::move(text);
}

float TransferState::process() const {
    const double fraction = static_cast<double>(_downloadSize.load()) / static_cast<double>(_totalSize.load());
    return static_cast<float>(std::min(1.0, fraction));
}

}  // namespace Base
