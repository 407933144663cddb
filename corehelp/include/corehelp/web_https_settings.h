#pragma once
// The fleet-service security record the host fills at start and hands to the
// web-service families. Only chars: natural layout is the 1038-byte record.
#include <cstdint>

struct HttpsSettings {
  uint8_t HTTPS;                        // 1 = use HTTPS
  uint8_t RequireClientAuthentication;  // 1 = present the client key file
  char CAFile[260];
  char ClientKeyFile[260];
  char ServerKeyFile[260];
  char ClientKeyFilePassword[128];
  char ServerKeyFilePassword[128];
};
static_assert(sizeof(HttpsSettings) == 1038, "HttpsSettings is a 1038-byte record");
