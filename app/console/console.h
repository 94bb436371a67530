#pragma once
// The web console of a running bot, started from its options: the secret
// (the password file, else the state folder's key, made at the first start),
// the metrics key beside it, the server listening. The bot's events go to
// State(). The key itself never reaches the log: only its file's name.
//
// Threading: the main thread, with an event loop running after Start.

#include <functional>
#include <memory>
#include <string>

#include "app/console/console_server.h"
#include "app/console/console_state.h"

namespace pelnor::console {

class Console {
 public:
  // Nothing, with the reason (Russian, UTF-8) in `error`, when the secret cannot
  // be had or the server cannot listen; then the bot must not start. `log`
  // takes Windows-1251 lines, stamped.
  static std::unique_ptr<Console> Start(const std::string& address,
                                        const std::string& passwordFile,
                                        std::function<Figures()> figures, ConsoleServer::Log log,
                                        std::string& error);

  ConsoleState& State() { return state_; }
  ConsoleServer& Server() { return *server_; }
  quint16 Port() const { return port_; }

 private:
  Console() = default;
  ConsoleState state_;
  std::unique_ptr<ConsoleServer> server_;
  quint16 port_ = 0;
};

}  // namespace pelnor::console
