#pragma once
// A scripted stand-in for the service's HTTP gateway, reached through an HTTP
// proxy: it answers the hello request with a session, holds monitor requests
// until the test gives it something to deliver, and records every data POST
// with the tunnel records in its body.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/tcp_server.h"

namespace pelnor::testing {

class FakeHttpGateway {
 public:
  struct Record {
    std::uint16_t type;
    std::string payload;
  };
  struct Post {
    std::string sid;
    unsigned seq = 0;
    std::vector<Record> records;
    // Data POSTs answered when this one arrived: a gateway takes a session's
    // data only once its login POST has been answered.
    unsigned answeredBefore = 0;
  };

  // The session the hello reply hands out: four 32-bit numbers, sent big-endian.
  static constexpr std::uint32_t kSession[4] = {0x0123ABCD, 0x00000001, 0xDEADBEEF, 0x7FFFFFFF};
  static constexpr const char* kSessionHex = "0123abcd00000001deadbeef7fffffff";

  FakeHttpGateway();
  ~FakeHttpGateway();

  std::uint16_t Port() const { return server_.Port(); }
  // Where the hello reply tells the client to send its data requests.
  std::string DataHost() const { return "127.0.0.1:" + std::to_string(Port()); }

  // One tunnel record: length, version 0x0443, type, reserved, channel, payload.
  static std::string MakeRecord(std::uint16_t type, const std::string& payload);

  // The body of the next monitor answer (bodies are delivered one per answer).
  void QueueMonitorBody(std::string body);
  // While held, data POSTs get no answer.
  void HoldPostAnswers(bool hold);
  // Called before the client connects: the first connection gets the hello's
  // answer, every later one the head of an answer whose body is never complete,
  // each as it connects. A proxy then waits for that body with a poll, which a
  // stop and resume of its process leave alone; one waiting for an answer's
  // head sits in a read with a time-out, which they interrupt, and drops the
  // request.
  void StallAnswers();
  // Sends one more byte of each stalled POST answer's body, never its last.
  void DripStalledPosts();

  std::vector<Post> Posts() const;
  // Request lines and headers, in arrival order.
  std::vector<std::string> Requests() const;
  int Hellos() const;
  int Monitors() const;  // monitor requests received

 private:
  void Serve(Peer& peer);
  static constexpr std::size_t kStalledBodySize = 14;  // one empty tunnel record
  static std::string StalledHead();
  // Until the gateway stops; `drips` says whether DripStalledPosts feeds it.
  void ServeStalled(Peer& peer, bool drips);
  std::string HelloBody() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool holdPosts_ = false;
  bool stalled_ = false;
  unsigned drips_ = 0;
  unsigned connections_ = 0;
  std::deque<std::string> monitorBodies_;
  std::vector<Post> posts_;
  unsigned answered_ = 0;
  std::vector<std::string> requests_;
  int hellos_ = 0;
  int monitors_ = 0;
  TcpServer server_;  // last: its threads stop before the state above goes
};

}  // namespace pelnor::testing
