/*
 * Names the script class for the host; destruction clears the instance pointer only while it still
 * points to this editor.
 */
#include "editors/AvatarEditor.h"

namespace editors {

AvatarEditor::AvatarEditor() : EditorHost({"AvatarEditor", false, true}) {}

AvatarEditor::~AvatarEditor() {
    if (instance_ == this) instance_ = nullptr;
}

}  // namespace editors
