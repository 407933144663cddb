/*
 * Runs shell commands, reads and writes files, and keeps a temporary folder that is removed with
 * its Workspace object. Keys and certificates are made when a name is first asked for: key() and
 * cert() go through makeKey(), and point() reads its coordinates from the file cert() returns.
 * Command lines end up in run(), so paths are put through quote() before they are joined to one.
 */
#include "qfw_fixture.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qfwtest {

int run(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  // A command ended by a signal has no exit status and gives -1, like one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quote(const fs::path& p) {
  std::string s = "'";
  // A quote cannot be escaped inside single quotes, so the string is closed, the quote added and
  // the string opened again: it's becomes 'it'\''s'.
  for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}

std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

Workspace::Workspace() {
  std::string pattern = (fs::temp_directory_path() / "qfw-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
}

Workspace::~Workspace() {
  std::error_code ec;
  // The overload with an error code does not throw, which a destructor must not do.
  fs::remove_all(dir_, ec);
}

void Workspace::makeKey(const std::string& name, const std::string& curve) {
  const fs::path k = dir_ / ("key" + name + ".pem");
  const fs::path c = dir_ / ("cert" + name + ".pem");
  // The name alone decides: asking for an existing name with another curve returns the first key.
  if (fs::exists(c)) return;
  const int rc1 = run("openssl ecparam -name " + curve + " -genkey -noout -out " + quote(k) + " 2>/dev/null");
  const int rc2 = run("openssl req -x509 -new -key " + quote(k) + " -subj /CN=qfw-test-" + name +
                      " -days 2 -out " + quote(c) + " 2>/dev/null");
  if (rc1 != 0 || rc2 != 0) throw std::runtime_error("openssl could not make a test key");
}

fs::path Workspace::key(const std::string& name, const std::string& curve) {
  makeKey(name, curve);
  return dir_ / ("key" + name + ".pem");
}

fs::path Workspace::cert(const std::string& name, const std::string& curve) {
  makeKey(name, curve);
  return dir_ / ("cert" + name + ".pem");
}

qfw::EcPoint Workspace::point(const std::string& name) {
  FILE* f = std::fopen(cert(name).c_str(), "rb");
  X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  EVP_PKEY* k = x ? X509_get_pubkey(x) : nullptr;
  std::array<uint8_t, 65> raw{};
  size_t len = 0;
  const bool ok = k && EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, raw.data(), raw.size(), &len);
  EVP_PKEY_free(k);
  X509_free(x);
  // An uncompressed P-256 point is the byte 4, then 32 bytes each of X and Y; the copy below
  // leaves out the 4.
  if (!ok || len != 65 || raw[0] != 4) throw std::runtime_error("cannot read the test point");
  qfw::EcPoint p;
  std::copy(raw.begin() + 1, raw.end(), p.begin());
  return p;
}

int Workspace::pack(const fs::path& out, const std::string& args) {
  return run(std::string(QFWPACK_PATH) + " pack " + quote(out) + " " + args);
}

}  // namespace qfwtest
