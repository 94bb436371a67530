// The scripted OSCAR service as a process, for tests written in another
// language: accounts 1001 (the bot, password pw1001) and 1002 (a user). It
// prints "ports LOGIN BOS" once listening, then reads one command a line from
// standard input and answers each with one line:
//   stop | restart        the service goes away, or comes back on its ports
//   online                "1" while the bot is logged in, else "0"
//   send TEXT             the user sends TEXT (UTF-8) to the bot: "ok" or "fail"
//   wait-reply TEXT       waits for a message from the bot holding TEXT: "ok" or "timeout"
//   quit                  (or the end of input) ends the process
#include <iostream>
#include <string>

#include "support/oscar_peer.h"
#include "support/oscar_server.h"
#include "support/oscar_text.h"

int main() {
  using pelnor::testing::OscarServer;
  OscarServer server;
  pelnor::testing::AddPeerAccount(server, 1001);
  pelnor::testing::AddPeerAccount(server, 1002);
  std::cout << "ports " << server.LoginPort() << ' ' << server.BosPort() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string command = line.substr(0, line.find(' '));
    const std::string text = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "quit") break;
    if (command == "stop") {
      server.Stop();
      std::cout << "ok" << std::endl;
    } else if (command == "restart") {
      server.Restart();
      std::cout << "ok" << std::endl;
    } else if (command == "online") {
      std::cout << (server.IsOnline(1001) ? "1" : "0") << std::endl;
    } else if (command == "send") {
      const bool sent = server.DeliverMessage(1002, 1001, pelnor::testing::oscar::Utf8ToCp1251(text));
      std::cout << (sent ? "ok" : "fail") << std::endl;
    } else if (command == "wait-reply") {
      const std::string wanted = pelnor::testing::oscar::Utf8ToCp1251(text);
      const bool seen = server.WaitForMessage([&](const pelnor::testing::SentMessage& m) {
        return m.from == 1001 && m.text8bit.find(wanted) != std::string::npos;
      });
      std::cout << (seen ? "ok" : "timeout") << std::endl;
    } else {
      std::cout << "unknown command" << std::endl;
    }
  }
  return 0;
}
