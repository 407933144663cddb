#pragma once
// The Vel2Register family: the client of the maker's update web service
// (latest software version, firmware updates) and its proxy settings.
#include <cstdint>
#include <vector>

#include "corehelp/web_bstr.h"
#include "corehelp/web_https_settings.h"

#ifndef VELMORA_HWND_DEFINED
#define VELMORA_HWND_DEFINED
typedef void* HWND;
#endif

// Proxy settings the host keeps and hands in (206 bytes in its packed form).
struct ProxyInfo {
  uint32_t useProxy;             // nonzero: reach the service through the proxy
  char host[128];                // proxy address (name or IP text)
  uint16_t port;
  char user[32];
  char password[32];
  uint32_t flags;                // per-connection proxy flags (PROXY_TYPE_* bits)
  uint32_t enableAuthorization;  // nonzero: send the proxy credentials
};

// Per-connection proxy flag bits, as the system's proxy options define them.
constexpr uint32_t PROXY_TYPE_DIRECT = 0x00000001;
constexpr uint32_t PROXY_TYPE_PROXY = 0x00000002;
constexpr uint32_t PROXY_TYPE_AUTO_PROXY_URL = 0x00000004;
constexpr uint32_t PROXY_TYPE_AUTO_DETECT = 0x00000008;

struct SWLatestInfo {
  BSTR GUID;  // in
  BSTR key;   // in
  int32_t result_code;
  BSTR product_name;
  BSTR product_desc;
  BSTR version_name;
  BSTR version_desc;
  int32_t major;
  int32_t minor;
  int32_t revision;
  int32_t release_timestamp;
  uint32_t package_size;
  BSTR download_url;
  BSTR release_note_url;
};

struct FirmwareUpdateInfo {
  BSTR instrument_id;
  BSTR product_name;
  BSTR version_name;
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
  int32_t release_date;
  BSTR download_url;
  BSTR release_notes_url;
};

COREHELP_WEB_API void* Vel2Register_create();
COREHELP_WEB_API void Vel2Register_destroy(void* handle);
COREHELP_WEB_API void Vel2Register_SetSoapEndpoint(void* handle, const char* url);
COREHELP_WEB_API void Vel2Register_SetParent(void* handle, HWND parent);
COREHELP_WEB_API void Vel2Register_SetProxyInfo(void* handle, const ProxyInfo* proxy);
COREHELP_WEB_API int Vel2Register_SetProxyServer(void* handle, HWND parent, ProxyInfo* proxy);
// Send, receive and connect time-outs of later queries, in seconds (30 each
// unless set).
COREHELP_WEB_API void Vel2Register_SetTimeouts(void* handle, int seconds);
// The result_code of the last query's answer; -1 when it got none.
COREHELP_WEB_API int Vel2Register_GetLastResultCode(void* handle);
// Why the last query failed ("" after one that went through): the overall
// deadline, the reply size cap, TLS, the engine's fault. Valid until the
// next call on the handle.
COREHELP_WEB_API const char* Vel2Register_GetLastErrorText(void* handle);
// The kind of that failure, so a caller can say what happened in its own
// words.
enum {
  VEL2REGISTER_FAIL_NONE = 0,
  VEL2REGISTER_FAIL_UNREACHABLE = 1,  // no connection (refused, no route, no name)
  VEL2REGISTER_FAIL_DEADLINE = 2,     // no complete answer within the deadline
  VEL2REGISTER_FAIL_TOO_LARGE = 3,    // the answer is above the size cap
  VEL2REGISTER_FAIL_TLS = 4,          // TLS: certificate, host name, handshake
  VEL2REGISTER_FAIL_ANSWER = 5,       // an answer that is not the service's (HTTP error, SOAP fault, broken XML)
  VEL2REGISTER_FAIL_CANCELLED = 6,    // Vel2Register_Cancel
  VEL2REGISTER_FAIL_SETUP = 7,        // no usable address
};
COREHELP_WEB_API int Vel2Register_GetLastFailureKind(void* handle);
// From any thread: ends the query in flight on this handle at once (its
// socket is shut) and fails every later one. The handle must stay alive
// until the query has returned.
COREHELP_WEB_API void Vel2Register_Cancel(void* handle);
COREHELP_WEB_API void Vel2Register_SetHTTPS(void* handle, const HttpsSettings* settings);
COREHELP_WEB_API int Vel2Register_GetSWLatestInfo(void* handle, SWLatestInfo* info);
COREHELP_WEB_API int Vel2Register_GetLatestFWInfo(void* handle, std::vector<FirmwareUpdateInfo>& out,
                                                  const std::vector<BSTR>& productIds, int productType);
