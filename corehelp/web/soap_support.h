#pragma once
// What both web-service clients share: the engine's namespace tables, TLS
// set-up that always checks the chain and the host name, and URL helpers.
#include <stdsoap2.h>

#include <memory>
#include <string>
#include <string_view>

namespace velmora::web {

extern struct Namespace kUpdateNamespaces[];
extern struct Namespace kFleetNamespaces[];

struct SoapFree {
  void operator()(struct soap* s) const;
};
using SoapPtr = std::unique_ptr<struct soap, SoapFree>;

// A new engine context with the namespace table; TLS support is initialised
// once per process first. Null when memory runs out.
SoapPtr newSoapContext(int mode, struct Namespace* table);

struct TlsOptions {
  // Trust anchors: the CA file alone when given, else the system's store.
  std::string caFile;
  // Client key and certificate in one PEM file, presented when not empty.
  std::string clientKeyFile;
  std::string clientKeyPassword;
};

// Sets up TLS for a call to url. The strings of options must outlive the
// context. False (with the engine's error set) when it cannot be set up.
bool setUpClientTls(struct soap* soap, const std::string& url, const TlsOptions& options);

bool isHttpsUrl(std::string_view url);
bool isHttpUrl(std::string_view url);
// The host part of an http(s) URL, without brackets or port; empty if none.
std::string urlHost(std::string_view url);

}  // namespace velmora::web
