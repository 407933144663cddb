#pragma once
// A temporary folder with throwaway P-256 keys and certificates made by the
// openssl command at test time, and helpers to run qfwpack and read files.
#include <filesystem>
#include <string>
#include <vector>

#include "qfw/qfw_signature.h"

namespace qfwtest {

namespace fs = std::filesystem;

// Runs a shell command line; its standard output in *out, exit status back.
int run(const std::string& command, std::string* out = nullptr);
std::string quote(const fs::path& p);
std::vector<uint8_t> readBytes(const fs::path& p);
void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes);
void writeText(const fs::path& p, const std::string& text);

class Workspace {
public:
  Workspace();
  ~Workspace();
  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // key<name>.pem and cert<name>.pem, made once per name.
  fs::path key(const std::string& name, const std::string& curve = "prime256v1");
  fs::path cert(const std::string& name, const std::string& curve = "prime256v1");
  // The public point of cert<name>.pem, X then Y.
  qfw::EcPoint point(const std::string& name);

  // Runs qfwpack pack OUT with the arguments; exit status.
  int pack(const fs::path& out, const std::string& args);

private:
  void makeKey(const std::string& name, const std::string& curve);
  fs::path dir_;
};

}  // namespace qfwtest
