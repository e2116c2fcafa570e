#pragma once
// The demo's chat line: the input file taps the link of the chat line in the main window, whose
// script logs "opened the chat link <link>"; the summary names the link that was opened.
#include <string>
#include <vector>

// "  chat link:      opened zorv.demo/morning-light" (or that none was).
void PrintDemoChatLink(const std::vector<std::string>& said);
// Why the chat step failed; empty when a link was opened.
std::vector<std::string> DemoChatLinkProblems(const std::vector<std::string>& said);
