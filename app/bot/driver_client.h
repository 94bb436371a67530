#pragma once
// What the bot driver needs of the ICQ client: the settings it copies in before
// each login, the operations it calls, and the events it handles. The product
// adapts the real icq::TICQClient to it (TicqDriverClient); logic tests use a
// scripted one.
//
// Threading: main thread only, events included. An implementation raises events
// after the call that caused them has begun (LogOff raises OnConnectionFailed
// and OnLogOff from inside), never after it has been destroyed. A handler may
// call any operation. Nothing here throws.

#include <cstdint>
#include <functional>
#include <string>

#include "icq/client/message_form.h"
#include "icq/client/rate_classes.h"
#include "icq/codec/errors.h"
#include "icq/codec/proxy_type.h"

namespace pelnor {

// The client properties the connect routine writes, under the client's names.
struct ClientLoginSettings {
  bool ProxyAuth = false;
  bool ProxyResolve = false;
  icq::TProxyType ProxyType = icq::P_NONE;
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  std::string ProxyUserID;
  std::string ProxyPass;
  bool TypingNotifications = false;
  std::uint32_t UIN = 0;
  std::string Password;
  std::uint16_t ICQPort = 5190;
  // Login server host; empty means the client's own default.
  std::string ICQServer;

  bool operator==(const ClientLoginSettings&) const = default;
};

// Texts are Windows-1251 and valid during the call; UINs are decimal text as the
// server sent them (not checked). An unassigned event is skipped.
struct DriverClientEvents {
  std::function<void()> OnLogin;
  std::function<void()> OnLogOff;
  std::function<void()> OnConnectionFailed;
  std::function<void(const std::string& Msg, const std::string& UIN)> OnMessageRecv;
  // Days since 30 December 1899.
  std::function<void(double DateTime, const std::string& Msg, const std::string& UIN)>
      OnOfflineMsgRecv;
  std::function<void(const std::string& UIN, const std::string& Reason)> OnAuthRequest;
  // Why something failed, in the client's error language (Russian for the bot):
  // before the OnConnectionFailed of the same failure, or alone for a fault the
  // session survives.
  std::function<void(icq::TErrorType Kind, const std::string& Text)> OnError;
  // The login server refused the login with `Code` (the low byte of its error
  // TLV; `Text` is the client's); raised in place of OnError, before
  // OnConnectionFailed.
  std::function<void(std::uint8_t Code, const std::string& Text)> OnLoginRefused;
  // The server ended the session (`Reason` its code, `Description` its text),
  // before OnConnectionFailed.
  std::function<void(std::int32_t Reason, const std::string& Description)> OnServerDisconnect;
  // The server's rate notice: a SNAC dropped, or only a warning; raised in
  // place of OnError.
  std::function<void(const icq::TRateNotice& Notice)> OnRateNotice;
};

class DriverClient {
 public:
  DriverClient() = default;
  DriverClient(const DriverClient&) = delete;
  DriverClient& operator=(const DriverClient&) = delete;
  virtual ~DriverClient() = default;

  // Replaces all handlers; an empty set detaches the driver.
  virtual void SetEvents(DriverClientEvents events) = 0;
  // Takes effect at the next Login.
  virtual void ApplySettings(const ClientLoginSettings& settings) = 0;

  virtual bool LoggedIn() const = 0;
  // Ends in OnLogin or OnConnectionFailed; a login in progress starts afresh.
  virtual void Login(std::uint32_t Status, bool BirthDay) = 0;
  // OnConnectionFailed first when logged in, then OnLogOff.
  virtual void LogOff() = 0;
  // No goodbye; OnConnectionFailed when logged in.
  virtual void Disconnect() = 0;
  // These four send nothing while not logged in.
  virtual void SendICQMessage(std::uint32_t UIN, const std::string& Text) = 0;
  virtual void SendKeepAlive() = 0;
  virtual void SendAuthResponse(std::uint32_t UIN, bool Grant, const std::string& Reason) = 0;
  // The stored messages arrive later as OnOfflineMsgRecv, or not at all.
  virtual void RequestOfflineMessages() = 0;
  virtual void SetAuthorization(bool AuthRequired, bool WebAware) = 0;

  // The form of the live message being handled (inside OnMessageRecv): how it
  // came, so that the answer can go back the same way. A client that cannot
  // tell says MF_8BIT.
  virtual icq::TMessageForm IncomingMessageForm() const { return icq::MF_8BIT; }
  // Milliseconds until an answer sent now would leave, as the service's rate
  // classes allow; 0 at once. A client that does not pace says 0.
  virtual std::uint32_t MessageSendDelay() const { return 0; }
  // The request that deletes the stored messages delivered since the last
  // Login has left: the server will not deliver them again. A client that
  // cannot tell says false.
  virtual bool OfflineMessagesDeleted() const { return false; }
  // SendICQMessage in a form; MF_8BIT, and a client without other forms, send
  // exactly as SendICQMessage.
  virtual void SendICQMessageInForm(std::uint32_t UIN, const std::string& Text,
                                    icq::TMessageForm Form) {
    (void)Form;
    SendICQMessage(UIN, Text);
  }
};

}  // namespace pelnor
