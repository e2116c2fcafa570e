/*
 * Searches the roots of the active scene for a log viewer and, depending on the build, connects it
 * to the logging callback or removes it. Without a scene or a viewer, a log callback set earlier
 * stays in place.
 */
#include "launch/LogViewerWiring.h"

#include <memory>
#include <string>

#include "log/Debugger.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/LogViewer.h"

void AttachLogViewer(bool debugBuild) {
    const auto scene = engine::SceneManager::GetActiveScene();
    if (!scene) return;
    std::shared_ptr<engine::LogViewer> viewer;
    for (const auto& root : scene->GetRootGameObjects()) {
        // The assignment is the condition: the first root with a viewer ends the search.
        if ((viewer = root->GetComponentInChildren<engine::LogViewer>(true))) break;
    }
    if (!viewer) return;
    if (!debugBuild) {
        engine::Object::DestroyImmediate(viewer->gameObject());
        return;
    }
    // The viewer may go with its scene; the callback then has nobody to tell.
    Debugger::SetLogCallback([weak = std::weak_ptr<engine::LogViewer>(viewer)](
                                 const std::string& message, const std::string& stackTrace, int type) {
        if (const auto live = weak.lock()) live->Capture(message, stackTrace, type);
    });
}
