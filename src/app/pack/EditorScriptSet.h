#pragma once
// EditorScriptSet: a content folder's editor scenes need its editor script set. A scene that holds
// an editor host which starts the editor scripts (editors/EditorComponents.h) is refused unless
// the scripts include the set's main module, so that an editor scene without its scripts fails
// when it is packed rather than when an author opens it.
struct ContentFolder;

class EditorScriptSet {
public:
    EditorScriptSet() = delete;

    // Throws PackError naming the scene and its host when the editor script set is missing.
    static void Check(const ContentFolder& content);
};
