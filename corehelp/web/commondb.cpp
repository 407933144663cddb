// The CommonDatabaseService family. Each handle keeps its own sender, so a
// handle made or pointed elsewhere by one thread never redirects the sends
// of another; sessions are shared per endpoint through the holder.
#include "corehelp/commondb.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "corehelp/web_pbmsg_sender.h"
#include "web_text.h"

namespace {
constexpr const char* kDefaultEndpoint = "http://127.0.0.1:9092/";
}

// Settings are only stored until setSoapUrl builds a sender from them; updateData then sends
// through whichever sender is current. lock_ guards the sender_ pointer alone.
class CCommonDatabaseService {
public:
  CCommonDatabaseService() { setSoapUrl(kDefaultEndpoint); }

  // Takes effect at the next setSoapUrl: the current sender holds its own copy of the settings, so
  // call this first and set the address afterwards.
  void setHttps(const HttpsSettings& s) {
    https_ = s.HTTPS;
    clientAuth_ = s.RequireClientAuthentication;
    // strnlen stops at the array's end, so a path that fills all 260 chars without a closing zero
    // is still read within bounds.
    caFile_.assign(s.CAFile, strnlen(s.CAFile, sizeof s.CAFile));
    clientKeyFile_.assign(s.ClientKeyFile, strnlen(s.ClientKeyFile, sizeof s.ClientKeyFile));
    clientKeyPassword_.assign(s.ClientKeyFilePassword, strnlen(s.ClientKeyFilePassword, sizeof s.ClientKeyFilePassword));
  }

  void setSoapUrl(const char* url) {
    url_ = url ? url : "";
    NS_PBMSGCLIENT::SoapSenderSettings s;
    s.url = url_;
    s.https = https_ != 0;
    s.clientAuthentication = clientAuth_ != 0;
    s.caFile = caFile_;
    s.clientKeyFile = clientKeyFile_;
    s.clientKeyPassword = clientKeyPassword_;
    // Built before the lock is taken, so an exception leaves the previous sender in place. The new
    // sender starts with an empty connection pool.
    auto sender = std::make_shared<NS_PBMSGCLIENT::CPBMsgSoapSenderClient>(std::move(s));
    std::lock_guard<std::mutex> g(lock_);
    sender_ = std::move(sender);
  }

  int updateData(BSTR messageClass, BSTR messageData, uint8_t wantReply, BSTR* reply) {
    std::string cls = velmora::web::bstrToUtf8(messageClass);
    std::string data = velmora::web::bstrToUtf8(messageData);
    std::shared_ptr<NS_PBMSGCLIENT::CPBMsgSoapSenderClient> sender;
    {
      // The lock covers only the pointer copy, not the network call. The copy keeps this sender
      // alive if setSoapUrl replaces it during the send.
      std::lock_guard<std::mutex> g(lock_);
      sender = sender_;
    }
    std::string output;
    lastError_.clear();
    if (!sender) return 0;
    if (!NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().SendWithSession(*sender, cls, data, wantReply != 0, output,
                                                                        &lastError_))
      return 0;
    // An empty output leaves *reply untouched while the result is still 1, so the caller should
    // set it to null beforehand. A text stored here is the caller's to free with SysFreeString.
    if (wantReply && !output.empty() && reply) *reply = velmora::web::ansiToBstr(output);
    return 1;
  }

  const std::string& lastError() const { return lastError_; }

private:
  std::string lastError_;
  uint8_t https_ = 0;
  uint8_t clientAuth_ = 0;
  std::string url_;
  std::string caFile_, clientKeyFile_, clientKeyPassword_;
  std::mutex lock_;
  std::shared_ptr<NS_PBMSGCLIENT::CPBMsgSoapSenderClient> sender_;
};

void* CommonDatabaseService_create() {
  try {
    return new CCommonDatabaseService();
  } catch (...) {
    return nullptr;
  }
}

// No call may still be running on the handle, since a send writes its failure text into the
// object.
void CommonDatabaseService_destroy(void* handle) { delete static_cast<CCommonDatabaseService*>(handle); }

void CommonDatabaseService_SetHTTPS(void* handle, const HttpsSettings* settings) {
  if (handle && settings) static_cast<CCommonDatabaseService*>(handle)->setHttps(*settings);
}

void CommonDatabaseService_SetSoapURL(void* handle, const char* url) {
  if (!handle) return;
  try {
    static_cast<CCommonDatabaseService*>(handle)->setSoapUrl(url);
  } catch (...) {
  }
}

int CommonDatabaseService_UpdateData(void* handle, BSTR messageClass, BSTR messageData, uint8_t wantReply,
                                     BSTR* reply) {
  if (!handle) return 0;
  try {
    return static_cast<CCommonDatabaseService*>(handle)->updateData(messageClass, messageData, wantReply, reply);
  } catch (...) {
    return 0;
  }
}

// The pointer leads into the handle's own string: copy the text before the next UpdateData or
// destroy.
const char* CommonDatabaseService_GetLastErrorText(void* handle) {
  return handle ? static_cast<CCommonDatabaseService*>(handle)->lastError().c_str() : "";
}
