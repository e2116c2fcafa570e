#pragma once
// What scripts reach of the resource system beyond the host API's loads: the resource records
// (Base.NewResourceData, Base.ResourceData, their lists, Base.ResourcePaths and the type
// predicates NewResourceDataExtension, ResourceDataExtension), bundle loads spread over frames
// (Base.AssertBundleAsyncLoader, ResourceManager:LoadAssetBundleAsync), scene loads spread over
// frames (Base.SceneLoader.LoadSceneAsync, Base.SceneAsyncLoader), and the loader's remaining
// forms: LoadAll, LoadUnpackageResStream (a Base.ResourceStream), LoadUnpackageResBuffer and the
// optional ones (LoadOptionalResAll, LoadOptionalUnpackageResStream, LoadOptionalUnpackageResBuffer).
// Type names go through LuaCallHostFunctions::GetType; lists of assets are host arrays.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterResourceApi(luabind::Environment& env);
// Adds RegisterResourceApi to LuaManager's environment setups; later calls do nothing.
void InstallResourceBindings();

}  // namespace Zorv::Lua
