/*
 * Keeps a profile's effect settings in a small list searched by type name. AddSettings and
 * SetSettings are the ways in, and both refuse nulls and repeated types, which the lookups rely
 * on. Callers share the stored objects, so edits to a returned one show in the profile.
 */
#include "platform/engine/renderers/PostProcessProfile.h"

#include <algorithm>

namespace engine {
std::shared_ptr<PostProcessEffectSettings> PostProcessProfile::MakeSettings(std::string_view typeName) {
    if (typeName == Bloom::kTypeName) return std::make_shared<Bloom>();
    if (typeName == Vignette::kTypeName) return std::make_shared<Vignette>();
    return nullptr;
}

PostProcessEffectSettings::PostProcessEffectSettings() = default;
PostProcessEffectSettings::~PostProcessEffectSettings() = default;

PostProcessProfile::PostProcessProfile() = default;
PostProcessProfile::~PostProcessProfile() = default;

std::shared_ptr<PostProcessEffectSettings> PostProcessProfile::GetSetting(std::string_view typeName) const {
    for (const auto& s : settings_)
        if (s->typeName() == typeName) return s;
    return nullptr;
}

std::shared_ptr<PostProcessEffectSettings> PostProcessProfile::AddSettings(std::string_view typeName) {
    // An existing object is returned with its values untouched, not reset to defaults.
    if (auto existing = GetSetting(typeName)) return existing;
    auto made = MakeSettings(typeName);
    if (made) settings_.push_back(made);
    return made;
}

bool PostProcessProfile::RemoveSettings(std::string_view typeName) {
    const auto it = std::find_if(settings_.begin(), settings_.end(),
                                 [&](const auto& s) { return s->typeName() == typeName; });
    // Types are unique in the list, so erasing the first match removes the type entirely.
    if (it == settings_.end()) return false;
    settings_.erase(it);
    return true;
}

bool PostProcessProfile::SetSettings(std::vector<std::shared_ptr<PostProcessEffectSettings>> settings) {
    for (size_t i = 0; i < settings.size(); ++i) {
        // Checked before the name comparison, which dereferences this entry and the earlier,
        // already checked ones.
        if (!settings[i]) return false;
        for (size_t j = 0; j < i; ++j)
            if (settings[j]->typeName() == settings[i]->typeName()) return false;
    }
    // Reached only once the whole list has passed, so a refused list leaves the old settings in
    // place.
    settings_ = std::move(settings);
    return true;
}

}  // namespace engine
