/*
 * Registers Cutscene under its type name through the caller's add function, exposing its timeline
 * and playOnAwake as fields; the playback state is not among them.
 */
#include "platform/engine/timeline/TimelineComponentTypes.h"

#include "platform/engine/timeline/Cutscene.h"

namespace engine {

void AddTimelineComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    using Field = ComponentRegistry::Field;
    add("Cutscene", ComponentRegistry::InfoOf<Cutscene>({
                        Field::Member("timeline", &Cutscene::timeline),
                        Field::Member("playOnAwake", &Cutscene::playOnAwake),
                    }));
}

}  // namespace engine
