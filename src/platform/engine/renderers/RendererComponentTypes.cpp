/*
 * Describes the renderer-side component types to the component registry: a name for each type and
 * the fields by which its data is read and written. Apart from two lists, the fields are bound
 * straight to data members. A profile's settings and a collection's materials go through a pair of
 * functions instead, one turning the list into records and one turning records back. The latter
 * build the new list aside and hand it over whole, so a refused record leaves the component as it
 * was.
 */
#include "platform/engine/renderers/RendererComponentTypes.h"

#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/renderers/ParticleSystem.h"
#include "platform/engine/renderers/PostProcessProfile.h"
#include "platform/engine/renderers/ShaderCollection.h"
#include "platform/engine/renderers/SpriteRenderer.h"

namespace engine {
namespace {

using Field = ComponentRegistry::Field;
using Member = ComponentRegistry::RecordMember;

// Calls visit(name, member) for "enabled" and each member of the settings' own type: the one list
// that both directions of the record conversion use.
template <class Visit>
void EachMember(PostProcessEffectSettings& s, Visit&& visit) {
    // A name here is the key in the record and has to be the one declared for the "settings" field
    // below. Settings that are neither Bloom nor Vignette carry only "enabled" through the
    // conversion, so a new settings type needs a branch of its own.
    visit("enabled", s.enabled);
    if (auto* bloom = dynamic_cast<Bloom*>(&s)) {
        visit("intensity", bloom->intensity);
        visit("threshold", bloom->threshold);
        visit("softKnee", bloom->softKnee);
        visit("diffusion", bloom->diffusion);
        visit("color", bloom->color);
    } else if (auto* vignette = dynamic_cast<Vignette*>(&s)) {
        visit("intensity", vignette->intensity);
        visit("smoothness", vignette->smoothness);
        visit("roundness", vignette->roundness);
        visit("center", vignette->center);
        visit("color", vignette->color);
    }
}

// A profile's settings as records: {type, enabled, and the members of that type}.
FieldRecords SettingsRecords(const PostProcessProfile& profile) {
    FieldRecords out;
    for (const auto& s : profile.settings()) {
        FieldRecord r;
        // Stored as a std::string because SetSettingsRecords asks for exactly that kind; without
        // the type name it could not tell which settings to make.
        r.members.emplace_back("type", FieldValue(std::string(s->typeName())));
        // Read only: the visitor copies each member out.
        EachMember(*s, [&](const char* name, const auto& member) { r.members.emplace_back(name, FieldValue(member)); });
        out.push_back(std::move(r));
    }
    return out;
}

// Unknown types refuse the whole list (nothing changes), as does a type given twice; a member of
// the wrong kind keeps its default.
bool SetSettingsRecords(PostProcessProfile& profile, const FieldRecords& records) {
    std::vector<std::shared_ptr<PostProcessEffectSettings>> made;
    for (const FieldRecord& r : records) {
        const FieldValue* type = r.Find("type");
        const std::string* typeName = type ? std::get_if<std::string>(type) : nullptr;
        const auto s = PostProcessProfile::MakeSettings(typeName ? *typeName : std::string());
        if (!s) return false;
        EachMember(*s, [&](const char* name, auto& member) {
            using V = std::remove_reference_t<decltype(member)>;
            // The kind must match exactly, with no conversion: an int given for a float member is
            // passed over. Only names the made type visits are looked up, so a Vignette record
            // with intensity 0.4 and threshold 2 sets the intensity and ignores the threshold.
            if (const FieldValue* v = r.Find(name))
                if (const V* value = std::get_if<V>(v)) member = *value;
        });
        made.push_back(s);
    }
    return profile.SetSettings(std::move(made));
}

// The collection's materials as records {asset: material}.
FieldRecords MaterialRecords(const ShaderCollection& c) {
    FieldRecords out;
    // Widened to Object because SetMaterialRecords looks for that pointer type in the record and
    // narrows it again itself.
    for (const auto& m : c.materials) out.push_back({{{"asset", FieldValue(std::shared_ptr<Object>(m))}}});
    return out;
}

// All or nothing: a missing asset, a value of another kind, a null pointer or an object that is
// not a Material refuses the list. Given a material, a sprite and a material, it returns false at
// the second record and c.materials is untouched. An empty list is accepted and clears the
// collection; duplicates are kept.
bool SetMaterialRecords(ShaderCollection& c, const FieldRecords& records) {
    std::vector<std::shared_ptr<Material>> materials;
    for (const FieldRecord& r : records) {
        const FieldValue* v = r.Find("asset");
        const auto* object = v ? std::get_if<std::shared_ptr<Object>>(v) : nullptr;
        auto material = object ? std::dynamic_pointer_cast<Material>(*object) : nullptr;
        if (!material) return false;
        materials.push_back(std::move(material));
    }
    c.materials = std::move(materials);
    return true;
}

}  // namespace

// Calls `add` once per type and does not keep it. The types that name "Renderer" as a second
// argument list only what they add to its four fields.
void AddRendererComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    // The "material" field is bound to sharedMaterial itself, so reading it makes no copy as
    // material() would. Writing it leaves instanceOf_ alone, so after a different material is set
    // this way the next material() call copies that one.
    add("Renderer", ComponentRegistry::InfoOf<Renderer>({
                        Field::Member("enabled", &Renderer::enabled),
                        Field::Member("material", &Renderer::sharedMaterial),
                        Field::Member("sortingOrder", &Renderer::sortingOrder),
                        Field::Member("sortingLayerName", &Renderer::sortingLayerName),
                    }));
    // The 0 and 2 of drawMode are the first and last DrawMode values, Simple and Tiled; a mode
    // added after Tiled needs the upper number raised.
    add("SpriteRenderer", ComponentRegistry::InfoOf<SpriteRenderer>(
                              {
                                  Field::Member("sprite", &SpriteRenderer::sprite),
                                  Field::Member("color", &SpriteRenderer::color),
                                  Field::Member("flipX", &SpriteRenderer::flipX),
                                  Field::Member("flipY", &SpriteRenderer::flipY),
                                  Field::Enum("drawMode", &SpriteRenderer::drawMode, 0, 2),
                                  Field::Member("size", &SpriteRenderer::size),
                              },
                              "Renderer"));
    add("ParticleSystem", ComponentRegistry::InfoOf<ParticleSystem>({
                              Field::Member("duration", &ParticleSystem::duration),
                              Field::Member("loop", &ParticleSystem::loop),
                              Field::Member("playOnAwake", &ParticleSystem::playOnAwake),
                              Field::Member("startLifetime", &ParticleSystem::startLifetime),
                              Field::Member("startSpeed", &ParticleSystem::startSpeed),
                              Field::Member("startSize", &ParticleSystem::startSize),
                              Field::Member("startColor", &ParticleSystem::startColor),
                              Field::Member("maxParticles", &ParticleSystem::maxParticles),
                              Field::Member("simulationSpeed", &ParticleSystem::simulationSpeed),
                              Field::Member("emissionEnabled", &ParticleSystem::emissionEnabled),
                              Field::Member("rateOverTime", &ParticleSystem::rateOverTime),
                          }));
    add("ParticleSystemRenderer", ComponentRegistry::InfoOf<ParticleSystemRenderer>({}, "Renderer"));
    add("ShaderCollection",
        ComponentRegistry::InfoOf<ShaderCollection>({Field::Records<ShaderCollection>(
            "materials", "MaterialReference", {Member{"asset", "Material", FieldKind::AssetReference}}, &MaterialRecords,
            &SetMaterialRecords)}));
    // One flat list serves every settings type, so a record fills only part of it: Bloom uses
    // seven of the ten members and Vignette seven, with type, enabled, intensity and color common
    // to both.
    add("PostProcessProfile",
        ComponentRegistry::InfoOf<PostProcessProfile>({
            Field::Records<PostProcessProfile>("settings", "PostProcessEffectSettings",
                                               {
                                                   Member{"type", "string", FieldKind::String},
                                                   Member{"enabled", "bool", FieldKind::Bool},
                                                   Member{"intensity", "float", FieldKind::Float},
                                                   Member{"threshold", "float", FieldKind::Float},
                                                   Member{"softKnee", "float", FieldKind::Float},
                                                   Member{"diffusion", "float", FieldKind::Float},
                                                   Member{"smoothness", "float", FieldKind::Float},
                                                   Member{"roundness", "float", FieldKind::Float},
                                                   Member{"center", "Vector2", FieldKind::Vector2},
                                                   Member{"color", "Color", FieldKind::Color},
                                               },
                                               &SettingsRecords, &SetSettingsRecords),
        }));
}

}  // namespace engine
