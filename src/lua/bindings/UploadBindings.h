#pragma once
// What scripts reach of uploads: UploadFile.UploadImgFile(usersn, url, imgpath, callback),
// UploadFile.UploadSigleFile(usersn, url, filepath, callback, type) and UploadFile.UpMediaFile(url,
// fields, callback), each giving the UploadFile (nil when nothing was sent), whose progress the
// script reads; the callback receives an UploadFileResult (success, id, url, md5, info; the
// strings nil when the answer had none). Paths are confined to the data folder; fields is an
// array of {name, value} pairs, sent in that order.
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterUploadApi(luabind::Environment& env);
// Adds RegisterUploadApi to LuaManager's environment setups; later calls do nothing.
void InstallUploadBindings();

}  // namespace Zorv::Lua
