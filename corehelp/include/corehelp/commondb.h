#pragma once
// The CommonDatabaseService family: hands fleet messages (message class and
// Base64 data) to the fleet database service and returns its reply.
#include <cstdint>

#include "corehelp/web_bstr.h"
#include "corehelp/web_https_settings.h"

COREHELP_WEB_API void* CommonDatabaseService_create();
COREHELP_WEB_API void CommonDatabaseService_destroy(void* handle);
COREHELP_WEB_API void CommonDatabaseService_SetHTTPS(void* handle, const HttpsSettings* settings);
COREHELP_WEB_API void CommonDatabaseService_SetSoapURL(void* handle, const char* url);
COREHELP_WEB_API int CommonDatabaseService_UpdateData(void* handle, BSTR messageClass, BSTR messageData,
                                                      uint8_t wantReply, BSTR* reply);
// Why the last UpdateData on this handle failed ("" after one that went
// through): the deadline, the reply size cap, TLS or the CA file, the
// engine's fault, a refusal by the service. Valid until the next call on
// the handle.
COREHELP_WEB_API const char* CommonDatabaseService_GetLastErrorText(void* handle);
