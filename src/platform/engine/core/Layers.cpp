/*
 * Translates between layer names and slot numbers through one table, built on first use.
 * SetLayerName and GetMask both search it with NameToLayer, which is how a name stays limited to
 * one slot.
 */
#include "platform/engine/core/Layers.h"

#include <array>

#include "platform/engine/core/Console.h"

namespace engine {
namespace {

constexpr int kFirstUserLayer = 8;

std::array<std::string, Layers::kCount>& Names() {
    static std::array<std::string, Layers::kCount> names = [] {
        std::array<std::string, Layers::kCount> n;
        n[0] = "Default";
        n[2] = "Ignore Raycast";
        n[5] = "UI";
        n[8] = "Roles";
        n[9] = "RoleEffect";
        return n;
    }();
    return names;
}

}  // namespace

int Layers::NameToLayer(std::string_view name) {
    // Unnamed slots hold empty strings, so without this test an empty name would match slot 1.
    if (name.empty()) return -1;
    const auto& names = Names();
    for (int i = 0; i < kCount; ++i)
        if (names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

std::string Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= kCount) return {};
    return Names()[static_cast<size_t>(layer)];
}

bool Layers::SetLayerName(int layer, std::string_view name) {
    if (layer < kFirstUserLayer || layer >= kCount) {
        Console::LogError("Layers: layer " + std::to_string(layer) + " cannot be named (user layers are 8-31)");
        return false;
    }
    const int taken = NameToLayer(name);
    // Giving a layer its present name again passes. An empty name looks up as -1, so it passes too
    // and clears the slot.
    if (taken >= 0 && taken != layer) {
        Console::LogError("Layers: the name '" + std::string(name) + "' is layer " + std::to_string(taken) + " already");
        return false;
    }
    Names()[static_cast<size_t>(layer)] = std::string(name);
    return true;
}

unsigned Layers::GetMask(std::initializer_list<std::string_view> names) {
    unsigned mask = 0;
    for (std::string_view n : names) {
        const int layer = NameToLayer(n);
        // "UI" and "Roles" give bits 5 and 8: 32 + 256 = 288.
        if (layer >= 0) mask |= 1u << layer;
    }
    return mask;
}

}  // namespace engine
