// The maker's update web service: SOAP 1.1, RPC style, SOAP encoding.
// soapcpp2 turns this into the client (corehelp) and the loopback service
// (testing); both sides therefore agree on every name and type below.

//gsoap ns1 service name:        hjw
//gsoap ns1 service namespace:   qelsystems:hjw.soap
//gsoap ns1 service style:       rpc
//gsoap ns1 service encoding:    encoded
//gsoap ns1 service method-action: GetSWLatestInfo "qelsystems:hjw.soap#GetSWLatestInfo"
//gsoap ns1 service method-action: CheckFirmwareUpdate "qelsystems:hjw.soap#CheckFirmwareUpdate"
//gsoap ns1 schema namespace:    qelsystems:hjw.soap

// The credentials element is always sent; both texts go as nil elements.
struct ns1__SoapUser {
  char *user_USCOREname;
  char *password;
};

struct ns1__SWIDInfo {
  char *GUID;
  char *key;
};

struct ns1__SWLatestInfoResponse {
  int result_USCOREcode;
  char *GUID;
  char *product_USCOREname;
  char *product_USCOREdesc;
  char *version_USCOREname;
  char *version_USCOREdesc;
  int major;
  int minor;
  int revision;
  int release_USCOREtimestamp;
  unsigned int package_USCOREsize;
  char *download_USCOREurl;
  char *release_USCOREnote_USCOREurl;
};

struct ns1__ProductCommonInfo {
  char *product_USCOREid;
  int product_USCOREtype;
};

// SOAP-encoded array: arrayType "ns1:ProductCommonInfo[n]", items named "item".
struct ArrayOfProductCommonInfo {
  struct ns1__ProductCommonInfo *__ptr;
  int __size;
};

struct ns1__FirmwareVersion {
  int major;
  int minor;
  int revision;
  int build;
};

struct ns1__FirmwareInfo {
  char *instrument_USCOREid;
  char *product_USCOREname;
  int product_USCOREtype;
  char *download_USCOREurl;
  char *version_USCOREname;
  char *release_USCOREnotes_USCOREurl;
  int release_USCOREdate;
  struct ns1__FirmwareVersion *firmware_USCOREversion;
};

struct ArrayOfFirmwareInfo {
  struct ns1__FirmwareInfo *__ptr;
  int __size;
};

struct ns1__FirmwareUpdateResponse {
  int result_USCOREcode;
  struct ArrayOfFirmwareInfo *response;
};

struct ns1__GetSWLatestInfoResponse {
  struct ns1__SWLatestInfoResponse *GetSWLatestInfoResponse;
};

struct ns1__CheckFirmwareUpdateResponse {
  struct ns1__FirmwareUpdateResponse *CheckFirmwareUpdateResponse;
};

//gsoap ns1 service method-style:    GetSWLatestInfo rpc
//gsoap ns1 service method-encoding: GetSWLatestInfo encoded
int ns1__GetSWLatestInfo(struct ns1__SoapUser *SoapUser, struct ns1__SWIDInfo *SWIDInfo,
                         struct ns1__GetSWLatestInfoResponse &result);

//gsoap ns1 service method-style:    CheckFirmwareUpdate rpc
//gsoap ns1 service method-encoding: CheckFirmwareUpdate encoded
int ns1__CheckFirmwareUpdate(struct ns1__SoapUser *SoapUser,
                             struct ArrayOfProductCommonInfo *ProductGuid,
                             struct ns1__CheckFirmwareUpdateResponse &result);
