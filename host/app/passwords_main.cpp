// velmora-passwords: the installation's share of the host's logins. VEL2 only
// reads and rewrites its password file; this program creates it with the
// Administrator and Data Manager passwords the installing person types, and
// sets either of them again later.
//
//   velmora-passwords                   create the file (both passwords)
//   velmora-passwords --administrator   set the Administrator password again
//   velmora-passwords --data-manager    set the Data Manager password again
//   velmora-passwords --path            print where the file is (for scripts)
//
// An installed suite keeps one file for the machine in its state folder
// (<localstatedir>/lib/velmora-studio), created here when run as root:
// owned by root, mode 0644, in a folder only root can write, so no user
// account can reset, replace or delete it. It holds salted hashes only and
// is enciphered under the installation's pass phrase ([security]
// PasswordFilePassPhrase of velmora-install.ini, else the shipped default),
// never an account's. A build-tree run keeps a file of its own in the
// user's data folder (mode 0600) under the user's settings.
//
// On a terminal each password is typed twice without echo. Otherwise each is
// one line of standard input: the Administrator's first, then the Data
// Manager's. Setting a password again asks first for the current password of
// that level (the Administrator's also serves), unless run as root. No
// password is ever built in, shown or written anywhere but hashed into the
// file.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corehelp/shared_files.h"
#include "hostcore/aes_util.h"
#include "hostcore/password_file.h"
#include "hostcore/security_settings.h"
#include "hostcore/suite_passwords.h"

namespace {

constexpr size_t kMaxPasswordLength = hostcore::kPasswordSlotSize - 1;

const char* const kStrengthTips[] = {
    "at least 8 characters",
    "at least 8 characters, at least one letter and one digit",
    "at least 8 characters, at least one lower-case letter, one upper-case letter, one digit and one special "
    "character",
};

struct Level {
  uint32_t level;
  const char* name;
};
constexpr Level kAdministrator{hostcore::USER_LEVEL_ADMINISTRATOR, "Administrator"};
constexpr Level kDataManager{hostcore::USER_LEVEL_DATA_MANAGER, "Data Manager"};

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// One line of standard input without its line end; nullopt at its end.
std::optional<std::string> readLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Typed on the terminal with echo off.
std::optional<std::string> readHidden(const std::string& prompt) {
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  termios old{};
  bool restore = tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  auto line = readLine();
  if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  return line;
}

// Empty when the password can be used under the file's strength, else why not.
std::string problemOf(const std::string& password, int strength) {
  if (password.size() > kMaxPasswordLength) return "a password has at most 29 characters";
  if (password.find('\0') != std::string::npos) return "a password cannot hold a NUL character";
  if (!hostcore::CheckPasswordStrength(password, strength))
    return std::string("the password must have ") + kStrengthTips[strength];
  return {};
}

// The level's new password, or nullopt when none usable was given.
std::optional<std::string> askPassword(const Level& who, int strength, bool terminal) {
  if (!terminal) {
    auto line = readLine();
    if (!line) {
      std::fprintf(stderr, "velmora-passwords: no %s password on standard input\n", who.name);
      return std::nullopt;
    }
    if (std::string why = problemOf(*line, strength); !why.empty()) {
      wipe(*line);
      std::fprintf(stderr, "velmora-passwords: %s password refused: %s\n", who.name, why.c_str());
      return std::nullopt;
    }
    return line;
  }
  std::fprintf(stderr, "%s password (%s)\n", who.name, kStrengthTips[strength]);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto first = readHidden(std::string("  New ") + who.name + " password: ");
    if (!first) return std::nullopt;
    if (std::string why = problemOf(*first, strength); !why.empty()) {
      wipe(*first);
      std::fprintf(stderr, "  Refused: %s.\n", why.c_str());
      continue;
    }
    auto again = readHidden("  Repeat it: ");
    if (!again) {
      wipe(*first);
      return std::nullopt;
    }
    bool same = *again == *first;
    wipe(*again);
    if (same) return first;
    wipe(*first);
    std::fprintf(stderr, "  The two passwords differ.\n");
  }
  std::fprintf(stderr, "velmora-passwords: no %s password set\n", who.name);
  return std::nullopt;
}

int usage() {
  std::fprintf(stderr,
               "usage: velmora-passwords [--administrator] [--data-manager] | --path\n"
               "  without options: create the password file with both passwords\n"
               "  --administrator, --data-manager: set that password again\n");
  return 2;
}

// How this program is started again as root, for the messages that ask for it.
std::string rootCommand(const char* options) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string command = "sudo " + (ec ? std::string("velmora-passwords") : self.string());
  return *options ? command + " " + options : command;
}

// The machine's folder: made when missing, root's alone (0755), so the file
// in it cannot be replaced or removed from another account.
bool makeMachineFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  return ::chown(folder.c_str(), 0, 0) == 0 && ::chmod(folder.c_str(), 0755) == 0;
}

// The current password for setting a level again: that level's own or the
// Administrator's.
bool currentPasswordAccepted(const hostcore::PasswordFile& passwords, const std::vector<Level>& levels,
                             bool terminal) {
  auto typed = terminal ? readHidden("Current password (of that level, or the Administrator's): ") : readLine();
  if (!typed) return false;
  bool ok = true;
  for (const Level& who : levels) {
    bool own = passwords.CheckUserPassword(who.level, *typed, hostcore::kPasswordSlotSize) == 0;
    bool admin = passwords.CheckUserPassword(hostcore::USER_LEVEL_ADMINISTRATOR, *typed, hostcore::kPasswordSlotSize) == 0;
    ok = ok && (own || admin);
  }
  wipe(*typed);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Level> again;
  // The machine's file is under the installation's key, never one from the
  // settings of whoever runs this (root's own config.ini included).
  const std::unique_ptr<hostcore::SuitePasswords> suite = hostcore::OpenSuitePasswords(corehelp::HostSettingsFile());
  const corehelp::Installation& inst = suite->installation;
  const bool machine = inst.kind != corehelp::Installation::BuildTree;
  // A broken installation is root's to mend, never a reason to fall back
  // to a file of the user's. Only a state folder that is not there yet is
  // the normal state before root's first run, which makes it.
  if (inst.kind == corehelp::Installation::Broken && !inst.folderMissing) {
    std::fprintf(stderr, "velmora-passwords: the installation is broken: %s\n", inst.problem.c_str());
    return 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--path") {
    std::printf("%s\n", suite->file.path().c_str());
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--administrator") again.push_back(kAdministrator);
    else if (a == "--data-manager") again.push_back(kDataManager);
    else return usage();
  }
  if (again.size() == 2 && again[0].level == again[1].level) return usage();

  hostcore::PasswordFile& passwords = suite->file;
  // Root's first run makes the missing folder.
  passwords.setProblem({});
  const std::filesystem::path file = passwords.path();
  if (file.empty()) {
    std::fprintf(stderr, "velmora-passwords: the suite's data folder cannot be made\n");
    return 1;
  }
  const bool root = ::geteuid() == 0;
  const bool terminal = isatty(STDIN_FILENO) == 1;
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  std::string options;
  for (const Level& who : again) {
    if (!options.empty()) options += ' ';
    options += who.level == hostcore::USER_LEVEL_ADMINISTRATOR ? "--administrator" : "--data-manager";
  }

  // The machine's file is root's: a user account is told where it is and
  // what to run before any password is asked for.
  if ((machine && !root) || (exists && !passwords.Writable())) {
    std::fprintf(stderr,
                 "velmora-passwords: %s is the machine's password file and this account cannot %s it; run as "
                 "root:\n  %s\n",
                 file.c_str(), exists ? "change" : "create", rootCommand(options.c_str()).c_str());
    return 1;
  }

  if (again.empty()) {
    if (exists) {
      std::fprintf(stderr,
                   "velmora-passwords: %s already exists; to set a password again run\n"
                   "  velmora-passwords --administrator\n  velmora-passwords --data-manager\n",
                   file.c_str());
      return 1;
    }
    // A new file asks for strong passwords; the Administrator can lower the
    // policy later in VEL2's change-password dialog.
    const int strength = 2;
    auto admin = askPassword(kAdministrator, strength, terminal);
    if (!admin) return 1;
    auto manager = askPassword(kDataManager, strength, terminal);
    if (!manager) {
      wipe(*admin);
      return 1;
    }
    if (machine && !makeMachineFolder(file.parent_path())) {
      wipe(*admin);
      wipe(*manager);
      std::fprintf(stderr, "velmora-passwords: the folder %s cannot be made root's\n", file.parent_path().c_str());
      return 1;
    }
    int rc = passwords.CreateFile(*admin, *manager, strength);
    wipe(*admin);
    wipe(*manager);
    if (rc != 0) {
      std::fprintf(stderr, "velmora-passwords: %s cannot be written\n", file.c_str());
      return 1;
    }
    std::fprintf(stderr, "velmora-passwords: created %s\n", file.c_str());
    return 0;
  }

  if (!exists) {
    std::fprintf(stderr, "velmora-passwords: %s does not exist; run velmora-passwords without options to create it\n",
                 file.c_str());
    return 1;
  }
  std::string probe;
  if (passwords.ReadUserPassword(hostcore::USER_LEVEL_BASIC, probe, hostcore::kPasswordSlotSize) != 1) {
    std::fprintf(stderr,
                 "velmora-passwords: %s is damaged or was written under another pass phrase; remove it and run "
                 "velmora-passwords without options to create it again\n",
                 file.c_str());
    return 1;
  }
  if (!root && !currentPasswordAccepted(passwords, again, terminal)) {
    std::fprintf(stderr, "velmora-passwords: the current password does not match; nothing changed\n");
    return 1;
  }
  const int strength = passwords.PolicyStrength();
  for (const Level& who : again) {
    auto password = askPassword(who, strength, terminal);
    if (!password) return 1;
    int rc = passwords.WriteUserPassword(who.level, *password);
    wipe(*password);
    if (rc != 0) {
      std::fprintf(stderr, "velmora-passwords: %s cannot be written\n", file.c_str());
      return 1;
    }
    std::fprintf(stderr, "velmora-passwords: %s password set in %s\n", who.name, file.c_str());
  }
  return 0;
}
