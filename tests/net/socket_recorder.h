/*
 * Records a socket's events in order as short texts: Attach fills every handler a test may watch,
 * each pushing a label into events while receive also keeps the bytes and error keeps the text.
 * Tests then poll with WaitFor, count with Count, or compare the order with Main, which leaves out
 * the data-sent notices.
 */
#pragma once
// Records the events of a TEventSocket, in order, as short texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icq/net/custom_socket.h"
#include "support/event_loop.h"

namespace pelnor::testing {

struct SocketRecorder {
  std::vector<std::string> events;
  std::string received;
  std::string errorText;

  // Attach overwrites all six handlers, so a test that wants its own connect or receive handler
  // must set it after Attach, as the tests' Open helpers do by returning before tests assign
  // _OnConnect or _OnReceive.
  template <class T>
  void Attach(T& socket) {
    socket._OnConnect = [this](void*) { events.push_back("connect"); };
    socket._OnConnectError = [this](void*) { events.push_back("connect-error"); };
    socket._OnDisconnect = [this](void*) { events.push_back("disconnect"); };
    socket._OnDataSent = [this](void*) { events.push_back("sent"); };
    socket._OnError = [this](void*, icq::TErrorType type, const std::string& text) {
      // The label carries the error type as its integer value, so tests match texts such as "error
      // 0" rather than names.
      events.push_back("error " + std::to_string(type));
      errorText = text;
    };
    socket._OnReceive = [this](void*, const std::uint8_t* data, std::uint32_t length) {
      events.push_back("receive " + std::to_string(length));
      received.append(reinterpret_cast<const char*>(data), length);
    };
  }

  bool Has(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }

  int Count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e == event;
    return n;
  }

  // WaitFor scans the whole list on each poll, so it is true once the event has happened at any
  // point, not only as the newest event.
  bool WaitFor(const std::string& event) {
    return WaitUntil([&] { return Has(event); });
  }

  // Events other than data-sent notices, which come whenever the queue drains.
  std::vector<std::string> Main() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e != "sent") out.push_back(e);
    }
    return out;
  }
};

// Every worker thread has ended: nothing can raise an event any more.
inline ::testing::AssertionResult AllSocketThreadsEnded() {
  // Waits up to kGenerousTimeout for the worker count to reach zero and, on failure, reports how
  // many threads remain.
  if (icq::WaitForSocketThreads(kGenerousTimeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << icq::SocketThreadCount() << " socket threads still running";
}

}  // namespace pelnor::testing
