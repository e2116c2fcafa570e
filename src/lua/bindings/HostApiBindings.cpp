// The registration of everything scripts reach of the host, in one place. Engine classes first:
// host classes hand out their objects.
#include "lua/bindings/HostApiBindings.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileHelper.h"
#include "base/Timer.h"
#include "base/TimerManager.h"
#include "base/VectorTextHelper.h"
#include "device/ImageHelper.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/engine/core/Application.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Color.h"
#include "platform/engine/scene/Component.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/io/StoredSettings.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/core/Time.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/core/Vector.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "resources/SceneLoader.h"

namespace Zorv::Lua {
namespace {

using luabind::Class;
using H = LuaCallHostFunctions;

// ---- engine classes ----

// Default arguments do not survive a function pointer: one function per argument count.
namespace stored {
// Looks the singleton up on each call, so the wrappers below hold no pointer of their own.
engine::StoredSettings& S() { return engine::StoredSettings::Instance(); }
int GetInt(const std::string& key) { return S().GetInt(key); }
// The 2 in the C++ name keeps the two forms apart, so &stored::GetInt2 needs no cast to pick an
// overload. Scripts see one name for both: GetInt("k") lands in GetInt, GetInt("k", 5) lands here
// with def = 5.
int GetInt2(const std::string& key, int def) { return S().GetInt(key, def); }
float GetFloat(const std::string& key) { return S().GetFloat(key); }
float GetFloat2(const std::string& key, float def) { return S().GetFloat(key, def); }
std::string GetString(const std::string& key) { return S().GetString(key); }
std::string GetString2(const std::string& key, const std::string& def) { return S().GetString(key, def); }
void SetInt(const std::string& key, int v) { S().SetInt(key, v); }
void SetFloat(const std::string& key, float v) { S().SetFloat(key, v); }
void SetString(const std::string& key, const std::string& v) { S().SetString(key, v); }
bool HasKey(const std::string& key) { return S().HasKey(key); }
void DeleteKey(const std::string& key) { S().DeleteKey(key); }
void DeleteAll() { S().DeleteAll(); }
// The bool goes back to the script unchanged, while the setters above return nothing; a script
// that cares whether the save worked has to look at this result.
bool Save() { return S().Save(); }
}  // namespace stored

// Cast to a plain int so scripts can compare it with the numbers of the NetworkReachability table
// in RegisterEngine. Those are written out by hand as 0, 1 and 2, so a change to the engine's enum
// has to be carried over there.
int Reachability() { return static_cast<int>(engine::Application::internetReachability()); }

// A template, scene object, component or material copied (objects as roots of the active scene
// or under parent); nil for what cannot be copied.
std::shared_ptr<engine::Object> Instantiate(const std::shared_ptr<engine::Object>& original) {
    // The engine:: prefix is needed: the bare name would find this wrapper as well as the engine's
    // function.
    return engine::Instantiate(original);
}
std::shared_ptr<engine::Object> InstantiateUnder(const std::shared_ptr<engine::Object>& original,
                                                 const std::shared_ptr<engine::Transform>& parent) {
    // Has its own C++ name so that its address is unambiguous; RegisterEngine binds it as a second
    // "Instantiate", the one with a parent.
    return engine::Instantiate(original, parent);
}

// Bases are declared before the classes that name them in Base: Object first, then Component, then
// Behaviour and Transform. Keep that order when adding a class. A member pointer to an overloaded
// function is cast to the exact signature wanted, since the compiler cannot choose one from a bare
// name.
void RegisterEngine(luabind::Environment& env) {
    // The vector types offer two constructors, one without arguments and one taking every
    // component. There is no form in between, so engine.Vector3(1, 2) matches neither of
    // Vector3's.
    Class<engine::Vector2>(env, "engine.Vector2")
        .Constructor<>()
        .Constructor<float, float>()
        .Property("x", &engine::Vector2::x)
        .Property("y", &engine::Vector2::y);
    Class<engine::Vector3>(env, "engine.Vector3")
        .Constructor<>()
        .Constructor<float, float, float>()
        .Property("x", &engine::Vector3::x)
        .Property("y", &engine::Vector3::y)
        .Property("z", &engine::Vector3::z);
    Class<engine::Vector4>(env, "engine.Vector4")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Property("x", &engine::Vector4::x)
        .Property("y", &engine::Vector4::y)
        .Property("z", &engine::Vector4::z)
        .Property("w", &engine::Vector4::w);
    // Alpha has no default here: a script gives all four numbers or none, and engine.Color(1, 0,
    // 0) fits no constructor.
    Class<engine::Color>(env, "engine.Color")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Property("r", &engine::Color::r)
        .Property("g", &engine::Color::g)
        .Property("b", &engine::Color::b)
        .Property("a", &engine::Color::a);

    // Instantiate is bound twice and the argument count picks the form: one argument copies the
    // original, two also pass a parent. Destroy is cast to the overload that takes only the
    // object, so the engine's other forms are not offered to scripts.
    Class<engine::Object>(env, "engine.Object")
        .Property("name", &engine::Object::name, &engine::Object::SetName)
        .Method("GetInstanceID", &engine::Object::GetInstanceID)
        .Static("Instantiate", &Instantiate)
        .Static("Instantiate", &InstantiateUnder)
        .Static("Destroy", static_cast<void (*)(engine::Object*)>(&engine::Object::Destroy));
    // Both properties are given a single accessor, unlike name on engine.Object, which also gets
    // SetName.
    Class<engine::TextAsset>(env, "engine.TextAsset")
        .Base<engine::Object>()
        .Property("text", &engine::TextAsset::text)
        .Property("bytes", &engine::TextAsset::bytes);
    Class<engine::Texture2D>(env, "engine.Texture2D")
        .Base<engine::Object>()
        .Property("width", &engine::Texture2D::width)
        .Property("height", &engine::Texture2D::height);

    using Lookup = engine::ComponentLookup<engine::Component>;
    using ObjectLookup = engine::ComponentLookup<engine::SceneObject>;
    using ComponentPtr = std::shared_ptr<engine::Component>;
    // GetComponent comes from the ComponentLookup<Component> base, so the member pointer has that
    // class's type and the cast must name Lookup, not engine::Component. The cast selects the
    // const overload that takes a type name as text, the form a script can call; a C++ template
    // form has no address until its type is known.
    Class<engine::Component>(env, "engine.Component")
        .Base<engine::Object>()
        .Property("gameObject", &engine::Component::gameObject)
        .Property("transform", &engine::Component::transform)
        .Method("GetComponent", static_cast<ComponentPtr (Lookup::*)(std::string_view) const>(&Lookup::GetComponent));
    Class<engine::Behaviour>(env, "engine.Behaviour")
        .Base<engine::Component>()
        .Property("enabled", &engine::Behaviour::enabled, &engine::Behaviour::SetEnabled);
    // Active state is read through activeSelf and activeInHierarchy but changed only through
    // SetActive, as neither property has a setter; layer has both. AddComponent is cast as a
    // non-const member of SceneObject itself, while GetComponent is a const member of the
    // ObjectLookup base, which is why the two casts name different classes.
    Class<engine::SceneObject>(env, "engine.SceneObject")
        .Base<engine::Object>()
        .Static("Create", &engine::SceneObject::Create)
        .Static("Find", &engine::SceneObject::Find)
        .Static("DontDestroyOnLoad", &engine::SceneObject::DontDestroyOnLoad)
        .Property("transform", &engine::SceneObject::transform)
        .Property("activeSelf", &engine::SceneObject::activeSelf)
        .Property("activeInHierarchy", &engine::SceneObject::activeInHierarchy)
        .Property("layer", &engine::SceneObject::layer, &engine::SceneObject::SetLayer)
        .Method("SetActive", &engine::SceneObject::SetActive)
        .Method("AddComponent", static_cast<ComponentPtr (engine::SceneObject::*)(std::string_view)>(
                                    &engine::SceneObject::AddComponent))
        .Method("GetComponent",
                static_cast<ComponentPtr (ObjectLookup::*)(std::string_view) const>(&ObjectLookup::GetComponent))
        .Method("SendMessage", &engine::SceneObject::SendMessage);
    // Position, scale and angles can be assigned as properties. The parent property is bound
    // without a setter, so a script moves an object in the tree with SetParent; sibling order
    // likewise changes through the Set...Sibling methods.
    Class<engine::Transform>(env, "engine.Transform")
        .Base<engine::Component>()
        .Property("position", &engine::Transform::position, &engine::Transform::SetPosition)
        .Property("localPosition", &engine::Transform::localPosition, &engine::Transform::SetLocalPosition)
        .Property("localScale", &engine::Transform::localScale, &engine::Transform::SetLocalScale)
        .Property("eulerAngles", &engine::Transform::eulerAngles, &engine::Transform::SetEulerAngles)
        .Property("localEulerAngles", &engine::Transform::localEulerAngles, &engine::Transform::SetLocalEulerAngles)
        .Property("parent", &engine::Transform::parent)
        .Property("childCount", &engine::Transform::childCount)
        .Method("SetParent", &engine::Transform::SetParent)
        .Method("GetChild", &engine::Transform::GetChild)
        .Method("Find", &engine::Transform::Find)
        .Method("GetSiblingIndex", &engine::Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &engine::Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &engine::Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &engine::Transform::SetAsLastSibling);

    // Everything is a static property and no constructor is bound, so scripts read
    // engine.Time.deltaTime without an instance. Of these only fixedDeltaTime and timeScale are
    // given a setter, and assigning either changes the engine-wide value rather than one script's
    // view of it.
    Class<engine::Time>(env, "engine.Time")
        .StaticProperty("time", &engine::Time::time)
        .StaticProperty("unscaledTime", &engine::Time::unscaledTime)
        .StaticProperty("deltaTime", &engine::Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &engine::Time::unscaledDeltaTime)
        .StaticProperty("fixedDeltaTime", &engine::Time::fixedDeltaTime, &engine::Time::SetFixedDeltaTime)
        .StaticProperty("timeScale", &engine::Time::timeScale, &engine::Time::SetTimeScale)
        .StaticProperty("frameCount", &engine::Time::frameCount)
        .StaticProperty("realtimeSinceStartup", &engine::Time::realtimeSinceStartup);

    // Each getter name is bound twice, to the wrapper without a default and to the one with it.
    // The setters, which have no optional argument, are bound once.
    Class<engine::StoredSettings>(env, "engine.StoredSettings")
        .Static("GetInt", &stored::GetInt)
        .Static("GetInt", &stored::GetInt2)
        .Static("GetFloat", &stored::GetFloat)
        .Static("GetFloat", &stored::GetFloat2)
        .Static("GetString", &stored::GetString)
        .Static("GetString", &stored::GetString2)
        .Static("SetInt", &stored::SetInt)
        .Static("SetFloat", &stored::SetFloat)
        .Static("SetString", &stored::SetString)
        .Static("HasKey", &stored::HasKey)
        .Static("DeleteKey", &stored::DeleteKey)
        .Static("DeleteAll", &stored::DeleteAll)
        .Static("Save", &stored::Save);

    // The properties have no setters. internetReachability goes through the Reachability wrapper
    // so that it yields a number: a result of 2 equals
    // NetworkReachability.ReachableViaLocalAreaNetwork from the table at the end.
    Class<engine::Application>(env, "engine.Application")
        .StaticProperty("isEditor", &engine::Application::isEditor)
        .StaticProperty("persistentDataPath", &engine::Application::persistentDataPath)
        .StaticProperty("identifier", &engine::Application::identifier)
        .StaticProperty("version", &engine::Application::version)
        .StaticProperty("versionCode", &engine::Application::versionCode)
        .StaticProperty("platform", &engine::Application::platform)
        .StaticProperty("systemLanguage", &engine::Application::systemLanguage)
        .StaticProperty("internetReachability", &Reachability)
        .Static("OpenURL", &engine::Application::OpenURL)
        .Enum("NetworkReachability", {{"NotReachable", 0},
                                      {"ReachableViaCarrierDataNetwork", 1},
                                      {"ReachableViaLocalAreaNetwork", 2}});
}

// ---- host classes ----

namespace files {
// Each wrapper in this namespace that takes a path sends it through ScriptPath before FileHelper
// sees it, and a new one must do the same. A refused path ends the call there, so the file is not
// touched.
uint32_t GetFileCrc(const std::string& path) { return FileHelper::GetFileCrc(H::ScriptPath(path)); }
std::string GetFileMd5(const std::string& path) { return FileHelper::GetFileMd5(H::ScriptPath(path)); }
int GetFileSize(const std::string& path) { return FileHelper::GetFileSize(H::ScriptPath(path)); }
std::string GetFileBase64(const std::string& path) { return FileHelper::GetFileBase64(H::ScriptPath(path)); }
void CopyFile(const std::string& src, const std::string& dst) {
    // Both paths are resolved as arguments, that is before CopyFile starts, so a refused
    // destination leaves nothing half copied.
    FileHelper::CopyFile(H::ScriptPath(src), H::ScriptPath(dst));
}
void CopyFolder(const std::string& src, const std::string& dst) {
    // Leaves overwrite to FileHelper's own default; CopyFolder3 is the form where the script
    // decides.
    FileHelper::CopyFolder(H::ScriptPath(src), H::ScriptPath(dst));
}
void CopyFolder3(const std::string& src, const std::string& dst, bool overwrite) {
    // Bound under the same script name as the two-argument form: CopyFolder(a, b, false) arrives
    // here with overwrite = false.
    FileHelper::CopyFolder(H::ScriptPath(src), H::ScriptPath(dst), overwrite);
}
// This and the three functions below work on the content handed in, not on a file, so there is no
// path to check. A string_view carries its length, so a Lua string with zero bytes inside is taken
// whole.
uint32_t GetCrc(std::string_view bytes) { return FileHelper::GetCrc(bytes); }
std::string GetMd5(std::string_view bytes) { return FileHelper::GetMd5(bytes); }
std::string GetStringMd5(std::string_view text) { return FileHelper::GetStringMd5(text); }
std::string EncodeBase64(std::string_view bytes) { return FileHelper::EncodeBase64(bytes); }
}  // namespace files

namespace images {
// Both the picture read and the JPEG written lie inside the persistent data folder.
std::vector<uint8_t> AdjustImageMaxSize(const std::string& inpath, luabind::InOut<std::string>& outpath, int maxpix,
                                        bool square) {
    // Resolved into a local first, so a refused source path ends the call before outpath is
    // changed.
    const std::string source = H::ScriptPath(inpath);
    // outpath travels both ways: the script's text comes in, and what stands in value at the end
    // goes back. The resolved path replaces the text before the helper runs, so the helper works
    // on the checked path and not on what the script wrote.
    outpath.value = H::ScriptPath(outpath.value);
    return ImageHelper::AdjustImageMaxSize(source, outpath.value, maxpix, square);
}
std::shared_ptr<engine::Texture2D> GetTexture(const std::string& filepath, bool alpha) {
    return ImageHelper::GetTexture(H::ScriptPath(filepath), alpha);
}
// bg is taken by value because the helper blends into it in place; the blended copy is then
// returned. A script must use the return value, as neither of the pixel lists it passed in is
// altered.
std::vector<engine::Color> AlphaBlend(std::vector<engine::Color> bg, const std::vector<engine::Color>& front) {
    ImageHelper::AlphaBlend(bg, front);
    return bg;
}
}  // namespace images

// Some of these classes are bound straight to the host's functions and some through the wrappers
// above. The wrappers stand where a path must be checked or where a signature does not suit
// scripts, as with AlphaBlend's in-place result.
void RegisterHostClasses(luabind::Environment& env) {
    using Base::ResourceManager;
    // Instance is a property while Language, DataPath and the other statics are functions. A
    // script therefore writes ResourceManager.Instance without parentheses but
    // ResourceManager.Language() with them, and calls the methods on the instance.
    Class<ResourceManager>(env, "Base.ResourceManager")
        .StaticProperty("Instance", &ResourceManager::Instance)
        .Static("Language", &ResourceManager::Language)
        .Static("DataPath", &ResourceManager::DataPath)
        .Static("ResourceUrl", &ResourceManager::ResourceUrl)
        .Static("ResourceUrl2", &ResourceManager::ResourceUrl2)
        .Static("CodeVersion", &ResourceManager::CodeVersion)
        .Static("UnloadUnusedAssets", &ResourceManager::UnloadUnusedAssets)
        .Method("GetResourceKey", &ResourceManager::GetResourceKey)
        .Method("IsFixGameClient", &ResourceManager::IsFixGameClient)
        .Method("ClearLoadedAssetBundles", &ResourceManager::ClearLoadedAssetBundles)
        .Method("RemoveUnusedAssetBundles", &ResourceManager::RemoveUnusedAssetBundles)
        .Method("LoadedAssetBundleCount", &ResourceManager::LoadedAssetBundleCount);

    using Base::ResourceLoader;
    // Load is overloaded, and the cast binds the form with two string_view arguments; no other
    // overload is reachable under this name. LoadAsync needs no cast.
    Class<ResourceLoader>(env, "Base.ResourceLoader")
        .Static("Load", static_cast<ResourceLoader::ObjectPtr (*)(std::string_view, std::string_view)>(
                            &ResourceLoader::Load))
        .Static("LoadAsync", &ResourceLoader::LoadAsync)
        .Static("IsAsyncLoading", &ResourceLoader::IsAsyncLoading);

    // The synchronous loads: the engine builds the scene at the start of the next frame.
    using Base::SceneLoader;
    // Script code that follows LoadScene in the same frame still runs before the new scene is
    // built, so its objects have to be looked up in a later frame.
    Class<SceneLoader>(env, "Base.SceneLoader")
        .Static("LoadScene", &SceneLoader::LoadScene)
        .Static("LoadSceneAdditive", &SceneLoader::LoadSceneAdditive)
        .Static("SceneKey", &SceneLoader::SceneKey);

    using Base::Timer;
    using Base::TimerManager;
    using TimerPtr = std::shared_ptr<Timer>;
    using Callback = std::function<void()>;
    // Bound without constructor, properties or methods: to a script a timer is an opaque handle.
    // It still has to be registered, because the Add functions of TimerManager return it.
    Class<Timer>(env, "Base.Timer");
    // The casts pick the overloads whose callback takes no arguments. They also fix the number
    // types: AddDelayTimer and AddRepeatTimer take floats, the two AddFarme functions take ints.
    // The quoted names are what scripts call, so changing their spelling here breaks the scripts
    // that use them.
    Class<TimerManager>(env, "Base.TimerManager")
        .StaticProperty("Instance", &TimerManager::Instance)
        .Method("AddDelayTimer", static_cast<TimerPtr (TimerManager::*)(float, Callback)>(&TimerManager::AddDelayTimer))
        .Method("AddRepeatTimer",
                static_cast<TimerPtr (TimerManager::*)(float, float, Callback)>(&TimerManager::AddRepeatTimer))
        .Method("AddFarmeTimer", static_cast<TimerPtr (TimerManager::*)(int, Callback)>(&TimerManager::AddFarmeTimer))
        .Method("AddFarmeRepeatTimer",
                static_cast<TimerPtr (TimerManager::*)(int, int, Callback)>(&TimerManager::AddFarmeRepeatTimer))
        .Method("RemoveTimer", &TimerManager::RemoveTimer);

    // These entries point at the files:: wrappers and not at FileHelper itself. Binding
    // &FileHelper::CopyFile directly would compile just as well but would let a script's path
    // through without ScriptPath.
    Class<FileHelper>(env, "FileHelper")
        .Static("GetFileCrc", &files::GetFileCrc)
        .Static("GetFileMd5", &files::GetFileMd5)
        .Static("GetFileSize", &files::GetFileSize)
        .Static("GetFileBase64", &files::GetFileBase64)
        .Static("CopyFile", &files::CopyFile)
        .Static("CopyFolder", &files::CopyFolder)
        .Static("CopyFolder", &files::CopyFolder3)
        .Static("GetCrc", &files::GetCrc)
        .Static("GetMd5", &files::GetMd5)
        .Static("GetStringMd5", &files::GetStringMd5)
        .Static("EncodeBase64", &files::EncodeBase64);

    // Bound straight to the helper: these only turn values into text and back, so there is no path
    // to check and no wrapper is needed.
    Class<VectorTextHelper>(env, "VectorTextHelper")
        .Static("Vector2ToString", &VectorTextHelper::Vector2ToString)
        .Static("Vector3ToString", &VectorTextHelper::Vector3ToString)
        .Static("Vector4ToString", &VectorTextHelper::Vector4ToString)
        .Static("ParseVector2", &VectorTextHelper::ParseVector2)
        .Static("ParseVector3", &VectorTextHelper::ParseVector3)
        .Static("ParseVector4", &VectorTextHelper::ParseVector4)
        .Static("FloatToString", &VectorTextHelper::FloatToString);

    // AdjustImageMaxSize and GetTexture go through images:: for the path check, AlphaBlend for its
    // returned copy; the remaining two are bound directly.
    Class<ImageHelper>(env, "ImageHelper")
        .Static("AdjustImageMaxSize", &images::AdjustImageMaxSize)
        .Static("GetTexture", &images::GetTexture)
        .Static("GetResizePixels", &ImageHelper::GetResizePixels)
        .Static("AlphaBlend", &images::AlphaBlend)
        .Static("GetQRCodeImg", &ImageHelper::GetQRCodeImg);
}

// The script line at the end indexes Zorv.Lua.LuaCallHostFunctions, so it has to stay after the
// class registration that creates that table. It uses rawset to store the key directly, without
// going through a __newindex handler of the table.
void RegisterHostFunctions(luabind::Environment& env) {
    // ScriptPath is left out of this list: it serves the C++ wrappers above and is not something
    // scripts call. A new host function becomes visible to scripts only once it has its own line
    // here.
    Class<LuaCallHostFunctions>(env, "Zorv.Lua.LuaCallHostFunctions")
        .Static("LoadResourceAtPath", &H::LoadResourceAtPath)
        .Static("LoadResource", &H::LoadResource)
        .Static("LoadResourceAsync", &H::LoadResourceAsync)
        .Static("LoadOptionalResourceAsync", &H::LoadOptionalResourceAsync)
        .Static("LoadOptionalResource", &H::LoadOptionalResource)
        .Static("DownloadOptionalResource", &H::DownloadOptionalResource)
        .Static("LoadConfigBinFile", &H::LoadConfigBinFile)
        .Static("LoadConfigFile", &H::LoadConfigFile)
        .Static("LoadLanguageConfigFile", &H::LoadLanguageConfigFile)
        .Static("LoadPbFile", &H::LoadPbFile)
        .Static("LoadServerConfigFile", &H::LoadServerConfigFile)
        .Static("SaveServerConfigFile", &H::SaveServerConfigFile)
        .Static("CheckFileCRC", &H::CheckFileCRC)
        .Static("AddMachineInfo", &H::AddMachineInfo)
        .Static("SendMsg", &H::SendMsg)
        .Static("SetRc4Key", &H::SetRc4Key)
        .Static("IsResourceClient", &H::IsResourceClient)
        .Static("IsEngineEditor", &H::IsEngineEditor)
        .Static("IsWindowsBuild", &H::IsWindowsBuild)
        .Static("IsAndroidBuild", &H::IsAndroidBuild)
        .Static("IsIphoneBuild", &H::IsIphoneBuild)
        .Static("IsSelectServer", &H::IsSelectServer)
        .Static("IsMiniBuild", &H::IsMiniBuild)
        .Static("NewByteArray", &H::NewByteArray)
        .Static("NewIntArray", &H::NewIntArray)
        .Static("TryGetValue", &H::TryGetValue)
        .Static("FixString", &H::FixString)
        .Static("StringFind", &H::StringFind)
        .Static("StringSub", &H::StringSub)
        .Static("OpenFilePanel", &H::OpenFilePanel)
        .Static("OpenFilePanelWithFilters", &H::OpenFilePanelWithFilters);
    // The destroyed test lives in the binding (it sees the object's box); the environment's own
    // CsObjIsNull is taken before any script can replace that global.
    env.DoString("rawset(Zorv.Lua.LuaCallHostFunctions, 'CsObjIsNull', CsObjIsNull)", "host api");
}

}  // namespace

// Fills one environment and keeps no state of its own, so it can run again for another
// environment. RegisterEngine comes first because later classes use its types, for instance
// Texture2D as the result of ImageHelper.GetTexture.
void RegisterHostApi(luabind::Environment& env) {
    RegisterEngine(env);
    RegisterHostClasses(env);
    RegisterHostFunctions(env);
}

void InstallHostApi() {
    // The static's initialiser runs once, so a second call does not queue RegisterHostApi again
    // and each environment is filled by a single pass.
    static const bool installed = [] {
        // Only the function's address is handed over here; no class is bound until LuaManager runs
        // the setup with an environment.
        LuaManager::Instance().AddEnvironmentSetup(&RegisterHostApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
