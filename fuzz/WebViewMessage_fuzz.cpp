// The addresses a web page navigates to come from the page: a registered scheme's address is cut
// into a message (scheme, path, percent-decoded arguments).
#include <cctype>
#include <cstdint>
#include <string>

#include "platform/engine/web/WebView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    engine::WebViewMessage m;
    if (!engine::WebViewMessage::Parse(url, &m)) return 0;
    // The whole address is kept, and the scheme is its lower-cased start.
    if (m.rawMessage != url || m.scheme.empty() || url.size() <= m.scheme.size() || url[m.scheme.size()] != ':')
        __builtin_trap();
    for (size_t i = 0; i < m.scheme.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) != m.scheme[i]) __builtin_trap();
    return 0;
}
