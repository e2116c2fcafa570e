#include "platform/engine/io/StoredSettings.h"

// Layout: one table, settings(key, type, value), WITHOUT ROWID. `type` says which of the three
// value kinds the row holds (0 int, 1 float, 2 string); `value` has no column affinity, so SQLite
// keeps what was bound. A float NaN is stored by SQLite as NULL and read back as NaN.
//
// The in-memory table is the truth for reads. `pending` lists keys changed since the last Save
// (a value to write, or nothing to delete it); `clearAll` says DeleteAll ran since then. Save turns
// exactly that into one IMMEDIATE transaction. WAL with synchronous=FULL syncs the log on every
// commit, so a committed Save survives kill -9 and power loss.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/engine/core/Application.h"
#include "platform/engine/core/Console.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

using Value = std::variant<int, float, std::string>;
enum ValueType : int { kInt = 0, kFloat = 1, kString = 2 };

// Messages gathered under the store's lock and written after it is released (declare before the
// lock so it is destroyed after it): a console listener may itself use the store.
class LogBuffer {
public:
    ~LogBuffer() {
        for (auto& [type, text] : items_) {
            if (toConsole_) Console::Write(type, text);
            else std::fprintf(stderr, "%s\n", text.c_str());
        }
    }
    void Error(std::string text) { items_.emplace_back(LogType::Error, std::move(text)); }
    void Warning(std::string text) { items_.emplace_back(LogType::Warning, std::move(text)); }
    // At process exit the console's listeners may already be gone.
    void StderrOnly() { toConsole_ = false; }

private:
    std::vector<std::pair<LogType, std::string>> items_;
    bool toConsole_ = true;
};

enum class OpenResult { Ok, Unusable, Failed };

// Unusable: the file itself is bad (corrupt, not a database, foreign layout, unreadable) and is
// moved aside. Failed: a condition that may pass (busy, I/O error, disk full); the file is kept.
OpenResult Classify(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_INTERRUPT:
            return OpenResult::Failed;
        default:
            return OpenResult::Unusable;
    }
}

// Connections are closed with sqlite3_close_v2: on an error path a statement may still be
// live, and the connection is then freed when that statement is finalized.
bool Exec(sqlite3* db, const char* sql, int& rc) {
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK;
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

bool LoadRow(sqlite3_stmt* row, std::map<std::string, Value, std::less<>>& values) {
    const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    std::string key(keyText ? keyText : "", static_cast<size_t>(sqlite3_column_bytes(row, 0)));
    const int type = sqlite3_column_int(row, 1);
    const int storage = sqlite3_column_type(row, 2);
    if (type == kInt && storage == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_column_int64(row, 2);
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
        values[std::move(key)] = static_cast<int>(v);
    } else if (type == kFloat && (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER || storage == SQLITE_NULL)) {
        values[std::move(key)] = storage == SQLITE_NULL ? std::numeric_limits<float>::quiet_NaN()
                                                        : static_cast<float>(sqlite3_column_double(row, 2));
    } else if (type == kString && storage == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
        values[std::move(key)] = std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(row, 2)));
    } else {
        return false;
    }
    return true;
}

// Opens path and reads every row into values. On failure db is closed and error says why.
OpenResult TryOpen(const std::string& path, sqlite3*& db, std::map<std::string, Value, std::less<>>& values,
                   std::string& error, LogBuffer& logs) {
    values.clear();
    db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](int code) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        sqlite3_close_v2(db);
        db = nullptr;
        values.clear();
        return Classify(code);
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db, 5000);
    // The first statement reads the header: a file that is no database fails here.
    if (!Exec(db, "PRAGMA journal_mode=WAL", rc)) return fail(rc);
    if (!Exec(db, "PRAGMA synchronous=FULL", rc)) return fail(rc);
    {
        Statement check;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check.stmt, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
        rc = sqlite3_step(check.stmt);
        if (rc != SQLITE_ROW) return fail(rc);
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
        if (!verdict || std::string(verdict) != "ok") {
            std::string why = verdict ? verdict : "quick_check gave nothing";
            for (char& c : why)
                if (c == '\n') c = ' ';
            sqlite3_close_v2(db);
            db = nullptr;
            error = "integrity check failed: " + why;
            return OpenResult::Unusable;
        }
    }
    if (!Exec(db,
              "CREATE TABLE IF NOT EXISTS settings("
              "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID",
              rc))
        return fail(rc);
    Statement select;
    rc = sqlite3_prepare_v2(db, "SELECT key, type, value FROM settings", -1, &select.stmt, nullptr);
    if (rc != SQLITE_OK) return fail(rc);  // a table of another layout
    int skipped = 0;
    while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW)
        if (!LoadRow(select.stmt, values)) ++skipped;
    if (rc != SQLITE_DONE) return fail(rc);
    if (skipped > 0)
        logs.Warning("StoredSettings: ignored " + std::to_string(skipped) + " malformed entries in " + path);
    return OpenResult::Ok;
}

// Moves a bad file and its companions aside; true when something was moved, so a retry is useful.
bool MoveAside(const std::string& path, std::string& movedTo) {
    std::error_code ec;
    const std::string aside = path + ".corrupt";
    if (!fs::exists(fs::symlink_status(path, ec))) return false;
    for (const char* suffix : {"-wal", "-journal", "-shm"}) fs::remove(aside + suffix, ec);
    fs::remove_all(aside, ec);
    fs::rename(path, aside, ec);
    if (ec) return false;
    // A leftover log or journal would otherwise be replayed into the new, empty file.
    for (const char* suffix : {"-wal", "-journal"}) {
        if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, aside + suffix, ec);
    }
    fs::remove(path + "-shm", ec);
    movedTo = aside;
    return true;
}

bool BindValue(sqlite3_stmt* stmt, const Value& value) {
    int rc = SQLITE_OK;
    if (const int* i = std::get_if<int>(&value)) {
        rc = sqlite3_bind_int(stmt, 2, kInt);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(stmt, 3, *i);
    } else if (const float* f = std::get_if<float>(&value)) {
        rc = sqlite3_bind_int(stmt, 2, kFloat);
        if (rc == SQLITE_OK) rc = sqlite3_bind_double(stmt, 3, static_cast<double>(*f));
    } else {
        const std::string& s = std::get<std::string>(value);
        rc = sqlite3_bind_int(stmt, 2, kString);
        if (rc == SQLITE_OK) rc = sqlite3_bind_text64(stmt, 3, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    return rc == SQLITE_OK;
}

}  // namespace

struct StoredSettings::State {
    std::mutex lock;
    std::string folder;   // empty: the persistent data folder, resolved on first use
    bool opened = false;  // an open was attempted for folder (db may still be null: memory only)
    sqlite3* db = nullptr;
    std::string filePath;
    std::map<std::string, Value, std::less<>> values;
    std::map<std::string, std::optional<Value>, std::less<>> pending;
    bool clearAll = false;

    void OpenLocked(LogBuffer& logs);
    bool SaveLocked(LogBuffer& logs);
    void CloseLocked(LogBuffer& logs);

    template <typename T>
    T Get(const std::string& key, T defaultValue) {
        auto it = values.find(key);
        if (it == values.end()) return defaultValue;
        const T* v = std::get_if<T>(&it->second);
        return v ? *v : defaultValue;
    }
    void Set(const std::string& key, Value value) {
        pending[key] = value;
        values[key] = std::move(value);
    }
};

void StoredSettings::State::OpenLocked(LogBuffer& logs) {
    opened = true;
    filePath.clear();
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string path = (fs::path(folder) / kFileName).string();
    std::string error;
    OpenResult result = TryOpen(path, db, values, error, logs);
    if (result == OpenResult::Unusable) {
        std::string movedTo;
        if (MoveAside(path, movedTo)) {
            logs.Error("StoredSettings: " + path + " cannot be used (" + error + "); moved aside to " + movedTo +
                       ", starting with empty settings");
            result = TryOpen(path, db, values, error, logs);
        }
    }
    if (result != OpenResult::Ok) {
        logs.Error("StoredSettings: cannot open " + path + " (" + error +
                   "); settings are kept in memory only and will not be saved");
        return;
    }
    filePath = path;
}

bool StoredSettings::State::SaveLocked(LogBuffer& logs) {
    if (!clearAll && pending.empty()) return true;
    if (!db) {
        logs.Error("StoredSettings: settings not saved: no settings file is open");
        return false;
    }
    int rc = SQLITE_OK;
    std::string error;
    auto fail = [&](const char* what) {
        error = std::string(what) + ": " + sqlite3_errmsg(db);
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        logs.Error("StoredSettings: settings not saved to " + filePath + " (" + error + ")");
        return false;
    };
    if (!Exec(db, "BEGIN IMMEDIATE", rc)) return fail("begin");
    if (clearAll && !Exec(db, "DELETE FROM settings", rc)) return fail("clear");
    Statement upsert, remove;
    if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings(key, type, value) VALUES(?1, ?2, ?3)", -1,
                           &upsert.stmt, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "DELETE FROM settings WHERE key = ?1", -1, &remove.stmt, nullptr) != SQLITE_OK)
        return fail("prepare");
    for (const auto& [key, value] : pending) {
        sqlite3_stmt* stmt = value ? upsert.stmt : remove.stmt;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        bool bound = sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
        if (bound && value) bound = BindValue(stmt, *value);
        if (!bound || sqlite3_step(stmt) != SQLITE_DONE) return fail("write");
    }
    if (!Exec(db, "COMMIT", rc)) return fail("commit");
    pending.clear();
    clearAll = false;
    return true;
}

void StoredSettings::State::CloseLocked(LogBuffer& logs) {
    if (!opened) return;
    if (!SaveLocked(logs)) logs.Warning("StoredSettings: unsaved changes dropped on close");
    sqlite3_close_v2(db);
    db = nullptr;
    opened = false;
    filePath.clear();
    values.clear();
    pending.clear();
    clearAll = false;
}

StoredSettings::StoredSettings() : state_(std::make_unique<State>()) {}

StoredSettings::~StoredSettings() {
    LogBuffer logs;
    logs.StderrOnly();
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->CloseLocked(logs);
}

StoredSettings& StoredSettings::Instance() {
    static StoredSettings instance;
    return instance;
}

namespace {

// Locks the store and opens it on first use. The persistent data folder is asked for without the
// lock held: asking may log.
template <typename State>
std::unique_lock<std::mutex> LockOpened(State& s, LogBuffer& logs) {
    std::unique_lock<std::mutex> lock(s.lock);
    if (s.opened) return lock;
    if (s.folder.empty()) {
        lock.unlock();
        std::string folder = Application::persistentDataPath();
        lock.lock();
        if (s.folder.empty()) s.folder = std::move(folder);
    }
    if (!s.opened) s.OpenLocked(logs);
    return lock;
}

}  // namespace

int StoredSettings::GetInt(const std::string& key, int defaultValue) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    return state_->Get<int>(key, defaultValue);
}

void StoredSettings::SetInt(const std::string& key, int value) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    state_->Set(key, value);
}

float StoredSettings::GetFloat(const std::string& key, float defaultValue) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    return state_->Get<float>(key, defaultValue);
}

void StoredSettings::SetFloat(const std::string& key, float value) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    state_->Set(key, value);
}

std::string StoredSettings::GetString(const std::string& key, const std::string& defaultValue) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    return state_->Get<std::string>(key, defaultValue);
}

void StoredSettings::SetString(const std::string& key, const std::string& value) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    state_->Set(key, value);
}

bool StoredSettings::HasKey(const std::string& key) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    return state_->values.count(key) > 0;
}

void StoredSettings::DeleteKey(const std::string& key) {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    state_->values.erase(key);
    state_->pending[key] = std::nullopt;
}

void StoredSettings::DeleteAll() {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    state_->values.clear();
    state_->pending.clear();
    state_->clearAll = true;
}

bool StoredSettings::Save() {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    return state_->SaveLocked(logs);
}

bool StoredSettings::Open(const std::string& folder) {
    std::string target = folder.empty() ? Application::persistentDataPath() : folder;
    LogBuffer logs;
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->CloseLocked(logs);
    state_->folder = std::move(target);
    state_->OpenLocked(logs);
    return state_->db != nullptr;
}

void StoredSettings::Close() {
    LogBuffer logs;
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->CloseLocked(logs);
}

std::string StoredSettings::FilePath() {
    LogBuffer logs;
    auto lock = LockOpened(*state_, logs);
    return state_->filePath;
}

}  // namespace engine
