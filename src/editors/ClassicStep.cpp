/*
 * Stores direction codes per level and joins them into text; the functions here reach a table
 * through Index, so a bad level throws before the array is touched.
 */
#include "editors/ClassicStep.h"

#include <stdexcept>

namespace editors {
namespace {

size_t Index(int level) {
    if (level < 0 || level >= ClassicStep::kLevels) {
        throw std::out_of_range("ClassicStep: no level " + std::to_string(level) + " (0 to 3)");
    }
    return static_cast<size_t>(level);
}

std::string Codes(const ClassicStep::Directions& table, int level) {
    const auto& codes = table[Index(level)];
    // Only an unset level throws here; one set to an empty list gives an empty string.
    if (!codes) throw std::logic_error("ClassicStep: level " + std::to_string(level) + " has no directions set");
    std::string text;
    // No separator is written, so the codes 1, 12 give "112".
    for (int code : *codes) text += std::to_string(code);
    return text;
}

}  // namespace

std::string ClassicStep::GetStepString(int level) const { return Codes(m_StepDirections, level); }
std::string ClassicStep::GetPapaStepString(int level) const { return Codes(m_PapaStepDirections, level); }

void ClassicStep::SetLevel(Directions& table, int level, std::vector<int> codes) { table[Index(level)] = std::move(codes); }

// Returns a copy, so changing it leaves the table as it was.
std::optional<std::vector<int>> ClassicStep::Level(const Directions& table, int level) { return table[Index(level)]; }

}  // namespace editors
