/*
 * Logs a client in to a local test server inside a scoped application object, lets that object end
 * while the client stays connected, then frees the client. The returned status separates a login
 * that never completed (10) from events raised during teardown (11).
 */
#include "app_exit.h"

#include <QCoreApplication>
#include <memory>

#include "icq/client/icq_client.h"
#include "support/event_loop.h"
#include "support/oscar_server.h"

namespace pelnor::testing {

int ClientOutlivesApp(int argc, char** argv) {
  OscarServer server;
  server.AddAccount(1001, "pw");
  std::unique_ptr<icq::TICQClient> client;
  bool loggedIn = false;
  int lateEvents = 0;
  {
    QCoreApplication app(argc, argv);
    client = std::make_unique<icq::TICQClient>();
    client->UIN = 1001;
    client->Password = "pw";
    client->ICQServer = "127.0.0.1";
    client->ICQPort = server.LoginPort();
    client->ConnectionTimeout = 30;
    client->OnLogin = [&](void*) { loggedIn = true; };
    client->Login();
    // WaitUntil's default bound applies; 10 means the login event or the server's online mark
    // never arrived.
    if (!WaitUntil([&] { return loggedIn && server.IsOnline(1001); })) return 10;
    // Installed only after login, so only failures reported while the application ends or the
    // client is freed are counted.
    client->OnConnectionFailed = [&](void*) { ++lateEvents; };
    client->OnError = [&](void*, icq::TErrorType, const std::string&) { ++lateEvents; };
  }
  // The event loop is gone; the client still holds its connection.
  client.reset();
  if (lateEvents != 0) return 11;
  return 0;
}

}  // namespace pelnor::testing
