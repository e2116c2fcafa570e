// LuaCallHostScene: the embedded web view. All views share one key handler, made once: the back
// key asks to quit the game, as the device's back key does outside the view.
#include <memory>
#include <string>
#include <utility>

#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctionsScene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/web/WebView.h"

namespace Zorv::Lua {
namespace {

// The callback lives in a function-local static, built on first use, so SetQuitGame works however
// early it is called. Returning a reference lets the setter and the key handler share the one
// object.
std::function<void()>& QuitGame() {
    static std::function<void()> quit;
    return quit;
}

const std::function<void(int)>& KeyHandler() {
    static const std::function<void(int)> handler = [](int keyCode) {
        if (keyCode != engine::WebView::kBackKeyCode) return;
        // The callback is looked up at each key press, not captured when the handler is made, so a
        // later SetQuitGame also takes effect in views already set up. Calling an empty
        // std::function would throw, hence the test.
        if (QuitGame()) {
            QuitGame()();
        } else {
            Debugger::Log("web view: back key, no host object to ask");
        }
    };
    return handler;
}

// The object's web view, or null (also for a target that is no live scene object or component).
std::shared_ptr<engine::WebView> ViewOf(engine::Object* go, const char* function) {
    return LuaCallHostScene::ObjectOf(go, function).GetComponent<engine::WebView>();
}

}  // namespace

// Passing an empty function is allowed and detaches the host: the back key then only writes the
// log line.
void LuaCallHostScene::SetQuitGame(std::function<void()> quit) { QuitGame() = std::move(quit); }

bool LuaCallHostScene::InitWebView(engine::Object* go, WebMessageHandler onMessageReceived) {
    const std::shared_ptr<engine::WebView> view = ViewOf(go, "InitWebView");
    // False means the object has no web view, and nothing has been changed.
    if (!view) return false;
    view->gameObject()->SetActive(true);
    view->backgroundColor = engine::Color(0, 0, 0, 0);
    view->backButtonEnabled = false;
    view->zoomEnabled = false;
    view->events.keyPressed = KeyHandler();
    // The handler is moved into the stored callback, which then owns it; an empty one still
    // installs a callback that drops messages. The inner lambda refers to the handler and message
    // by reference, so it has to run before this callback returns and must not be queued.
    view->events.messageReceived = [handler = std::move(onMessageReceived)](const engine::WebViewMessage& message) {
        if (handler) RunWhileScriptsRun("web view message", [&] { handler(message); });
    };
    return true;
}

bool LuaCallHostScene::WebViewAddUrlScheme(engine::Object* go, const std::string& scheme) {
    const std::shared_ptr<engine::WebView> view = ViewOf(go, "WebViewAddUrlScheme");
    if (!view) return false;
    view->AddUrlScheme(scheme);
    return true;
}

bool LuaCallHostScene::WebViewRemoveUrlScheme(engine::Object* go, const std::string& scheme) {
    const std::shared_ptr<engine::WebView> view = ViewOf(go, "WebViewRemoveUrlScheme");
    if (!view) return false;
    view->RemoveUrlScheme(scheme);
    return true;
}

bool LuaCallHostScene::ShowWebView(engine::Object* go, const std::string& url) {
    const std::shared_ptr<engine::WebView> view = ViewOf(go, "ShowWebView");
    if (!view) return false;
    // HideWebView leaves the object inactive, so it has to be activated again before the page is
    // loaded and shown.
    view->gameObject()->SetActive(true);
    view->Load(url);  // a refused address is reported through the view's pageFailed
    view->Show(engine::WebView::Transition::None, 0.4f);
    return true;
}

bool LuaCallHostScene::HideWebView(engine::Object* go) {
    const std::shared_ptr<engine::WebView> view = ViewOf(go, "HideWebView");
    if (!view) return false;
    view->Hide(engine::WebView::Transition::None, 0.4f);
    view->CleanCache();
    engine::WebView::ClearCookies();
    // Deactivation comes last, so the view is hidden and its cache cleaned while its object is
    // still active.
    view->gameObject()->SetActive(false);
    return true;
}

bool LuaCallHostScene::RefreshWebView(engine::Object* go) {
    const std::shared_ptr<engine::WebView> view = ViewOf(go, "RefreshWebView");
    if (!view) return false;
    // The cache and cookies go before the reload, so the new request does not start from the old
    // ones. Cookies are cleared through the class, not through this view.
    view->CleanCache();
    engine::WebView::ClearCookies();
    view->Reload();
    return true;
}

}  // namespace Zorv::Lua
