#pragma once
// A system dialog asked on a text terminal (the device profile's "ask" answer).
#include <iosfwd>
#include <optional>
#include <string>

namespace natives {

class DialogPrompt {
public:
    DialogPrompt() = delete;

    // Shows the dialog on `out` and reads answers from `in` line by line: "y"/"yes"/"ok" or the OK
    // label means OK, "n"/"no" or the cancel label means cancel (any case); other lines ask again.
    // A dialog without a cancel label takes any line as OK. Nothing at the end of the input.
    static std::optional<bool> Ask(std::istream& in, std::ostream& out, const std::string& title,
                                   const std::string& message, const std::string& ok, const std::string& cancel);
};

}  // namespace natives
