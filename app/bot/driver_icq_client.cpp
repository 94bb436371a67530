/*
 * Adapts icq::TICQClient to the DriverClient seam. Construction fixes the bot's client properties
 * and records the login server the client then holds. ApplySettings copies the login settings into
 * the client's properties before each login. SetEvents wraps the driver's handlers into the
 * client's event signatures and drops their sender pointer; the client's single OnError event is
 * split three ways, into a rate notice, a login refusal with a code, or a plain error. The other
 * operations forward straight to the client.
 */
#include "app/bot/driver_icq_client.h"

namespace pelnor {

TicqDriverClient::TicqDriverClient() : TicqDriverClient(std::make_unique<icq::TICQClient>()) {}

TicqDriverClient::TicqDriverClient(std::unique_ptr<icq::TICQClient> client)
    : client_(std::move(client)) {
  icq::TICQClient& c = *client_;
  c.ProxyPort = 0;
  c.SecureLogin = false;
  c.UIN = 0;
  // Only a client built with no server gets the default here; an adopted client that already names
  // a server keeps it.
  if (c.ICQServer.empty()) c.ICQServer = icq::kDefaultLoginServer;
  c.ICQPortViaHTTP = 80;
  c.ICQPort = icq::kDefaultLoginPort;
  c.SetPortFirst(3000);
  c.SetPortLast(50000);
  c.ConvertToPlaintext = false;
  c.TypingNotifications = false;
  c.Avatars = false;
  c.ConnectionTimeout = 0;
  // The operator reads the reasons in the bot's own language.
  c.SetErrorLang(icq::LANG_RU);
  // Taken after the fallback above, so that ApplySettings can put this server back whenever the
  // settings name none; for an adopted client, its own server counts as the default.
  defaultServer_ = c.ICQServer;
}

TicqDriverClient::~TicqDriverClient() = default;

void TicqDriverClient::SetEvents(DriverClientEvents events) {
  icq::TICQClient& c = *client_;
  // An empty handler becomes a null event, so the client never calls an empty std::function, which
  // would throw std::bad_function_call.
  const auto notify = [](std::function<void()> handler) -> icq::TNotifyEvent {
    if (!handler) return nullptr;
    return [handler = std::move(handler)](void*) { handler(); };
  };
  c.OnLogin = notify(std::move(events.OnLogin));
  c.OnLogOff = notify(std::move(events.OnLogOff));
  c.OnConnectionFailed = notify(std::move(events.OnConnectionFailed));
  // Each event is cleared first, so a new set without this handler detaches the one installed
  // before.
  c.OnMessageRecv = nullptr;
  if (events.OnMessageRecv)
    c.OnMessageRecv = [handler = std::move(events.OnMessageRecv)](void*, const std::string& Msg,
                                                                  const std::string& UIN) {
      handler(Msg, UIN);
    };
  c.OnOfflineMsgRecv = nullptr;
  if (events.OnOfflineMsgRecv)
    c.OnOfflineMsgRecv = [handler = std::move(events.OnOfflineMsgRecv)](
                             void*, icq::TDateTime DateTime, const std::string& Msg,
                             const std::string& UIN) { handler(DateTime, Msg, UIN); };
  c.OnAuthRequest = nullptr;
  if (events.OnAuthRequest)
    c.OnAuthRequest = [handler = std::move(events.OnAuthRequest)](void*, const std::string& UIN,
                                                                  const std::string& Reason) {
      handler(UIN, Reason);
    };
  c.OnError = nullptr;
  // OnError is installed when any of the three handlers is present, since all three arrive through
  // this one client event.
  if (events.OnError || events.OnLoginRefused || events.OnRateNotice)
    c.OnError = [this, error = std::move(events.OnError),
                 refused = std::move(events.OnLoginRefused),
                 rate = std::move(events.OnRateNotice)](void*, icq::TErrorType Kind,
                                                        const std::string& Text) {
      // Order of choice: a rate notice the client reports goes to OnRateNotice; otherwise a login
      // error carrying a nonzero server code goes to OnLoginRefused; anything else goes to
      // OnError. That includes a notice with no rate handler, a refusal with code 0, and a refusal
      // with no refusal handler. The code and the notice are read from the client at the moment of
      // the error.
      const bool refusal = Kind == icq::ERR_LOGIN || Kind == icq::ERR_LOGIN_BAD_UINORPASSW;
      const std::uint8_t code = client_->LoginErrorCode();
      const std::optional<icq::TRateNotice>& notice = client_->ReportedRateNotice();
      if (notice && rate) {
        rate(*notice);
      } else if (refusal && code != 0 && refused) {
        refused(code, Text);
      } else if (error) {
        error(Kind, Text);
      }
    };
  c.OnServerDisconnect = nullptr;
  if (events.OnServerDisconnect)
    c.OnServerDisconnect = [handler = std::move(events.OnServerDisconnect)](
                               void*, std::int32_t Reason, const std::string& Description) {
      handler(Reason, Description);
    };
}

void TicqDriverClient::ApplySettings(const ClientLoginSettings& s) {
  icq::TICQClient& c = *client_;
  c.ProxyAuth = s.ProxyAuth;
  c.ProxyResolve = s.ProxyResolve;
  c.ProxyType = s.ProxyType;
  c.ProxyHost = s.ProxyHost;
  c.ProxyPort = s.ProxyPort;
  c.ProxyUserID = s.ProxyUserID;
  c.ProxyPass = s.ProxyPass;
  c.TypingNotifications = s.TypingNotifications;
  c.UIN = s.UIN;
  c.Password = s.Password;
  c.ICQPort = s.ICQPort;
  // An empty server in the settings restores the server recorded at construction, not whatever an
  // earlier ApplySettings wrote.
  c.ICQServer = s.ICQServer.empty() ? defaultServer_ : s.ICQServer;
}

bool TicqDriverClient::LoggedIn() const {
  return client_->LoggedIn();
}

void TicqDriverClient::Login(std::uint32_t Status, bool BirthDay) {
  client_->Login(Status, BirthDay);
}

void TicqDriverClient::LogOff() {
  client_->LogOff();
}

void TicqDriverClient::Disconnect() {
  client_->Disconnect();
}

void TicqDriverClient::SendICQMessage(std::uint32_t UIN, const std::string& Text) {
  client_->SendICQMessage(UIN, Text);
}

icq::TMessageForm TicqDriverClient::IncomingMessageForm() const {
  return client_->IncomingMessageForm();
}

void TicqDriverClient::SendICQMessageInForm(std::uint32_t UIN, const std::string& Text,
                                            icq::TMessageForm Form) {
  // The client's overload that takes a form; SendICQMessage above uses the one without.
  client_->SendICQMessage(UIN, Text, Form);
}

void TicqDriverClient::SendKeepAlive() {
  client_->SendKeepAlive();
}

void TicqDriverClient::SendAuthResponse(std::uint32_t UIN, bool Grant, const std::string& Reason) {
  client_->SendAuthResponse(UIN, Grant, Reason);
}

void TicqDriverClient::RequestOfflineMessages() {
  client_->RequestOfflineMessages();
}

void TicqDriverClient::SetAuthorization(bool AuthRequired, bool WebAware) {
  client_->SetAuthorization(AuthRequired, WebAware);
}

std::uint32_t TicqDriverClient::MessageSendDelay() const {
  return client_->MessageSendDelay();
}

bool TicqDriverClient::OfflineMessagesDeleted() const {
  return client_->OfflineMessagesDeleted();
}

}  // namespace pelnor
