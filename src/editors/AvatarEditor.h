#pragma once
// AvatarEditor: the host of the avatar editor scene. Everything it does is in the editor scripts
// (class "AvatarEditor"); the host follows the editor host pattern (EditorHost.h) without the
// sound manager, and before the first frame only calls "Start". Main thread only.
#include "editors/EditorHost.h"

namespace editors {

class AvatarEditor : public EditorHost {
public:
    AvatarEditor();
    ~AvatarEditor() override;

    // The live editor; null when none exists.
    static AvatarEditor* Instance() { return instance_; }

protected:
    void OnCreating() override { instance_ = this; }
    void Start() override { ForwardStart(); }

private:
    static inline AvatarEditor* instance_ = nullptr;
};

}  // namespace editors
