/*
 * Converts interaction records between JSON text and the structs that hold them, and resolves the
 * weakly held anchor points. Reading goes down through Parse, ReadInfo, ReadVector and ReadInt,
 * which report failure by returning false, and one failure rejects the whole text. Writing mirrors
 * this with Info and Vector under the same member names, so a member added on one side must be
 * added on the other. Members with unknown names are ignored on reading.
 */
#include "editors/InteractiveActionDatas.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/engine/scene/Transform.h"

namespace editors {
namespace {

using json = nlohmann::json;

// True means "read or absent": a missing key leaves out at the value the caller gave it, and false
// is kept for a value of the wrong kind.
bool ReadInt(const json& object, const char* key, int& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number_integer()) return false;
    const auto value = it->get<int64_t>();
    // Checked in 64 bits before narrowing, so 2147483648 is refused instead of wrapping to a
    // negative int. A number written as 2.0 has already failed the integer test.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

bool ReadVector(const json& object, const char* key, engine::Vector3& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_array() || it->size() != 3) return false;
    float v[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!(*it)[i].is_number()) return false;
        v[i] = (*it)[i].get<float>();
        // JSON has no infinity, so this catches a number such as 1e39, which a double holds but a
        // float does not.
        if (!std::isfinite(v[i])) return false;
    }
    // Assigned only after all three numbers have passed, so a bad third element does not leave a
    // half-written vector.
    out = {v[0], v[1], v[2]};
    return true;
}

// May have filled part of out when it returns false; Parse then drops the whole result, so the
// partial record goes no further.
bool ReadInfo(const json& object, const char* key, ActionInfo& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_object()) return false;
    if (const auto clip = it->find("mClip"); clip != it->end()) {
        if (!clip->is_string()) return false;
        out.mClip = clip->get<std::string>();
    }
    return ReadVector(*it, "mPositionBoy", out.mPositionBoy) && ReadVector(*it, "mRotationBoy", out.mRotationBoy) &&
           ReadVector(*it, "mPositionGirl", out.mPositionGirl) && ReadVector(*it, "mRotationGirl", out.mRotationGirl);
}

std::optional<std::vector<InteractiveAction>> Parse(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an array
    // and so fails the next check.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_array() || doc.size() > InteractiveActionDatas::kMaxActions) return std::nullopt;
    std::vector<InteractiveAction> actions;
    for (const json& a : doc) {
        InteractiveAction action;
        if (!a.is_object() || !ReadInt(a, "mType", action.mType)) return std::nullopt;
        if (const auto groups = a.find("mGroups"); groups != a.end()) {
            if (!groups->is_array() || groups->size() > InteractiveActionDatas::kMaxGroups) return std::nullopt;
            // A new action starts with one default group. Clearing it here makes "mGroups": []
            // give no groups, while a missing "mGroups" keeps that one.
            action.mGroups.clear();
            for (const json& g : *groups) {
                ActionGroup group;
                if (!g.is_object() || !ReadInt(g, "mPoint", group.mPoint) || !ReadInt(g, "mPointMask", group.mPointMask) ||
                    !ReadInfo(g, "mInClip", group.mInClip) || !ReadInfo(g, "mStayClip", group.mStayClip) ||
                    !ReadInfo(g, "mOutClip", group.mOutClip)) {
                    return std::nullopt;
                }
                action.mGroups.push_back(std::move(group));
            }
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

json Vector(const engine::Vector3& v) { return json::array({v.x, v.y, v.z}); }

json Info(const ActionInfo& info) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array.
    return {{"mClip", info.mClip},
            {"mPositionBoy", Vector(info.mPositionBoy)},
            {"mRotationBoy", Vector(info.mRotationBoy)},
            {"mPositionGirl", Vector(info.mPositionGirl)},
            {"mRotationGirl", Vector(info.mRotationGirl)}};
}

}  // namespace

bool InteractiveActionDatas::SetActionsText(const std::string& text) {
    // Parsed into a separate list, so mActions is still whole if the text is refused.
    auto actions = Parse(text);
    if (!actions) return false;
    mActions = std::move(*actions);
    return true;
}

// Writes every member, including those at their initial values, so the text does not depend on the
// defaults in the structs.
std::string InteractiveActionDatas::ActionsText() const {
    json out = json::array();
    for (const InteractiveAction& action : mActions) {
        json groups = json::array();
        for (const ActionGroup& g : action.mGroups) {
            groups.push_back({{"mPoint", g.mPoint},
                              {"mPointMask", g.mPointMask},
                              {"mInClip", Info(g.mInClip)},
                              {"mStayClip", Info(g.mStayClip)},
                              {"mOutClip", Info(g.mOutClip)}});
        }
        out.push_back({{"mType", action.mType}, {"mGroups", std::move(groups)}});
    }
    return out.dump();
}

std::vector<std::shared_ptr<engine::Transform>> InteractiveActionDatas::Points() const {
    std::vector<std::shared_ptr<engine::Transform>> points;
    // A dead point keeps its slot as null, so index i here is still index i in mPoints.
    for (const auto& point : mPoints) points.push_back(point.lock());
    return points;
}

}  // namespace editors
