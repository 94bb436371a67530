#pragma once
// The real ICQ client behind the driver's seam. Construction applies the bot's
// client settings (plain login, no login watchdog, no typing notifications, no
// avatars, ports 5190/80, port range 3000-50000); every other property keeps the
// client's own construction value.
//
// Threading and lifetime: as icq::TICQClient (main thread; destroying it raises
// nothing).

#include <memory>
#include <string>

#include "app/bot/driver_client.h"
#include "icq/client/icq_client.h"

namespace pelnor {

class TicqDriverClient final : public DriverClient {
 public:
  // A client on sockets.
  TicqDriverClient();
  // Adopts a client built elsewhere (tests give one on scripted connections).
  explicit TicqDriverClient(std::unique_ptr<icq::TICQClient> client);
  ~TicqDriverClient() override;

  icq::TICQClient& Client() { return *client_; }

  void SetEvents(DriverClientEvents events) override;
  void ApplySettings(const ClientLoginSettings& settings) override;
  bool LoggedIn() const override;
  void Login(std::uint32_t Status, bool BirthDay) override;
  void LogOff() override;
  void Disconnect() override;
  void SendICQMessage(std::uint32_t UIN, const std::string& Text) override;
  void SendKeepAlive() override;
  void SendAuthResponse(std::uint32_t UIN, bool Grant, const std::string& Reason) override;
  void RequestOfflineMessages() override;
  void SetAuthorization(bool AuthRequired, bool WebAware) override;
  icq::TMessageForm IncomingMessageForm() const override;
  void SendICQMessageInForm(std::uint32_t UIN, const std::string& Text,
                            icq::TMessageForm Form) override;
  std::uint32_t MessageSendDelay() const override;
  bool OfflineMessagesDeleted() const override;

 private:
  std::unique_ptr<icq::TICQClient> client_;
  // The client's own login server, used when the settings name none.
  std::string defaultServer_;
};

}  // namespace pelnor
