// The registry on Linux: one SQLite database per scope. Keys are rows addressed by their folded
// (ASCII lower-case) full path, values are rows of (key, folded name) with their type and bytes.
// Every call opens its own connection, so threads and processes never share one; writers take
// the database's write lock up front (BEGIN IMMEDIATE) and wait for each other (busy timeout).
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"

namespace telvane {

namespace {

// Set on each connection: a call that meets another's lock keeps retrying for up to 30 seconds
// before SQLite reports it as busy.
constexpr int kBusyTimeoutMs = 30000;

// ClassesRoot and LocalMachine share one database file; only the root column keeps their rows
// apart.
bool IsMachineRoot(RegistryRoot root) {
  return root != RegistryRoot::CurrentUser;
}

// These numbers are stored in the rows, so changing one would cut existing keys and values off
// from their root. Callers refuse -1.
int RootNumber(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return 0;
    case RegistryRoot::LocalMachine:
      return 1;
    case RegistryRoot::CurrentUser:
      return 2;
  }
  return -1;
}

// Folds A to Z only, whatever the locale; the bytes of UTF-8 characters pass unchanged. Stored
// paths depend on this, so a different folding would no longer find them.
char FoldChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Fold(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = FoldChar(c);
  return out;
}

// The non-empty components of a backslash-separated key path.
std::vector<std::string> SplitKeyPath(const char* subKey) {
  std::vector<std::string> parts;
  if (subKey == nullptr) return parts;
  std::string current;
  for (const char* p = subKey; *p != '\0'; ++p) {
    if (*p == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Folds and joins the first count parts, giving the form in which paths are stored:
// Software\Tool\Setup with count 2 becomes software\tool. The count must not exceed parts.size().
std::string JoinFolded(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) path += '\\';
    path += Fold(parts[i]);
  }
  return path;
}

// One connection, closed when the object goes.
class Connection {
 public:
  // An empty path is refused here because SQLite would open a temporary database for it and report
  // success. A failed open usually still yields a handle, which has to be closed as well.
  Connection(const std::string& path, int flags) {
    if (path.empty()) return;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  ~Connection() {
    if (db_ != nullptr) sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }
  bool Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement, finalized when the object goes.
class Statement {
 public:
  // Preparing also fails when a table does not exist yet, so callers check ok() before binding or
  // stepping.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  // Finalizing null does nothing. Statements must go before their Connection, since sqlite3_close
  // refuses to close while one is left; declaring them after it ensures that order.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the result of Fold can be
  // passed. Indexes start at 1, matching ?1 in the SQL.
  void BindText(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindInt(int index, sqlite3_int64 value) { sqlite3_bind_int64(stmt_, index, value); }
  int Step() { return sqlite3_step(stmt_); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Ends an open transaction with a rollback unless it was committed.
class Transaction {
 public:
  // Holds a reference, so the Connection must outlive it. When the lock cannot be had, open_ stays
  // false and neither Commit nor the destructor touches the database.
  explicit Transaction(Connection& db) : db_(db) {
    open_ = db_.Exec(TV_TEXT("BEGIN IMMEDIATE").c_str());
  }
  ~Transaction() {
    if (open_) db_.Exec(TV_TEXT("ROLLBACK").c_str());
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return open_; }
  bool Commit() {
    if (!open_) return false;
    // Cleared first so that the destructor does not roll back again. A COMMIT that fails can leave
    // the transaction open, hence the rollback below.
    open_ = false;
    if (db_.Exec(TV_TEXT("COMMIT").c_str())) return true;
    db_.Exec(TV_TEXT("ROLLBACK").c_str());
    return false;
  }

 private:
  Connection& db_;
  bool open_;
};

// Expects a path already folded by JoinFolded. A database without tables counts as one without
// keys, because the prepare fails.
bool KeyExists(Connection& db, int root, const std::string& folded) {
  if (folded.empty()) return true;  // the root itself
  Statement st(db.get(), TV_TEXT("SELECT 1 FROM reg_keys WHERE root=?1 AND path=?2").c_str());
  if (!st.ok()) return false;
  st.BindInt(1, root);
  st.BindText(2, folded);
  return st.Step() == SQLITE_ROW;
}

// Repeatable, as existing tables are left alone. RegCreateKey runs it inside its transaction, so
// new tables and the first keys appear together or not at all.
bool EnsureSchema(Connection& db) {
  static constexpr ScrambledLiteral kSchema(
      "CREATE TABLE IF NOT EXISTS reg_keys(root INTEGER NOT NULL, path TEXT NOT NULL,"
      " name TEXT NOT NULL, PRIMARY KEY(root, path)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS reg_values(root INTEGER NOT NULL, path TEXT NOT NULL,"
      " folded_name TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
      " PRIMARY KEY(root, path, folded_name)) WITHOUT ROWID;");
  return db.Exec(kSchema.Reveal().c_str());
}

}  // namespace

// Empty when the user has no config folder; Connection and RegCreateKey both turn that into a
// failed call.
std::string RegistryLocation(RegistryRoot root) {
  if (IsMachineRoot(root)) return SystemRootPath(TV_TEXT("var/lib/telvane/registry.db").str());
  std::string config = GetUserConfigFolder();
  if (config.empty()) return std::string();
  return config + TV_TEXT("/telvane/registry.db").str();
}

// Succeeds only if the whole value fits: 5 bytes into a buffer of 4 fail and copy nothing. A
// shorter value leaves the rest of the buffer as it was, and neither its size nor its type is
// reported.
bool RegReadValue(RegistryRoot root, const char* subKey, const char* valueName, void* buffer,
                  std::uint32_t bufferSize) {
  const int rootNumber = RootNumber(root);
  if (rootNumber < 0) return false;
  // Opened for writing where permitted (never created): a reader may have to roll back what a
  // writer that died left behind. Without write permission SQLite falls back to reading.
  Connection db(RegistryLocation(root), SQLITE_OPEN_READWRITE);
  if (!db.ok()) return false;
  const std::vector<std::string> parts = SplitKeyPath(subKey);
  const std::string path = JoinFolded(parts, parts.size());
  if (!KeyExists(db, rootNumber, path)) return false;
  Statement st(
      db.get(),
      TV_TEXT("SELECT data FROM reg_values WHERE root=?1 AND path=?2 AND folded_name=?3").c_str());
  if (!st.ok()) return false;
  st.BindInt(1, rootNumber);
  st.BindText(2, path);
  // A null name and an empty one address the same row, the key's unnamed value.
  st.BindText(3, Fold(valueName != nullptr ? valueName : ""));
  if (st.Step() != SQLITE_ROW) return false;
  // The pointer belongs to the statement and is valid only until st is stepped again or finalized.
  // For an empty value it is null, so the copy below is skipped.
  const void* data = sqlite3_column_blob(st.get(), 0);
  const int size = sqlite3_column_bytes(st.get(), 0);
  if (buffer == nullptr) return true;  // only asked whether it exists
  if (size < 0 || static_cast<std::uint64_t>(size) > bufferSize) return false;
  if (size > 0) std::memcpy(buffer, data, static_cast<std::size_t>(size));
  return true;
}

// Does not create the key: RegCreateKey must have made it, or the write fails.
bool RegWriteValue(RegistryRoot root, const char* subKey, const char* valueName, std::uint32_t type,
                   const void* data, std::uint32_t size) {
  const int rootNumber = RootNumber(root);
  if (rootNumber < 0) return false;
  if (data == nullptr && size != 0) return false;
  // SQLite takes the length as an int; a larger size would turn negative in the cast below.
  if (size > static_cast<std::uint32_t>(INT32_MAX)) return false;
  // An empty text keeps its terminating zero, as Windows stores it.
  if ((type == kRegSz || type == kRegExpandSz) && size == 0) {
    data = "";
    size = 1;
  }
  Connection db(RegistryLocation(root), SQLITE_OPEN_READWRITE);
  if (!db.ok()) return false;
  const std::vector<std::string> parts = SplitKeyPath(subKey);
  const std::string path = JoinFolded(parts, parts.size());
  const std::string name = valueName != nullptr ? valueName : "";
  Transaction tx(db);
  if (!tx.ok()) return false;
  // Checked under the write lock, so no other process can remove the key between this check and
  // the insert.
  if (!KeyExists(db, rootNumber, path)) return false;
  Statement st(
      db.get(),
      TV_TEXT("INSERT OR REPLACE INTO reg_values(root, path, folded_name, name, type, data)"
              " VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
          .c_str());
  if (!st.ok()) return false;
  st.BindInt(1, rootNumber);
  st.BindText(2, path);
  // The folded name is part of the primary key, so writing PATH after Path replaces that row, with
  // its type, data and shown spelling.
  st.BindText(3, Fold(name));
  st.BindText(4, name);
  st.BindInt(5, type);
  if (size == 0) {
    // Binding a null pointer as a blob would store NULL, which the NOT NULL column rejects; a
    // zeroblob of length 0 is an empty value.
    sqlite3_bind_zeroblob(st.get(), 6, 0);
  } else {
    sqlite3_bind_blob(st.get(), 6, data, static_cast<int>(size), SQLITE_TRANSIENT);
  }
  if (st.Step() != SQLITE_DONE) return false;
  return tx.Commit();
}

// Creates the key and its missing parents in one transaction. It also succeeds for an existing
// key, and with an empty path it just sets up the database.
bool RegCreateKey(RegistryRoot root, const char* subKey) {
  const int rootNumber = RootNumber(root);
  if (rootNumber < 0) return false;
  const std::string location = RegistryLocation(root);
  if (location.empty()) return false;
  {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(location).parent_path();
    if (!std::filesystem::is_directory(folder, ec)) {
      std::filesystem::create_directories(folder, ec);
      // The per-user store is private to its user.
      if (!ec && !IsMachineRoot(root)) chmod(folder.c_str(), 0700);
    }
  }
  // The one call that may create the file; reads and writes fail until a key has been created in
  // that scope.
  Connection db(location, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db.ok()) return false;
  const std::vector<std::string> parts = SplitKeyPath(subKey);
  Transaction tx(db);
  if (!tx.ok()) return false;
  if (!EnsureSchema(db)) return false;
  // For A\B\C this inserts a, then a\b, then a\b\c. OR IGNORE leaves a key that is already there
  // untouched, so it keeps the spelling it was first created with.
  for (std::size_t depth = 1; depth <= parts.size(); ++depth) {
    Statement st(
        db.get(),
        TV_TEXT("INSERT OR IGNORE INTO reg_keys(root, path, name) VALUES(?1, ?2, ?3)").c_str());
    if (!st.ok()) return false;
    st.BindInt(1, rootNumber);
    st.BindText(2, JoinFolded(parts, depth));
    st.BindText(3, parts[depth - 1]);
    if (st.Step() != SQLITE_DONE) return false;
  }
  return tx.Commit();
}

}  // namespace telvane
