#pragma once
// Stored settings: the engine's process-wide, persistent key-value store.
//
// Invariants:
//  - Set* and Delete* change the in-memory table at once; every later read in this process sees
//    the change, saved or not.
//  - Save writes every change since the last Save in one transaction of a fully synchronous
//    SQLite database: once Save returns true the values survive a crash or power loss, and a crash
//    during Save leaves all of that Save's changes or none. Unsaved changes may be lost on a crash.
//  - A key holds one value of one type (int, float or string); setting it with another type
//    replaces it, and reading it as another type gives the caller's default.
//  - The file is kFileName in a folder: Application::persistentDataPath() unless Open chose
//    another, opened on first use. A file that is corrupt or cannot be read is logged, moved aside
//    to kFileName + ".corrupt" and replaced by an empty store. If no file can be used at all the
//    store still works in memory and Save reports false.
//  - Every method is safe from any thread. Nothing is logged while the store's lock is held, so
//    console listeners may use the store.
#include <memory>
#include <string>

namespace engine {

class StoredSettings {
public:
    static constexpr const char* kFileName = "settings.db";

    static StoredSettings& Instance();

    int GetInt(const std::string& key, int defaultValue = 0);
    void SetInt(const std::string& key, int value);
    float GetFloat(const std::string& key, float defaultValue = 0.0f);
    void SetFloat(const std::string& key, float value);
    std::string GetString(const std::string& key, const std::string& defaultValue = std::string());
    void SetString(const std::string& key, const std::string& value);

    bool HasKey(const std::string& key);
    void DeleteKey(const std::string& key);
    void DeleteAll();

    // Makes every change so far durable. False (and logged) when they could not be written; they
    // stay pending and the next Save tries again.
    bool Save();

    // Saves pending changes to the current file, then opens the store in folder (created if
    // missing), as the command line's data folder or a test asks. False when the store there could
    // only be kept in memory.
    bool Open(const std::string& folder);
    // Saves pending changes and closes the file; the next use opens the same folder again.
    void Close();

    // The database file in use, or empty when none is open.
    std::string FilePath();

    StoredSettings(const StoredSettings&) = delete;
    StoredSettings& operator=(const StoredSettings&) = delete;

private:
    StoredSettings();
    ~StoredSettings();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace engine
