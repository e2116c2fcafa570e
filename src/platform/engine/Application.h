#pragma once
// The application as the engine presents it: folders, identity, the quit request.
#include <string>

namespace engine {

class Application {
public:
    // Always false: this engine has no editor.
    static bool isEditor() { return false; }
};

}  // namespace engine
