#include <dlfcn.h>

#include "corehelp/paths.h"
#include "platform/folders.h"

CHelperApp::CHelperApp() { InitInstance(); }

CHelperApp::~CHelperApp() { ExitInstance(); }

bool CHelperApp::InitInstance() {
  if (started_) return true;
  started_ = true;
  // The program's own folder only: a language library elsewhere is not ours.
  const auto file = velmora::programFolder() / "language.so";
  language_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return true;  // without one the built-in texts serve
}

int CHelperApp::ExitInstance() {
  if (language_) dlclose(language_);
  language_ = nullptr;
  return 0;
}

namespace {
CHelperApp theApp;
}

CHelperApp& theHelperApp() { return theApp; }
