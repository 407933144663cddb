#include "soap_support.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>

// The engine library refers to a global namespace table; every context
// installs its own table, so this one stays empty. Exported: it is the one
// table of the process (see sources.cmake).
__attribute__((visibility("default"))) SOAP_NMAC struct Namespace namespaces[] = {{nullptr, nullptr, nullptr, nullptr}};

namespace velmora::web {

struct Namespace kUpdateNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns1", "qelsystems:hjw.soap", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

struct Namespace kFleetNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns", "urn:commondbsvc", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

void SoapFree::operator()(struct soap* s) const {
  if (!s) return;
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
}

SoapPtr newSoapContext(int mode, struct Namespace* table) {
  static std::once_flag once;
  std::call_once(once, [] { soap_ssl_init(); });
  SoapPtr s(soap_new1(mode));
  if (!s) return s;
  soap_set_namespaces(s.get(), table);
  // A peer that closes early must give an error, not a signal that ends the
  // process.
  s->socket_flags = MSG_NOSIGNAL;
  return s;
}

bool isHttpsUrl(std::string_view url) {
  return url.size() >= 8 && strncasecmp(url.data(), "https://", 8) == 0;
}

bool isHttpUrl(std::string_view url) { return url.size() >= 7 && strncasecmp(url.data(), "http://", 7) == 0; }

std::string urlHost(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

bool setUpClientTls(struct soap* soap, const std::string& url, const TlsOptions& options) {
  // The engine's own name check only knows DNS names; OpenSSL's check below
  // covers names and addresses alike, so it takes over that job.
  int flags = SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK | SOAP_TLSv1;
  const char* caFile = nullptr;
  if (!options.caFile.empty()) {
    caFile = options.caFile.c_str();
    flags |= SOAP_SSL_NO_DEFAULT_CA_PATH;
  }
  const char* keyFile = options.clientKeyFile.empty() ? nullptr : options.clientKeyFile.c_str();
  const char* password = keyFile ? options.clientKeyPassword.c_str() : nullptr;
  if (soap_ssl_client_context(soap, flags, keyFile, password, caFile, nullptr, nullptr) != SOAP_OK) return false;
  if (!soap->ctx) return soap_set_receiver_error(soap, "TLS", "no TLS context", SOAP_SSL_ERROR), false;
  std::string host = urlHost(url);
  if (host.empty()) return soap_set_sender_error(soap, "TLS", "endpoint has no host name", SOAP_SSL_ERROR), false;
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(soap->ctx);
  unsigned char addr[16];
  bool isAddress = inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  int ok = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                     : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  if (ok != 1) return soap_set_sender_error(soap, "TLS", "cannot check the host name", SOAP_SSL_ERROR), false;
  return true;
}

}  // namespace velmora::web
