/*
 * Gives scripts the resource records, the bundle and scene loads, and further forms of the
 * resource loader. Two templates bind the records and their lists, because both record kinds share
 * fields and both lists share a shape. The asset loads turn a script's type name into the
 * engine's, ask the loader, and repack the assets as host arrays, while raw streams are wrapped in
 * ResourceStream. A type name that does not resolve reaches the script as nothing, not as an
 * error. The optional loads answer through a callback and return the downloader.
 */
#include "lua/bindings/ResourceBindings.h"

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/scene/Routine.h"
#include "platform/luabind/Arrays.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"
#include "resources/AssertBundleAsyncLoader.h"
#include "resources/GoogleObbPath.h"
#include "resources/StreamingAssetLoad.h"
#include "resources/NewResourceDataExtension.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceRoutines.h"
#include "resources/SceneLoader.h"
#include "update/OptionalResourceLoader.h"
#include "update/download/Downloader.h"

namespace Zorv::Lua {
namespace {

using luabind::Class;
using ObjectPtr = Base::ResourceLoader::ObjectPtr;

// ---- records ----

// The fields both record forms share, read and written by their list names.
template <class R>
void RecordFields(Class<R>& cls) {
    // R must offer the generated accessors used here, which is how one template serves both record
    // kinds. The type crosses as its plain integer. Reading depends builds a new vector, so a
    // script that wants to change the list has to assign the whole list back.
    cls.template Constructor<>()
        .Property("path", +[](const R& r) { return r.path(); }, +[](R& r, const std::string& v) { r.set_path(v); })
        .Property("type", +[](const R& r) { return static_cast<int>(r.type()); },
                  +[](R& r, int v) { r.set_type(static_cast<Base::ResourceType>(v)); })
        .Property("crc", +[](const R& r) { return r.crc(); }, +[](R& r, uint32_t v) { r.set_crc(v); })
        .Property("size", +[](const R& r) { return r.size(); }, +[](R& r, int32_t v) { r.set_size(v); })
        .Property("reference", +[](const R& r) { return r.reference(); }, +[](R& r, int32_t v) { r.set_reference(v); })
        .Property("suffix", +[](const R& r) { return r.suffix(); }, +[](R& r, const std::string& v) { r.set_suffix(v); })
        .Property("depends", +[](const R& r) { return std::vector<std::string>(r.depends().begin(), r.depends().end()); },
                  +[](R& r, const std::vector<std::string>& v) {
                      // Assignment replaces the list. Without the clear, setting {c} on a record
                      // that holds {a, b} would leave {a, b, c}.
                      r.clear_depends();
                      for (const std::string& d : v) r.add_depends(d);
                  });
}

// A list's records by key (copies), its keys and its size.
template <class L, class R>
void ListFields(Class<L>& cls) {
    // Get hands out a copy, so a record changed by a script reaches the list only when it is
    // passed to Set. Set overwrites the record under an existing key and adds one under a new key.
    cls.template Constructor<>()
        .Method("Get", +[](const L& l, const std::string& key) -> std::optional<R> {
            // A missing key answers with nothing, so scripts can tell it from a record whose
            // fields are all at their defaults.
            const auto it = l.resources().find(key);
            if (it == l.resources().end()) return std::nullopt;
            return it->second;
        })
        .Method("Set", +[](L& l, const std::string& key, const R& r) { (*l.mutable_resources())[key] = r; })
        .Property("Count", +[](const L& l) { return static_cast<int>(l.resources().size()); })
        .Property("Keys", +[](const L& l) {
            // The keys come in the map's own iteration order, which protobuf leaves undefined; a
            // script that needs a stable order has to sort them.
            std::vector<std::string> keys;
            for (const auto& [k, v] : l.resources()) keys.push_back(k);
            return keys;
        });
}

// Copies the pairs into a std::map, so the result is ordered by key and changes to it do not reach
// the message.
std::map<std::string, std::string> SavePaths(const Base::ResourcePaths& p) {
    return {p.savepaths().begin(), p.savepaths().end()};
}

// ---- loads ----

// The engine's name for a script's type name ("" for any type); nothing when it does not resolve,
// which the loads answer with nothing, as the host API's own loads do.
std::optional<std::string> TypeOf(const std::string& typeName) {
    // The empty name skips GetType, which keeps "any type" apart from a name that failed to
    // resolve: the first gives an empty string, the second an empty optional.
    if (typeName.empty()) return std::string();
    return LuaCallHostFunctions::GetType(typeName);
}

// Keeps the order and number of the assets. An empty list becomes an empty array, which differs
// from the nothing that callers return for a failed load.
luabind::ObjectArray ArrayOf(const std::vector<ObjectPtr>& assets) {
    luabind::ObjectArray out;
    for (const ObjectPtr& a : assets) out.items.push_back(luabind::Value::Object(a));
    return out;
}

// Nothing comes back in two cases: the type name did not resolve, and then the loader is not asked
// at all, or the loader itself had no result. The script sees the same answer for both.
std::optional<luabind::ObjectArray> LoadAll(const std::string& path, const std::string& typeName) {
    const std::optional<std::string> type = TypeOf(typeName);
    if (!type) return std::nullopt;
    const auto all = Base::ResourceLoader::LoadAll(path, *type);
    if (!all) return std::nullopt;
    return ArrayOf(*all);
}
// A function pointer carries no default arguments, so the form without a type needs a function of
// its own. The empty name it passes on means any type.
std::optional<luabind::ObjectArray> LoadAll1(const std::string& path) { return LoadAll(path, {}); }

// A raw resource's bytes for a script to read in pieces.
struct ResourceStream {
    // Null once StreamClose has run; StreamRead checks for that before it touches the stream.
    std::unique_ptr<std::istream> in;
};
// Takes over the stream. A load that gave none yields a null pointer instead of a ResourceStream
// with nothing in it, so a script can tell a failed load from a stream that has reached its end.
std::shared_ptr<ResourceStream> StreamOf(std::unique_ptr<std::istream> in) {
    if (!in) return nullptr;
    auto s = std::make_shared<ResourceStream>();
    s->in = std::move(in);
    return s;
}
std::shared_ptr<ResourceStream> LoadUnpackageResStream(const std::string& path) {
    return StreamOf(Base::ResourceLoader::LoadUnpackageResStream(path));
}
// Up to count bytes; an empty array at the end.
luabind::ByteArray StreamRead(ResourceStream& s, int count) {
    // The count is checked before the buffer is sized, so a script's number cannot ask for more
    // than kMaxArrayLength bytes. A bad count throws even when the stream is already closed.
    if (count < 0 || count > LuaCallHostFunctions::kMaxArrayLength) throw std::invalid_argument("Read: bad count");
    luabind::ByteArray out;
    if (!s.in) return out;
    // The array is sized for the full request so that read can write straight into it, then cut to
    // what arrived. With 10 bytes left and a count of 16, it grows to 16, gcount gives 10 and the
    // script gets 10 bytes. The next Read finds the stream ended, gcount is 0 and the array comes
    // back empty.
    out.items.resize(static_cast<size_t>(count));
    s.in->read(reinterpret_cast<char*>(out.items.data()), count);
    out.items.resize(static_cast<size_t>(s.in->gcount()));
    return out;
}
// Destroys the stream at once instead of waiting for Lua to collect the object. A second Close
// does nothing, and a later Read gives an empty array.
void StreamClose(ResourceStream& s) { s.in.reset(); }

using Assets = std::optional<luabind::ObjectArray>;
using Downloader = std::shared_ptr<Base::Downloader>;

// An unresolved type name answers at once with nothing.
Downloader LoadOptionalResAll(const std::string& path, const std::string& typeName, std::function<void(Assets)> callback) {
    // With an unresolved name the callback runs before this function returns, and the returned
    // downloader is null. A script's callback therefore can't count on having the return value
    // yet.
    const std::optional<std::string> type = TypeOf(typeName);
    if (!type) {
        if (callback) callback(std::nullopt);
        return nullptr;
    }
    // The wrapper goes to the loader even when the script gave no callback, so the load is still
    // requested and its answer dropped. A missing result stays nothing, while an empty list
    // arrives as an empty array.
    return Base::OptionalResourceLoader::LoadOptionalResAll(
        path, *type, [callback](std::optional<std::vector<ObjectPtr>> all) {
            if (callback) callback(all ? Assets(ArrayOf(*all)) : std::nullopt);
        });
}
Downloader LoadOptionalUnpackageResStream(const std::string& path,
                                          std::function<void(std::shared_ptr<ResourceStream>)> callback) {
    // The stream's ownership passes from the loader's answer into the ResourceStream the script
    // receives. A null stream reaches the callback as a null pointer, by the rule in StreamOf.
    return Base::OptionalResourceLoader::LoadOptionalUnpackageResStream(
        path, [callback](std::unique_ptr<std::istream> in) {
            if (callback) callback(StreamOf(std::move(in)));
        });
}
Downloader LoadOptionalUnpackageResBuffer(const std::string& path,
                                          std::function<void(std::optional<std::vector<uint8_t>>)> callback) {
    // The callback is handed on unwrapped, because the optional byte vector is already in the form
    // the script side takes.
    return Base::OptionalResourceLoader::LoadOptionalUnpackageResBuffer(path, std::move(callback));
}

// The bundle's load runs on the resource system's routines; the handle says while it does.
engine::RoutineHandle LoadAssetBundleAsync(Base::ResourceManager& m, const std::string& key,
                                           std::shared_ptr<Base::AssertBundleAsyncLoader> loader) {
    // Checked before the routine starts, so a missing loader fails in the script's own call.
    if (!loader) throw std::invalid_argument("LoadAssetBundleAsync: a loader expected");
    return Base::ResourceRoutines::Start(m.LoadAssetBundleAsync(key, std::move(loader)));
}

// Scripts poll these two while the routine runs. Both are bound without a setter, and the bundle
// is returned as a shared pointer, so the caller holds its own reference to it.
std::shared_ptr<engine::AssetBundle> LoaderBundle(const Base::AssertBundleAsyncLoader& l) { return l.assetBundle; }
float LoaderProgress(const Base::AssertBundleAsyncLoader& l) { return l.progress; }

float SceneProgress(Base::SceneAsyncLoader& l) { return l.Progress(); }
bool SceneDone(Base::SceneAsyncLoader& l) { return l.IsDone(); }

}  // namespace

void RegisterResourceApi(luabind::Environment& env) {
    // Kept in a variable because its fields are bound in two steps: RecordFields adds the shared
    // ones, then the four that only this record kind has follow.
    auto fresh = Class<Base::NewResourceData>(env, "Base.NewResourceData");
    RecordFields(fresh);
    fresh.Property("startpos", +[](const Base::NewResourceData& r) { return r.startpos(); },
                   +[](Base::NewResourceData& r, int32_t v) { r.set_startpos(v); })
        .Property("endpos", +[](const Base::NewResourceData& r) { return r.endpos(); },
                  +[](Base::NewResourceData& r, int32_t v) { r.set_endpos(v); })
        .Property("bigfile", +[](const Base::NewResourceData& r) { return r.bigfile(); },
                  +[](Base::NewResourceData& r, bool v) { r.set_bigfile(v); })
        .Property("rootname", +[](const Base::NewResourceData& r) { return r.rootname(); },
                  +[](Base::NewResourceData& r, const std::string& v) { r.set_rootname(v); });
    // This record kind gets the shared fields alone, so scripts find no startpos, endpos, bigfile
    // or rootname on it.
    auto old = Class<Base::ResourceData>(env, "Base.ResourceData");
    RecordFields(old);
    auto freshList = Class<Base::NewResourceDatas>(env, "Base.NewResourceDatas");
    ListFields<Base::NewResourceDatas, Base::NewResourceData>(freshList);
    auto oldList = Class<Base::ResourceDatas>(env, "Base.ResourceDatas");
    ListFields<Base::ResourceDatas, Base::ResourceData>(oldList);
    Class<Base::ResourcePaths>(env, "Base.ResourcePaths").Constructor<>().Property("savepaths", &SavePaths);
    Class<Base::NewResourceDataExtension>(env, "Base.NewResourceDataExtension")
        .Static("IsInstall", &Base::NewResourceDataExtension::IsInstall)
        .Static("IsUnpackage", &Base::NewResourceDataExtension::IsUnpackage)
        .Static("IsOptional", &Base::NewResourceDataExtension::IsOptional)
        .Static("IsOptionalLevel", &Base::NewResourceDataExtension::IsOptionalLevel);
    Class<Base::ResourceDataExtension>(env, "Base.ResourceDataExtension")
        .Static("IsInstall", &Base::ResourceDataExtension::IsInstall)
        .Static("IsUnpackage", &Base::ResourceDataExtension::IsUnpackage)
        .Static("IsOptional", &Base::ResourceDataExtension::IsOptional)
        .Static("IsOptionalLevel", &Base::ResourceDataExtension::IsOptionalLevel);

    // Registered ahead of AssetBundle, which names it as its base.
    Class<engine::Object>(env, "engine.Object");
    Class<engine::AssetBundle>(env, "engine.AssetBundle").Base<engine::Object>();
    Class<Base::AssertBundleAsyncLoader>(env, "Base.AssertBundleAsyncLoader")
        .Constructor<>()
        .Property("assetBundle", &LoaderBundle)
        .Property("progress", &LoaderProgress);
    Class<Base::ResourceManager>(env, "Base.ResourceManager").Method("LoadAssetBundleAsync", &LoadAssetBundleAsync);
    // Progress and IsDone are methods that a script has to call, while Failed, sceneName and
    // additive are read as properties.
    Class<Base::SceneAsyncLoader>(env, "Base.SceneAsyncLoader")
        .Method("Progress", &SceneProgress)
        .Method("IsDone", &SceneDone)
        .Method("Dispose", &Base::SceneAsyncLoader::Dispose)
        .Property("Failed", &Base::SceneAsyncLoader::Failed)
        .Property("sceneName", &Base::SceneAsyncLoader::sceneName)
        .Property("additive", &Base::SceneAsyncLoader::additive);
    Class<Base::SceneLoader>(env, "Base.SceneLoader")
        .Static("LoadSceneAsync", &Base::SceneLoader::LoadSceneAsync)
        .Static("LoadSceneAsyncAdditive", &Base::SceneLoader::LoadSceneAsyncAdditive);

    Class<::GoogleObbPath>(env, "GoogleObbPath")
        .Static("GetExtSDPath", &::GoogleObbPath::GetExtSDPath)
        .Static("GetApkPackName", &::GoogleObbPath::GetApkPackName)
        .Static("GetApkVerCode", &::GoogleObbPath::GetApkVerCode)
        .Static("GetMainObbPath", &::GoogleObbPath::GetMainObbPath)
        .Static("GetAndroidVersion", &::GoogleObbPath::GetAndroidVersion);
    Class<::StreamingAssetLoad>(env, "StreamingAssetLoad").Static("ExistsFile", &::StreamingAssetLoad::ExistsFile);
    Class<ResourceStream>(env, "Base.ResourceStream").Method("Read", &StreamRead).Method("Close", &StreamClose);
    // LoadAll is bound twice under one name, with and without the type name.
    // LoadUnpackageResBuffer goes straight to the loader, while the others pass through the
    // functions above that convert types, assets or streams.
    Class<Base::ResourceLoader>(env, "Base.ResourceLoader")
        .Static("LoadAll", &LoadAll)
        .Static("LoadAll", &LoadAll1)
        .Static("LoadUnpackageResStream", &LoadUnpackageResStream)
        .Static("LoadUnpackageResBuffer", &Base::ResourceLoader::LoadUnpackageResBuffer)
        .Static("LoadOptionalResAll", &LoadOptionalResAll)
        .Static("LoadOptionalUnpackageResStream", &LoadOptionalUnpackageResStream)
        .Static("LoadOptionalUnpackageResBuffer", &LoadOptionalUnpackageResBuffer);
}

// The static's initializer runs once per process, even if two threads arrive together, so the
// setup is not queued twice.
void InstallResourceBindings() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterResourceApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
