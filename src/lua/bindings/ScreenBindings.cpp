/*
 * Lets scripts drive the pointer and save pictures of the screen. The pointer functions check
 * their coordinates in Point and pass them to the shared PointerInput; SaveScreenshot resolves the
 * path, renders a frame and writes it as a PNG. Bad arguments are thrown as script errors, while a
 * failed write is logged and returned as false.
 */
#include "lua/bindings/ScreenBindings.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "log/Debugger.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/engine/input/PointerInput.h"
#include "platform/engine/render/ScreenRenderer.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

// The pointer's class as scripts see it; its functions are all class-wide.
class ScriptInput {};

// The binding names the function in the script error.
engine::Vector2 Point(double x, double y) {
    // The check is made on the doubles, before narrowing to float, so NaN and infinity never reach
    // the pointer.
    if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("x and y must be finite numbers");
    return {static_cast<float>(x), static_cast<float>(y)};
}

void Press(double x, double y) { engine::PointerInput::Instance().Press(Point(x, y)); }
void Move(double x, double y) { engine::PointerInput::Instance().Move(Point(x, y)); }
void Release(double x, double y) { engine::PointerInput::Instance().Release(Point(x, y)); }
void Tap(double x, double y) {
    // The point is checked once, before the press, so a bad coordinate cannot leave the pointer
    // pressed without a release.
    const engine::Vector2 p = Point(x, y);
    engine::PointerInput::Instance().Press(p);
    engine::PointerInput::Instance().Release(p);
}
bool Pressed() { return engine::PointerInput::Instance().pressed(); }

bool SaveScreenshot(const std::string& path) {
    // The path is resolved first, so a refused path costs no rendering.
    const std::string target = LuaCallHostFunctions::ScriptPath(path);
    const auto saved = engine::SaveFramePng(engine::ScreenRenderer::Render(), target);
    if (!saved) {
        Debugger::LogError("SaveScreenshot: " + saved.message());
        return false;
    }
    return true;
}

}  // namespace

void RegisterScreenApi(luabind::Environment& env) {
    luabind::Class<ScriptInput>(env, "engine.Input")
        .Static("Press", &Press)
        .Static("Move", &Move)
        .Static("Release", &Release)
        .Static("Tap", &Tap)
        .StaticProperty("pressed", &Pressed);
    luabind::Class<LuaCallHostFunctions>(env, "Zorv.Lua.LuaCallHostFunctions").Static("SaveScreenshot", &SaveScreenshot);
}

void InstallScreenBindings() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterScreenApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
