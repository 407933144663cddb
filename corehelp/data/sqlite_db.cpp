/*
 * Runs SQLite statements through owning objects and turns SQLite's error codes into SqlError. A
 * Statement is compiled on construction, bound, stepped row by row and finalized on destruction.
 * Opening a Database first settles the file's permissions, then connects and sets how long a
 * locked database is waited for.
 */
#include "sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corehelp::sql {

namespace {
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  // With a connection the message is its latest error, so no other call on it may come in between.
  throw SqlError(rc, what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}
}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (!db_) throw SqlError(SQLITE_MISUSE, "database is not open");
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::check(int rc, const char* what) {
  if (rc != SQLITE_OK) fail(db_, rc, what);
}

Statement& Statement::bind(int index, int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before step() runs.
  check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT), "bind");
  return *this;
}

Statement& Statement::bindBlob(int index, std::span<const uint8_t> bytes) {
  // a zero-length blob, not NULL, for an empty vector
  check(sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                          static_cast<int>(bytes.size()), SQLITE_TRANSIENT),
        "bind");
  return *this;
}

Statement& Statement::bindNull(int index) {
  check(sqlite3_bind_null(stmt_, index), "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  // The byte count is asked for after the text, since fetching the text may convert the value;
  // using the count keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Database::~Database() { close(); }

void Database::open(const std::string& path, int busyTimeoutMs) {
  close();
  // The database file is the user's alone (the local database keeps what
  // the instruments hold), also one an older version left readable to
  // others; SQLite gives its journals the same mode.
  if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
    // O_EXCL makes this succeed only for a new file, which thus has mode 0600 from its first
    // moment.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
    } else {
      struct stat st {};
      // Only a regular file owned by this user is narrowed, and only if group or others have
      // access: 0644 & 0700 gives 0600.
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
          (st.st_mode & 077) != 0)
        ::chmod(path.c_str(), st.st_mode & 0700);
    }
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close; a failed open can still
    // leave a handle to free.
    const std::string msg = std::string("open ") + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    throw SqlError(rc, msg);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, busyTimeoutMs);
}

void Database::close() {
  // With close_v2, statements still alive keep the connection until they are finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Database::exec(std::string_view sql) {
  // Preparing compiles just the first statement of the text, so pass one per call.
  Statement(db_, sql).run();
}

}  // namespace corehelp::sql
