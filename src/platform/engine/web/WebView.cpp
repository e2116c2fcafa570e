/*
 * Loads pages for a scene object and turns navigations to registered schemes into messages. Load
 * sorts an address by its scheme: a registered one is parsed and handed to messageReceived, http
 * and https start a WebRequest, and the rest fail through pageFailed. A started request is held
 * twice, in the InFlight list and in the view's request_. Its completion callback takes it off the
 * list and calls Finished only if the view still exists and still holds that same request, so
 * dropping request_ is enough to abandon a load.
 */
#include "platform/engine/web/WebView.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/WebRequest.h"

namespace engine {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// RFC 3986: a letter, then letters, digits, "+", "-" or ".".
bool ValidScheme(std::string_view s) {
    // The cast is needed because isalpha is undefined for a negative char, which a byte above 127
    // can be.
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The scheme of an address, lower case; "" when it has none.
std::string SchemeOf(std::string_view url) {
    const size_t colon = url.find(':');
    // A colon alone makes no scheme: "/a:b" gives "" because of the slash, while "localhost:80"
    // gives "localhost", which Load refuses unless it is registered.
    if (colon == std::string_view::npos || !ValidScheme(url.substr(0, colon))) return {};
    return Lower(url.substr(0, colon));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text: in "%41" i + 2 is 2 and the size 3, so 4 * 16 + 1
        // = 65 comes out, while "%4" is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Requests whose view went away or moved on to another page: kept until their transfer ends, so
// that the main thread never waits for a worker to stop. Main thread.
std::vector<std::shared_ptr<WebRequest>>& InFlight() {
    // Allocated once and never freed, so static destruction at exit cannot take the list away from
    // a completion that comes late.
    static auto* requests = new std::vector<std::shared_ptr<WebRequest>>;
    return *requests;
}

std::shared_ptr<WebRequest> TakeInFlight(const WebRequest* request) {
    auto& all = InFlight();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.get() == request; });
    if (it == all.end()) return nullptr;
    std::shared_ptr<WebRequest> taken = std::move(*it);
    all.erase(it);
    return taken;
}

}  // namespace

// Splits first and decodes afterwards, so a "%26" inside a value becomes "&" without ending the
// argument. `out` is written only on success.
bool WebViewMessage::Parse(std::string_view url, WebViewMessage* out) {
    const std::string scheme = SchemeOf(url);
    if (scheme.empty()) return false;
    WebViewMessage m;
    m.rawMessage = std::string(url);
    m.scheme = scheme;
    std::string_view rest = url.substr(url.find(':') + 1);
    if (rest.substr(0, 2) == "//") rest.remove_prefix(2);
    rest = rest.substr(0, rest.find('#'));
    const size_t query = rest.find('?');
    m.path = PercentDecode(rest.substr(0, query));
    if (query != std::string_view::npos) {
        std::string_view args = rest.substr(query + 1);
        while (!args.empty()) {
            const size_t amp = args.find('&');
            const std::string_view pair = args.substr(0, amp);
            if (!pair.empty()) {
                const size_t eq = pair.find('=');
                const std::string key = PercentDecode(pair.substr(0, eq));
                // A repeated key keeps its last value, "a" without "=" gives an empty one, and
                // "x=1=2" gives "1=2" because only the first "=" splits.
                m.args[key] = eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
            }
            if (amp == std::string_view::npos) break;
            args.remove_prefix(amp + 1);
        }
    }
    *out = std::move(m);
    return true;
}

WebView::WebView() = default;

WebView::~WebView() = default;

bool WebView::AddUrlScheme(std::string_view scheme) {
    const std::string s = Lower(scheme);
    // Load looks at the registered schemes before it tests for http and https, so registering
    // either would turn page loads into messages.
    if (!ValidScheme(s) || s == "http" || s == "https") return false;
    schemes_.insert(s);
    return true;
}

void WebView::RemoveUrlScheme(std::string_view scheme) { schemes_.erase(Lower(scheme)); }

bool WebView::HasUrlScheme(std::string_view scheme) const { return schemes_.count(Lower(scheme)) != 0; }

bool WebView::Load(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    if (!scheme.empty() && schemes_.count(scheme) != 0) {
        WebViewMessage message;
        WebViewMessage::Parse(url, &message);
        if (events.messageReceived) events.messageReceived(message);
        return false;
    }
    if (scheme != "http" && scheme != "https") {
        // The address itself is not logged: it may carry the page's arguments.
        Console::LogWarning("WebView: refused an address that is not http or https (scheme '" + scheme + "')");
        if (events.pageFailed) events.pageFailed(url, "only http and https pages are loaded");
        return false;
    }
    Abandon();
    url_ = url;
    auto request = WebRequest::Get(url);
    InFlight().push_back(request);
    request_ = request;
    // The callback holds the view weakly, so a load does not keep it alive, and the request by
    // bare address, which is only compared and never dereferenced; a shared pointer there would
    // make the request own itself.
    std::weak_ptr<Object> self = weak_from_this();
    const WebRequest* raw = request.get();
    request->OnCompleted([self, raw](AsyncOperation&) {
        std::shared_ptr<WebRequest> done = TakeInFlight(raw);
        auto view = std::static_pointer_cast<WebView>(self.lock());
        if (done && view && !view->IsDestroyed() && view->request_ == done) view->Finished(done);
        // Released at the next drain: the request is still running its completion callbacks.
        if (done) MainThreadQueue::Instance().Post([done] {});
    });
    if (events.pageStarted) events.pageStarted(url);
    return true;
}

bool WebView::Reload() {
    if (url_.empty()) return false;
    // Load takes a reference and assigns url_, and a pageStarted handler may start another load;
    // the copy keeps the argument apart from the member.
    const std::string url = url_;
    return Load(url);
}

void WebView::Finished(const std::shared_ptr<WebRequest>& request) {
    // Cleared before the handlers run, so isLoading() is false inside them and a load started by a
    // handler is not wiped afterwards. On failure pageText_ keeps the earlier page's text.
    request_.reset();
    if (!request->error().empty()) {
        status_ = 0;
        if (events.pageFailed) events.pageFailed(url_, request->error());
        return;
    }
    status_ = static_cast<int>(request->responseCode());
    pageText_ = request->text();
    if (events.pageFinished) events.pageFinished(status_, url_);
}

void WebView::Abandon() { request_.reset(); }

void WebView::Show(Transition transition, float duration) {
    showing_ = true;
    transition_ = transition;
    transitionDuration_ = duration;
}

void WebView::Hide(Transition transition, float duration) {
    showing_ = false;
    transition_ = transition;
    transitionDuration_ = duration;
}

void WebView::PressKey(int keyCode) {
    if (events.keyPressed) events.keyPressed(keyCode);
}

void WebView::OnDestroyObject() {
    // With request_ gone, a completion that arrives later no longer matches and reports nothing;
    // clearing the events also releases whatever the handlers captured.
    Abandon();
    events = {};
    Component::OnDestroyObject();
}

}  // namespace engine
