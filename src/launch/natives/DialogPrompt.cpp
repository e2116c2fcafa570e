/*
 * Prints a dialog as text and turns typed lines into a decision, looping until a line is
 * understood or the input ends. Typed answers and button labels go through the same trimming and
 * lowering, so " Yes " matches "yes".
 */
#include "launch/natives/DialogPrompt.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>

namespace natives {
namespace {

std::string Normalised(std::string text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // base() turns the reverse position into the one just after the last non-space character, so
    // only trailing space is erased.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<bool> DialogPrompt::Ask(std::istream& in, std::ostream& out, const std::string& title,
                                      const std::string& message, const std::string& ok, const std::string& cancel) {
    const bool oneButton = cancel.empty();
    out << "\n== " << title << " ==\n" << message << "\n";
    const std::string okLabel = Normalised(ok);
    const std::string cancelLabel = Normalised(cancel);
    for (;;) {
        if (oneButton)
            out << "[Enter] " << ok << ": " << std::flush;
        else
            out << "[y] " << ok << "  [n] " << cancel << ": " << std::flush;
        std::string line;
        // Without this exit, a closed input would make the loop prompt forever.
        if (!std::getline(in, line)) return std::nullopt;
        if (oneButton) return true;
        const std::string answer = Normalised(line);
        // The empty check keeps a blank line from matching a blank OK label.
        if (answer == "y" || answer == "yes" || answer == "ok" || (!okLabel.empty() && answer == okLabel)) return true;
        if (answer == "n" || answer == "no" || answer == cancelLabel) return false;
    }
}

}  // namespace natives
