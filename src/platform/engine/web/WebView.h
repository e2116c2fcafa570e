#pragma once
// WebView: the embedded web page of a scene object, for a headless host. It loads pages over the
// engine's HTTP (HttpTransfer's policy) on a worker thread, so the frame loop never waits, and
// reports to its handler on the main thread:
//   pageStarted / pageFinished   a load began / its answer arrived (with the HTTP status);
//   pageFailed                   a load failed: the server did not answer in time, refused the
//                                connection, or the address is not one the view loads;
//   messageReceived              the page went to an address of a registered URL scheme: the view
//                                does not load it and hands it over as a message instead;
//   keyPressed                   a key went down in the view (4 is the device's back key).
// Only http and https pages are loaded; any other address that is no registered scheme is
// refused through pageFailed. A page navigates through Navigate() (a link followed, a form sent,
// the page's own script); Load() is the host asking for a page; both go the same way.
//
// There is no display: visibility, background, zoom and back-button handling are states that the
// host sets and reads back. Every load is a fresh transfer, so the view keeps no cache but the
// current page's text, and no cookies; CleanCache() forgets the text, ClearCookies() has nothing
// to clear. Destroying the view (or starting another load) abandons the load under way: its
// handler calls never come. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/engine/core/Color.h"
#include "platform/engine/scene/Component.h"

namespace engine {

class WebRequest;

// A navigation to a registered scheme: "zorv://close?reason=done&x=1" gives scheme "zorv", path
// "close" and the arguments {reason: done, x: 1}, percent-decoded; rawMessage is the whole address.
struct WebViewMessage {
    std::string rawMessage;
    std::string scheme;
    std::string path;
    std::map<std::string, std::string> args;

    // False for an address without "scheme:".
    static bool Parse(std::string_view url, WebViewMessage* out);
};

struct WebViewEvents {
    std::function<void(const std::string& url)> pageStarted;
    std::function<void(int status, const std::string& url)> pageFinished;
    std::function<void(const std::string& url, const std::string& error)> pageFailed;
    std::function<void(const WebViewMessage& message)> messageReceived;
    std::function<void(int keyCode)> keyPressed;
};

class WebView : public Component {
public:
    static constexpr int kBackKeyCode = 4;
    enum class Transition { None, Fade, Slide };

    WebView();
    ~WebView() override;

    WebViewEvents events;

    Color backgroundColor = Color::white();
    bool backButtonEnabled = true;
    bool zoomEnabled = true;

    // Schemes are compared without case and kept in lower case; "" and http(s) are refused.
    bool AddUrlScheme(std::string_view scheme);
    void RemoveUrlScheme(std::string_view scheme);
    bool HasUrlScheme(std::string_view scheme) const;
    const std::set<std::string>& urlSchemes() const { return schemes_; }

    // The host asks for a page. False when the address is refused (and pageFailed is told) or
    // went to the message handler instead.
    bool Load(const std::string& url);
    // The page goes to an address; the same as Load.
    bool Navigate(const std::string& url) { return Load(url); }
    // Loads the current page again; false when there is none.
    bool Reload();
    // The address of the page shown or being loaded; "" before the first load.
    const std::string& url() const { return url_; }
    bool isLoading() const { return request_ != nullptr; }
    // The last page's text and status (0 before one arrived).
    const std::string& pageText() const { return pageText_; }
    int status() const { return status_; }

    bool isShowing() const { return showing_; }
    // Shows or hides the view; the transition and its length are kept for the drawing layer.
    void Show(Transition transition = Transition::None, float duration = 0.4f);
    void Hide(Transition transition = Transition::None, float duration = 0.4f);
    Transition lastTransition() const { return transition_; }
    float lastTransitionDuration() const { return transitionDuration_; }

    void CleanCache() { pageText_.clear(); }
    static void ClearCookies() {}

    // A key went down while the view had focus.
    void PressKey(int keyCode);

protected:
    void OnDestroyObject() override;

private:
    void Finished(const std::shared_ptr<WebRequest>& request);
    // Forgets the load under way; its transfer runs out on its own (the view never waits for it).
    void Abandon();

    std::set<std::string> schemes_;
    std::string url_;
    std::string pageText_;
    int status_ = 0;
    std::shared_ptr<WebRequest> request_;
    bool showing_ = false;
    Transition transition_ = Transition::None;
    float transitionDuration_ = 0;
};

}  // namespace engine
