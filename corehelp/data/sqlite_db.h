#pragma once
// A thin RAII wrapper over the SQLite C API: a connection, prepared
// statements with bound parameters (caller text never becomes SQL), and a
// transaction that rolls back unless committed. Failures throw SqlError.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corehelp::sql {

class SqlError : public std::runtime_error {
public:
  SqlError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

class Statement {
public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in SQL.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bindBlob(int index, std::span<const uint8_t> bytes);
  Statement& bindNull(int index);

  // True while a row is there; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  bool isNull(int column) const;
  int64_t int64(int column) const;
  std::string text(int column) const;  // NULL as the empty text

private:
  void check(int rc, const char* what);
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void open(const std::string& path, int busyTimeoutMs);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  void exec(std::string_view sql);

private:
  sqlite3* db_ = nullptr;
};

}  // namespace corehelp::sql
