#pragma once
// ObjectTreeValidation: the content's object templates (.prefab) and scenes (.scene) checked
// against the component registry before anything is packed, so that a misspelt component or
// field fails the pack instead of being skipped with a warning when the game loads it. The
// registry is first filled with every type the client registers (the engine's, the host object
// and boot, the script-backed components, the editors and the effects).
struct ContentFolder;

class ObjectTreeValidation {
public:
    ObjectTreeValidation() = delete;
    // Throws PackError "Assets/GameResources/<file>: object '<path>': <what is wrong>".
    static void Check(const ContentFolder& content);
};
