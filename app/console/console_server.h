#pragma once
// The console's HTTP server (Qt's HTTP server module) on the bot's own event
// loop. Pages and the JSON status need a session from a login; every POST that
// changes something needs the session's page token ("csrf" field) too. The
// JSON status and the Prometheus text also open to the read-only metrics token
// ("Authorization: Bearer ..."). Failed logins are answered after LoginDelay,
// by a timer, and logged through `log`; while such an answer is pending the
// next attempt is refused unchecked. On a loopback address, a request that
// names another host than this machine's (a rebound name) is refused. A password is checked on a worker thread,
// so that its slow hash never holds up an answer.
//
// Threading: construct, use and destroy on the main thread.

#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/console/console_auth.h"
#include "app/console/console_state.h"

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

class QTimer;

namespace pelnor::console {

class ConsoleBrain;

struct ListenAddress {
  QHostAddress address;
  quint16 port = 0;  // 0: any free port (tests)
};

// "ADDRESS:PORT", "[v6]:PORT" or "localhost:PORT"; nothing when unusable (said
// in `error`, Russian UTF-8).
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error);

struct ServerOptions {
  ListenAddress listen;
  std::chrono::milliseconds loginDelayBase{1000};
  std::chrono::milliseconds loginDelayCap{30000};
};

class ConsoleServer {
 public:
  // Windows-1251 lines for the bot's log.
  using Log = std::function<void(const std::string& line)>;
  ConsoleServer(ServerOptions options, Secret secret, std::string metricsToken,
                ConsoleState& state, std::function<Figures()> figures, Log log);
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // The brain's pages, when given (lives longer than the server).
  void SetBrain(ConsoleBrain* brain) { brain_ = brain; }

  // Starts listening; the port listened on, or 0 with the reason in `error`.
  // An address other than loopback is refused unless the secret is a password.
  quint16 Listen(std::string& error);

 private:
  struct Request;
  void Route();
  void RouteBrain();
  void Login(const QHttpServerRequest& request, QHttpServerResponder&& responder);
  void LoginChecked(bool ok, const std::string& from, std::shared_ptr<QHttpServerResponder> r);
  // The event loop's look for the password check's verdict.
  void TakeVerdict();
  void Guarded(const QHttpServerRequest& request, QHttpServerResponder& responder, bool change,
               const std::function<void(const Request&)>& handle);
  bool MetricsAllowed(const QHttpServerRequest& request);
  // On loopback: the request names a host other than this machine's.
  bool ForeignHost(const QHttpServerRequest& request) const;
  static void RefuseHost(QHttpServerResponder& responder);

  ServerOptions options_;
  Secret secret_;
  std::string metricsToken_;
  ConsoleState& state_;
  std::function<Figures()> figures_;
  Log log_;
  ConsoleBrain* brain_ = nullptr;
  Sessions sessions_;
  int failures_ = 0;
  bool answerPending_ = false;
  std::unique_ptr<QObject> timers_;
  // The slow password check runs on a thread of its own, one at a time; the
  // event loop looks for its verdict on a short timer, so that the verdict
  // crosses threads under a std::mutex that thread checkers see. Destroying
  // the server waits for a check under way.
  struct PasswordCheck;
  std::unique_ptr<PasswordCheck> check_;
  QTimer* checkPoll_ = nullptr;  // a child of timers_
  std::unique_ptr<QHttpServer> http_;
};

}  // namespace pelnor::console
