/*
 * Each connection the TCP server hands over is served on its own thread. Serve reads a request
 * head, records and counts it, and answers by path: a hello gets the session and data host, a
 * monitor gets the next queued body, and a data POST is split into tunnel records before it is
 * answered. Test calls change shared flags under one mutex and wake the waiting connections
 * through one condition variable. Held and stalled answers therefore resume, or end, when the test
 * acts or when the destructor sets stopping_. Getters copy the recorded state under the same lock.
 */
#include "support/http_gateway.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace pelnor::testing {
namespace {

// Big-endian, and only the low 16 bits are kept: 0x1234 gives the bytes 12 then 34.
void Put16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Answer(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Value of `name=` in the query of a request line.
std::string Query(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(name + "=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 1;
  const std::size_t end = line.find_first_of("& ", start);
  return line.substr(start, end - start);
}

}  // namespace

FakeHttpGateway::FakeHttpGateway() : server_([this](Peer& peer) { Serve(peer); }) {}

// Wakes every waiting Serve so it returns. server_ is declared last, so it is destroyed after this
// body and stops its threads while the state they use still exists.
FakeHttpGateway::~FakeHttpGateway() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

std::string FakeHttpGateway::MakeRecord(std::uint16_t type, const std::string& payload) {
  std::string out;
  // The length counts the 12 header bytes after it plus the payload. An empty payload gives 12,
  // and the whole record is then 14 bytes.
  Put16(out, static_cast<unsigned>(payload.size() + 12));
  Put16(out, 0x0443);
  Put16(out, type);
  // Six zero bytes, then a 16-bit 1, so each record's payload starts 14 bytes in.
  out += std::string("\0\0\0\0\0\0\0\1", 8);
  return out + payload;
}

// The session starts 10 bytes after the record's version field.
std::string FakeHttpGateway::HelloBody() const {
  std::string record;
  Put16(record, 0x0443);
  Put16(record, 2);
  // With the 16-bit 2 above, these six bytes place the first session word 10 bytes after the
  // version.
  record += std::string(6, '\0');
  // Each 32-bit word goes out as two big-endian halves: 0x0123ABCD gives 01 23 ab cd.
  for (std::uint32_t word : kSession) {
    Put16(record, word >> 16);
    Put16(record, word & 0xFFFF);
  }
  const std::string host = DataHost();
  Put16(record, static_cast<unsigned>(host.size()));
  record += host;
  record += static_cast<char>(Port() & 0xFF);  // the port is little-endian here
  record += static_cast<char>(Port() >> 8);
  std::string out;
  // The outer 16-bit length covers the whole record built above.
  Put16(out, static_cast<unsigned>(record.size()));
  return out + record;
}

void FakeHttpGateway::QueueMonitorBody(std::string body) {
  std::lock_guard lock(mutex_);
  monitorBodies_.push_back(std::move(body));
  changed_.notify_all();
}

void FakeHttpGateway::HoldPostAnswers(bool hold) {
  std::lock_guard lock(mutex_);
  holdPosts_ = hold;
  changed_.notify_all();
}

void FakeHttpGateway::StallAnswers() {
  std::lock_guard lock(mutex_);
  stalled_ = true;
  changed_.notify_all();
}

void FakeHttpGateway::DripStalledPosts() {
  std::lock_guard lock(mutex_);
  ++drips_;
  changed_.notify_all();
}

std::vector<FakeHttpGateway::Post> FakeHttpGateway::Posts() const {
  std::lock_guard lock(mutex_);
  return posts_;
}

std::vector<std::string> FakeHttpGateway::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeHttpGateway::Hellos() const {
  std::lock_guard lock(mutex_);
  return hellos_;
}

int FakeHttpGateway::Monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void FakeHttpGateway::Serve(Peer& peer) {
  // In a stall every answer, or its head, goes before the request is read, so
  // that it waits for the proxy when the proxy turns to read it. The first
  // connection is the hello's.
  bool early = false;
  bool stalled = false;
  {
    std::lock_guard lock(mutex_);
    if (stalled_) {
      early = true;
      // Only connections after the first are stalled. The first still gets the full hello answer
      // early.
      stalled = connections_ > 0;
    }
    ++connections_;
  }
  // In a stall the answer goes out before the request is read, and a failed write ends the
  // connection.
  if (early && !peer.Write(stalled ? StalledHead() : Answer(HelloBody()))) return;
  const auto header = peer.ReadUntil("\r\n\r\n");
  if (!header) return;
  const std::string line = header->substr(0, header->find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*header);
  }
  if (line.find("/hello") != std::string::npos) {
    {
      std::lock_guard lock(mutex_);
      ++hellos_;
    }
    // When early is set, the hello answer was already written before the read.
    if (!early) peer.Write(Answer(HelloBody()));
  } else if (line.find("/monitor?") != std::string::npos) {
    std::string body;
    {
      std::lock_guard lock(mutex_);
      ++monitors_;
    }
    if (stalled) {
      ServeStalled(peer, false);
      return;
    }
    {
      std::unique_lock lock(mutex_);
      // Blocks until the test queues a body or the gateway stops. Bodies go to monitor requests in
      // the order the requests take them.
      changed_.wait(lock, [&] { return stopping_ || !monitorBodies_.empty(); });
      if (stopping_) return;
      body = std::move(monitorBodies_.front());
      monitorBodies_.pop_front();
    }
    peer.Write(Answer(body));
  } else if (line.find("/data?") != std::string::npos) {
    const std::string lowered = Lower(*header);
    const std::size_t at = lowered.find("content-length: ");
    // The whole head is lowered so the header name matches in any case. 16 is the length of
    // "content-length: ". A missing header means no body is read.
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(lowered.substr(at + 16));
    const auto body = peer.Read(length);
    if (!body) return;
    Post post;
    post.sid = Query(line, "sid");
    // A missing or malformed number reads as 0.
    post.seq = static_cast<unsigned>(std::strtoul(Query(line, "seq").c_str(), nullptr, 10));
    // Each record is a 2-byte length n followed by n bytes, with the type at offsets 4 and 5 and
    // the payload from offset 14. A length under 12, or one running past the body, ends the walk
    // and drops the rest. For example, a 20-byte body whose first n is 12 yields one empty record,
    // then stops because 14 + 14 > 20.
    for (std::size_t pos = 0; pos + 14 <= body->size();) {
      const auto* b = reinterpret_cast<const unsigned char*>(body->data() + pos);
      const std::size_t n = static_cast<std::size_t>(b[0] << 8 | b[1]);
      if (n < 12 || pos + 2 + n > body->size()) break;
      post.records.push_back(
          {static_cast<std::uint16_t>(b[4] << 8 | b[5]), body->substr(pos + 14, n - 12)});
      pos += 2 + n;
    }
    {
      std::unique_lock lock(mutex_);
      // Notes how many POSTs were answered before this one arrived. Unless stalled, it then blocks
      // while posts are held.
      post.answeredBefore = answered_;
      posts_.push_back(std::move(post));
      if (!stalled) changed_.wait(lock, [&] { return stopping_ || !holdPosts_; });
      if (stopping_) return;
    }
    if (stalled) {
      ServeStalled(peer, true);
      return;
    }
    peer.Write(Answer(""));
    std::lock_guard lock(mutex_);
    // Counted only after the answer is written, so a later POST sees this one as answered.
    ++answered_;
  } else {
    peer.Write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
}

std::string FakeHttpGateway::StalledHead() {
  // Builds an answer announcing kStalledBodySize body bytes, then cuts the body off to keep only
  // the head.
  const std::string answer = Answer(std::string(kStalledBodySize, '\0'));
  return answer.substr(0, answer.size() - kStalledBodySize);
}

void FakeHttpGateway::ServeStalled(Peer& peer, bool drips) {
  unsigned dripped = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Each DripStalledPosts call raises drips_ by one, and this loop writes one zero byte per
    // step. The monitor caller passes drips as false, so it only waits for the stop.
    changed_.wait(lock, [&] { return stopping_ || (drips && drips_ > dripped); });
    if (stopping_) return;
    ++dripped;
    // Once dripped reaches kStalledBodySize, no more bytes are written. At most 13 of the 14 body
    // bytes go out, so the answer never completes.
    if (dripped >= kStalledBodySize) continue;
    // The lock is released during the write, so test calls and other connections are not held up
    // by this peer.
    lock.unlock();
    const bool written = peer.Write(std::string(1, '\0'));
    lock.lock();
    if (!written) return;
  }
}

}  // namespace pelnor::testing
