#pragma once
// Where a module lies, where the suite keeps its common data, whether an
// entry field holds a number, and how a hex text becomes bytes.
//
// Wide texts are UTF-16 (char16_t), zero-terminated. Folders use '/'.
#include <cstdint>

// Room a GetModulePath buffer must have, in UTF-16 units.
constexpr int VEL_MODULE_PATH_UNITS = 260;

extern "C" {

// The folder of a module's file, ending with '/'. module is any address
// inside the module (one of its functions or variables); null means the
// running program. path must have room for VEL_MODULE_PATH_UNITS units; a
// folder that does not fit (or a module that cannot be found) gives the empty
// text. A null path does nothing. A file name with no '/' after its first
// character stays whole.
void GetModulePath(char16_t* path, const void* module);

// The maker's folder under the common application-data folder (which is
// created when missing), without a trailing '/'. 1, or 0 when path is null,
// the folder is not available, or the text and its terminator do not fit in
// size units.
int GetCommonDataPath(char16_t* path, int size);

// The suite's folder inside it, ending with '/'; created when missing, since
// the host and the modules write their settings there directly. 1 or 0 as
// GetCommonDataPath.
int GetCommonVEL2DataPath(char16_t* path, int size);

// 1 when the text, between any leading and trailing spaces, is an optional
// sign and at least one decimal digit; else (null and empty text included) 0.
int IsStrInt(const char16_t* text);
// The same with at most one '.' among the digits.
int IsStrFloat(const char16_t* text);

// Turns "0A 1b FF" (two hex digits per byte, any one separator between
// groups) into bytes. A null text gives *data = null, *length = 0 and 1.
// 0 for an empty text, one of 3072 characters or more, a length that is not
// 3n - 1, or any character in a digit place that is not a hex digit; *data
// and *length are then left as they were. The bytes live in a buffer of
// 1024 bytes per thread that the caller does not free; they stay valid until
// the next call on the same thread.
int HexStrToData(const char* text, uint8_t** data, int* length);

}  // extern "C"

// The library's application object: at start it loads the language library
// ("language.so" in the program folder) once, from which corehelp's own
// texts would then be taken; without one the built-in texts stay in use. At
// end it frees it.
class CHelperApp {
public:
  CHelperApp();
  ~CHelperApp();
  CHelperApp(const CHelperApp&) = delete;
  CHelperApp& operator=(const CHelperApp&) = delete;

  bool InitInstance();
  int ExitInstance();
  // The loaded language library (a dlopen handle), or null.
  void* resourceModule() const { return language_; }

private:
  void* language_ = nullptr;
  bool started_ = false;
};

// The library's one application object.
CHelperApp& theHelperApp();
