#pragma once
// Checks a template or scene document against the component registry before it is packed: every
// component type must be registered, every field must be one its type describes (and can set),
// and every value must have the field's kind. Asset names are taken on trust (they may lie in
// other bundles); object references must name an id of the same tree.
#include <nlohmann/json.hpp>
#include <string>

namespace engine {

// Empty when the document is sound; otherwise what is wrong, naming the object by its path
// ("object 'Stage/Bar': ...").
std::string CheckObjectTreeDocument(const nlohmann::json& doc, bool scene);

}  // namespace engine
