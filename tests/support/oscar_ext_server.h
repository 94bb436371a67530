#pragma once
// A scripted extension (avatar) service for tests on a loopback port of its own, the one the
// test OSCAR service's redirect (01,05) sends clients to. Written from the wire layouts with the
// service's own byte helpers, never with the client's packet code.
//
// Threads: each connection is served by a thread of its own (TcpServer); every public member may
// be called from any thread. Give the messaging service RedirectFunction() and declare this
// object before that service, so that the service's threads are gone before this one ends.
//
// What it does on each connection: sends its hello (channel 1: 00 00 00 01 and TLV 0x8003, 12
// bytes); takes the client's cookie (channel 1, TLV 6), which must be one it handed out for an
// account (single use; any other ends the connection); sends the families (01,03) of 0x0001 and
// 0x0010; answers (01,17) with (01,18), (01,06) with (01,07); takes (01,08); the client's ready
// (01,02) makes the session ready. Then (10,02) stores the picture as the account's avatar and is
// acknowledged with (10,03) (4 bytes, the length 16, the MD5 of the picture), and (10,06) is
// answered with (10,07): the UIN asked for, the avatar id and flags, the hash, 4 bytes, the
// length 16 and the MD5 again, then the picture (word length), empty when there is none.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/oscar_server.h"
#include "support/tcp_server.h"

namespace pelnor::testing {

struct ExtServerOptions {
  // Hangs up when a picture arrives, before acknowledging it.
  bool hangUpOnUpload = false;
  // Hangs up when a picture is asked for, before sending it.
  bool hangUpOnRequest = false;
};

class OscarExtServer {
 public:
  static constexpr std::chrono::milliseconds kWait = std::chrono::seconds(20);

  explicit OscarExtServer(ExtServerOptions options = {});
  ~OscarExtServer();
  OscarExtServer(const OscarExtServer&) = delete;
  OscarExtServer& operator=(const OscarExtServer&) = delete;

  std::uint16_t Port() const;
  // Address and a new cookie for the account, as the redirect carries them.
  std::pair<std::string, std::string> Redirect(std::uint32_t uin);
  // Redirect() for OscarServer::SetServiceRedirect.
  OscarServer::ServiceRedirect RedirectFunction();
  // While set, redirects announce this address instead of the service's own.
  void SetRedirectAddress(std::optional<std::string> address);
  // While set, redirects carry cookies the service does not know.
  void SetBadCookies(bool bad);
  void SetOptions(ExtServerOptions options);

  // An avatar as if the account had uploaded it (id 1, flags 1).
  void SetAvatar(std::uint32_t uin, std::string picture);
  std::optional<std::string> AvatarOf(std::uint32_t uin) const;

  int Connections() const;
  int Refused() const;  // connections ended for an unknown cookie
  int ReadySessions() const;
  bool WaitReady(int count, std::chrono::milliseconds timeout = kWait) const;
  bool WaitRefused(int count, std::chrono::milliseconds timeout = kWait) const;
  std::string Log() const;

 private:
  void Serve(Peer& peer);
  void Note(std::string line);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  ExtServerOptions options_;
  std::map<std::string, std::uint32_t> cookies_;
  std::map<std::uint32_t, std::string> avatars_;
  std::optional<std::string> redirectAddress_;
  bool badCookies_ = false;
  std::uint32_t serial_ = 0;
  int connections_ = 0;
  int refused_ = 0;
  int ready_ = 0;
  std::vector<std::string> log_;
  // Last: its threads use the members above and are gone before they are.
  TcpServer server_;
};

}  // namespace pelnor::testing
