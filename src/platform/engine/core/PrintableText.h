#pragma once
// Untrusted text (a name out of an archive or a list) made fit for one log line: at most maxBytes
// of it, printable ASCII kept, every other byte and the backslash written as "\xhh", and "..."
// when it was cut.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

std::string PrintableText(std::string_view text, size_t maxBytes);

}  // namespace engine
