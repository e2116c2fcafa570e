/*
 * Searches the lines the scripts logged for the opened-link marker; the summary and the check use
 * the same marker, so they agree on whether a link was opened.
 */
#include "app/demo/DemoChatLink.h"

#include <cstdio>

#include "app/DemoVerdict.h"

namespace {

constexpr const char* kOpened = "[demo] opened the chat link ";

}  // namespace

void PrintDemoChatLink(const std::vector<std::string>& said) {
    const std::string link = LastAfter(said, kOpened);
    std::printf("  chat link:      %s\n", link.empty() ? "none opened" : ("opened " + link).c_str());
}

std::vector<std::string> DemoChatLinkProblems(const std::vector<std::string>& said) {
    if (!LastAfter(said, kOpened).empty()) return {};
    return {"the input did not open the chat line's link"};
}
