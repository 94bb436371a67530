#pragma once
// A client on real sockets against the test OSCAR service, with what it hears
// written down as short lines. Header only: it needs the client library, which
// the support library does not link.
//
// Threading: the main thread, whose event loop the waits run (the client's
// sockets hand everything to it).

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "icq/client/icq_client.h"
#include "support/event_loop.h"
#include "support/oscar_server.h"

namespace pelnor::testing {

struct OscarPeer {
  // The account's password is "pw" and its UIN.
  OscarPeer(const OscarServer& server, std::uint32_t uin)
      : Client(std::make_unique<icq::TICQClient>()) {
    Client->UIN = uin;
    Client->Password = "pw" + std::to_string(uin);
    Client->ICQServer = "127.0.0.1";
    Client->ICQPort = server.LoginPort();
    Client->OnLogin = [this](void*) { Events.push_back("Login"); };
    Client->OnConnectionFailed = [this](void*) { Events.push_back("ConnectionFailed"); };
    Client->OnLogOff = [this](void*) { Events.push_back("LogOff"); };
    Client->OnError = [this](void*, icq::TErrorType type, const std::string& text) {
      Events.push_back("Error " + std::to_string(type) + " " + text);
    };
    Client->OnMessageRecv = [this](void*, const std::string& msg, const std::string& from) {
      Heard.push_back(from + ": " + msg);
    };
  }

  bool Has(const std::string& event) const {
    return std::find(Events.begin(), Events.end(), event) != Events.end();
  }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(Events.begin(), Events.end(), event));
  }
  // Logs in and waits for the outcome; true when logged in.
  bool LogIn() {
    const int logins = Count("Login");
    const int failures = Count("ConnectionFailed");
    Client->Login();
    return WaitUntil(
               [&] { return Count("Login") > logins || Count("ConnectionFailed") > failures; }) &&
           Count("Login") > logins;
  }

  std::unique_ptr<icq::TICQClient> Client;
  std::vector<std::string> Events;
  std::vector<std::string> Heard;  // messages and other deliveries, in order
};

// Registers the account OscarPeer logs in with.
inline void AddPeerAccount(OscarServer& server, std::uint32_t uin) {
  server.AddAccount(uin, "pw" + std::to_string(uin));
}

}  // namespace pelnor::testing
