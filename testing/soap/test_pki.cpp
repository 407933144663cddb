// The test certificate authority, made with the openssl command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "platform/folders.h"
#include "soapfixtures/soap_fixtures.h"

extern char** environ;

namespace velmora::testing {
namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "test PKI: %s\n", what.c_str());
  std::abort();
}

// args holds the whole argument vector, program name included. Output is discarded, so a failure
// shows only the command line, and a failure ends the test program.
void run(std::initializer_list<std::string> args) {
  std::vector<std::string> a(args);
  std::vector<char*> argv;
  // The pointers lead into a, which must stay unchanged until the child is started.
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, "openssl", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) die("cannot start openssl");
  int status = 0;
  // A signal can interrupt the wait, so it is repeated.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by a signal counts as failed, like one with a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (auto& s : a) line += s + " ";
    die("failed: " + line);
  }
}

// A file that cannot be opened reads as empty; callers pass files that an earlier openssl run has
// made.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) die("cannot write " + p.string());
}

// Steps pass files to each other by base name: makeRequest leaves .key and .csr, sign or
// signExpired turns the .csr into .crt, and pem joins .key and .crt. A signer needs .key and .pem,
// which is what makeCa leaves.
struct Maker {
  std::filesystem::path dir;
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Self-signed. The key stays unencrypted so that later signing asks for no password, and without
  // CA:TRUE and keyCertSign verifiers would reject what it signs.
  void makeCa(const std::string& name, const std::string& cn) {
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         path(name + ".key"), "-out", path(name + ".pem"), "-days", "30", "-subj", "/CN=" + cn, "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  }
  void makeRequest(const std::string& name, const std::string& cn) {
    run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + cn});
  }
  // Signs with the CA for 30 days; the extension file names the use.
  void sign(const std::string& name, const std::string& ca, const std::string& ext) {
    // The request carries no extensions, so name and use enter the certificate only through this
    // file.
    write(dir / (name + ".ext"), ext);
    run({"openssl", "x509", "-req", "-in", path(name + ".csr"), "-CA", path(ca + ".pem"), "-CAkey", path(ca + ".key"),
         "-CAcreateserial", "-out", path(name + ".crt"), "-days", "30", "-extfile", path(name + ".ext")});
  }
  // Same, with a validity that ended long ago.
  void signExpired(const std::string& name, const std::string& ca, const std::string& ext) {
    // "openssl ca" accepts explicit start and end dates, but wants a database, a serial file and a
    // folder for new certificates. The empty index means nothing has been issued yet.
    std::filesystem::create_directories(dir / "newcerts");
    write(dir / "index.txt", "");
    write(dir / "serial", "1000\n");
    // ext is appended last so that its lines fall into the [ext] section, which -extensions
    // selects below.
    write(dir / "ca.cnf", "[ca]\ndefault_ca=CA_default\n[CA_default]\ndatabase=" + path("index.txt") +
                              "\nnew_certs_dir=" + path("newcerts") + "\nserial=" + path("serial") +
                              "\ndefault_md=sha256\npolicy=policy_any\nunique_subject=no\n"
                              "[policy_any]\ncommonName=supplied\n[ext]\n" + ext);
    // -batch suppresses the questions, and -notext leaves just the PEM block in .crt, as sign
    // does.
    run({"openssl", "ca", "-batch", "-config", path("ca.cnf"), "-cert", path(ca + ".pem"), "-keyfile",
         path(ca + ".key"), "-in", path(name + ".csr"), "-out", path(name + ".crt"), "-startdate", "20200101000000Z",
         "-enddate", "20200201000000Z", "-extensions", "ext", "-notext"});
  }
  // Not for a name that also signs: its .pem must hold the certificate alone.
  std::string pem(const std::string& name) {
    write(dir / (name + ".pem"), slurp(dir / (name + ".key")) + slurp(dir / (name + ".crt")));
    return path(name + ".pem");
  }
};

// Clients connect to an address, not a host name, so it has to be an IP entry; a DNS entry would
// not match.
const std::string kServerExt = "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n";
const std::string kClientExt = "extendedKeyUsage=clientAuth\n";

// Each faulty certificate differs from the good one in one respect, so a rejected handshake points
// to one cause. A CA has to exist before anything is signed with it.
TestPki make() {
  auto folder = makeTempFolder("velmora-pki");
  if (!folder) die("no temporary folder");
  Maker m{*folder};
  TestPki pki;
  pki.folder = *folder;
  m.makeCa("ca", "Velmora Test CA");
  // Left out of caFile, so certificates it signs do not verify against that file.
  m.makeCa("otherca", "Unknown Test CA");
  pki.caFile = m.path("ca.pem");

  m.makeRequest("server", "127.0.0.1");
  m.sign("server", "ca", kServerExt);
  pki.serverPem = m.pem("server");

  // Signed by the usual CA and in date; just the name is wrong.
  m.makeRequest("wronghost", "wrong.example");
  m.sign("wronghost", "ca", "subjectAltName=DNS:wrong.example\nextendedKeyUsage=serverAuth\n");
  pki.wrongHostPem = m.pem("wronghost");

  m.makeRequest("expired", "127.0.0.1");
  m.signExpired("expired", "ca", kServerExt);
  pki.expiredPem = m.pem("expired");

  m.makeRequest("unknown", "127.0.0.1");
  m.sign("unknown", "otherca", kServerExt);
  pki.unknownCaPem = m.pem("unknown");

  pki.clientPassword = "client-pass";
  m.makeRequest("client", "fleet client");
  m.sign("client", "ca", kClientExt);
  // The encrypted key goes to a file of its own, and client.pem is put together by hand because
  // pem() would take the plain client.key.
  run({"openssl", "pkey", "-in", m.path("client.key"), "-aes256", "-passout", "pass:" + pki.clientPassword, "-out",
       m.path("client.enc.key")});
  write(*folder / "client.pem", slurp(*folder / "client.enc.key") + slurp(*folder / "client.crt"));
  pki.clientPem = m.path("client.pem");

  // As a public server presents it: leaf and intermediate, the root only in
  // the trust store.
  m.makeCa("publicroot", "Velmora Test Public Root");
  m.makeRequest("publicinter", "Velmora Test Public Intermediate");
  m.sign("publicinter", "publicroot", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
  // sign() looks for the signer's certificate under .pem, while signing the intermediate left it
  // under .crt.
  write(*folder / "publicinter.pem", slurp(*folder / "publicinter.crt"));
  m.makeRequest("publicserver", "127.0.0.1");
  m.sign("publicserver", "publicinter", kServerExt);
  // TLS wants the server's own certificate before the one that signed it.
  write(*folder / "publicchain.pem",
        slurp(*folder / "publicserver.key") + slurp(*folder / "publicserver.crt") + slurp(*folder / "publicinter.crt"));
  pki.publicRootFile = m.path("publicroot.pem");
  pki.publicChainPem = m.path("publicchain.pem");

  // The use is right for a client and the key is not encrypted, so the signer is what sets it
  // apart.
  m.makeRequest("otherclient", "stranger");
  m.sign("otherclient", "otherca", kClientExt);
  pki.otherClientPem = m.pem("otherclient");
  return pki;
}

}  // namespace

// The static is built on the first call, even if several threads make it at once; later calls
// return the same object.
const TestPki& TestPki::get() {
  static const TestPki pki = make();
  // The folder goes with the test program.
  static struct Cleanup {
    // Cleanup is constructed after pki and so destroyed before it, while pki.folder can still be
    // read. The error_code form keeps a failed removal from throwing in a destructor.
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(pki.folder, ec);
    }
  } cleanup;
  return pki;
}

}  // namespace velmora::testing
