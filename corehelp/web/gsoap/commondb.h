// The fleet database service: SOAP 1.1, document/literal, every child
// element qualified. soapcpp2 turns this into the sender (corehelp) and the
// loopback service (testing).

//gsoap ns service name:        commondbsvc
//gsoap ns service namespace:   urn:commondbsvc
//gsoap ns service location:    http://127.0.0.1:9092/commondbsvc
//gsoap ns service style:       document
//gsoap ns service encoding:    literal
//gsoap ns schema namespace:    urn:commondbsvc
//gsoap ns schema elementForm:  qualified
//gsoap ns schema attributeForm: unqualified

// ErrorCode is a pointer so that a reply without it reads as a broken reply
// rather than as error code 0.
struct ns__StartSessionResponse {
  int *ErrorCode;
  char *SessionID;
};

struct ns__SendMessageResponse {
  int *ErrorCode;
  char *MessageOutput;
};

struct ns__StopSessionResponse {
  int *ErrorCode;
};

int ns__StartSession(struct ns__StartSessionResponse &result);

int ns__SendMessage(char *SessionID, char *MessageClass, char *MessageInput, int Response,
                    struct ns__SendMessageResponse &result);

int ns__StopSession(char *SessionID, struct ns__StopSessionResponse &result);
