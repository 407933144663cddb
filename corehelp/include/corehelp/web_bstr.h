#pragma once
// BSTR texts as corehelp's web-service families take and hand back: UTF-16
// code units preceded by their byte length, freed with SysFreeString. A null
// BSTR is an empty text.
#include <cstdint>

#ifndef VELMORA_BSTR_DEFINED
#define VELMORA_BSTR_DEFINED
typedef char16_t* BSTR;
#endif

#define COREHELP_WEB_API extern "C" __attribute__((visibility("default")))

COREHELP_WEB_API BSTR SysAllocStringLen(const char16_t* text, uint32_t units);
COREHELP_WEB_API BSTR SysAllocString(const char16_t* text);
COREHELP_WEB_API void SysFreeString(BSTR text);
COREHELP_WEB_API uint32_t SysStringLen(BSTR text);
