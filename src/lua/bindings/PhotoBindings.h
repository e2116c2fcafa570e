#pragma once
// What scripts reach of the photo helper: NativePhotoHelper.PickPhoto(callback, maxpix, square),
// TakePhoto(callback, maxpix, square), CropPhoto(path, maxpix, callback) and ShowPhoto(path).
// The callback gets the picture's path ("" when it was unreadable) on a later frame's answer, on
// the main thread; an error inside it is logged and goes no further.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterPhotoApi(luabind::Environment& env);
// Adds RegisterPhotoApi to LuaManager's environment setups; later calls do nothing.
void InstallPhotoBindings();

}  // namespace Zorv::Lua
