/*
 * Matches requests to the device layer with answers that come back later. A request stores its
 * callback under a fresh id before the device call is made; the answer takes that callback out by
 * id and runs it with the lock released. The id counter, the waiting callbacks and the dialog flag
 * share one guarded state, while the clipboard, memory and quit calls keep nothing here.
 */
#include "launch/NativeFunctions.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "launch/natives/DeviceActivity.h"
#include "launch/natives/DeviceNativeHelper.h"
#include "log/Debugger.h"

namespace {

// The lock guards the three other fields. sCode is the last id given out, and sCallbackDic holds
// only requests that are still unanswered.
struct State {
    std::mutex lock;
    int sCode = 0;
    std::map<int, NativeFunctions::Callback> sCallbackDic;
    bool isShowingDialog = false;
};

// Allocated once and not deleted, so the state stays usable even during static destruction at
// exit.
State& GetState() {
    static State* state = new State;
    return *state;
}

// An empty callback is stored like any other, so its answer still finds a waiting request; Run
// then skips it.
int Register(NativeFunctions::Callback callback, bool dialog) {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (dialog) state.isShowingDialog = true;
    const int id = ++state.sCode;
    state.sCallbackDic[id] = std::move(callback);
    return id;
}

// The waiting callback, taken out so that it runs once even if it opens the next request itself.
bool Take(int id, NativeFunctions::Callback* callback) {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.sCallbackDic.find(id);
    // A second answer to the same id also ends here, since the first one erased the entry.
    if (it == state.sCallbackDic.end()) return false;
    *callback = std::move(it->second);
    state.sCallbackDic.erase(it);
    return true;
}

// Must be called without the lock: the callback may open the next request, which locks the same
// non-recursive mutex. Exceptions become a log entry instead of reaching the code that delivered
// the answer.
void Run(const NativeFunctions::Callback& callback, bool b, const char* what) {
    if (!callback) return;
    try {
        callback(b);
    } catch (const std::exception& e) {
        Debugger::LogException(std::string(what) + " : " + e.what());
    } catch (...) {
        Debugger::LogException(std::string(what) + " : unknown exception");
    }
}

}  // namespace

void NativeFunctions::ShowNativeDialog(const std::string& title, const std::string& message, const std::string& ok,
                                       const std::string& cancel, Callback callback) {
    // Registered before the device call, so an answer that arrives during that call already finds
    // its callback.
    const int id = Register(std::move(callback), true);
    Debugger::Log("ShowNativeDialog : " + std::to_string(id) + "    " + message);
    natives::NativeHelper::ShowNativeDialog(id, title, message, ok, cancel);
}

void NativeFunctions::ShowNativeDialog(const std::string& title, const std::string& message, const std::string& ok,
                                       Callback callback) {
    ShowNativeDialog(title, message, ok, std::string(), std::move(callback));
}

void NativeFunctions::OnNativeDialogCallback(int id, bool b) {
    {
        // The scope frees the lock before Take needs it. Clearing the flag before the callback
        // runs matters too: a callback that opens another dialog sets it again, and a later clear
        // would wipe that.
        State& state = GetState();
        std::lock_guard<std::mutex> guard(state.lock);
        state.isShowingDialog = false;
    }
    Callback callback;
    if (!Take(id, &callback)) {
        Debugger::LogWarning("OnNativeDialogCallback : no request " + std::to_string(id) + " is waiting");
        return;
    }
    Debugger::Log("OnNativeDialogCallback : " + std::to_string(id) + "    " + (b ? "True" : "False"));
    Run(callback, b, "OnNativeDialogCallback");
}

void NativeFunctions::GetPermission(PermissionType type, Callback callback) {
    const int id = Register(std::move(callback), false);
    natives::NativeHelper::getPermission(id, static_cast<int>(type));
}

void NativeFunctions::OnGetPermisshionCallback(int id, bool b) {
    Callback callback;
    if (!Take(id, &callback)) {
        Debugger::LogWarning("OnGetPermisshionCallback : no request " + std::to_string(id) + " is waiting");
        return;
    }
    Run(callback, b, "OnGetPermisshionCallback");
}

void NativeFunctions::CopyTextToClipboard(const std::string& str) { natives::NativeHelper::CopyTextToClipboard(str); }

std::string NativeFunctions::GetTextFromClipboard() { return natives::NativeHelper::GetTextFromClipboard(); }

float NativeFunctions::GetUseMemory() { return natives::NativeHelper::GetUseMemory(); }

void NativeFunctions::QuiteGame() {
    Debugger::Log("QuiteGame!");
    natives::Activity::QuitGame();
}

bool NativeFunctions::isShowingDialog() {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.isShowingDialog;
}

int NativeFunctions::lastRequestId() {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.sCode;
}

// Already false inside the request's own callback, because Take erases the entry first.
bool NativeFunctions::IsPending(int id) {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.sCallbackDic.count(id) != 0;
}
