#pragma once
// ClassicStep: one step of a classic-mode chart, filled by the editor scripts. Each of the three
// direction tables has four levels (0 to 3); a level holds nothing until the scripts set it.
// What the codes mean is the scripts' business.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace editors {

class ClassicStep {
public:
    static constexpr int kLevels = 4;
    using Directions = std::array<std::optional<std::vector<int>>, kLevels>;

    int m_StepState = 0;
    int m_Round = 0;
    int m_StepID = 0;
    int m_Beat = 0;
    Directions m_StepDirections;
    Directions m_PapaStepDirections;
    Directions m_CoupleStepDirections;

    // The decimal codes of the level written one after another (1, 0, 3 -> "103"). Throws
    // std::out_of_range for a level outside 0 to 3 and std::logic_error for a level not set.
    std::string GetStepString(int level) const;
    std::string GetPapaStepString(int level) const;

    // Level access for the scripts; the level must lie in 0 to 3 (std::out_of_range).
    static void SetLevel(Directions& table, int level, std::vector<int> codes);
    static std::optional<std::vector<int>> Level(const Directions& table, int level);
};

}  // namespace editors
