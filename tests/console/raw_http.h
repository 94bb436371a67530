#pragma once
// One HTTP exchange over a real socket on 127.0.0.1: the request is written
// byte for byte as the test gives it, the answer read until the server has sent
// the length it announced.

#include <QTcpSocket>

#include <string>

#include "support/event_loop.h"

namespace pelnor::testing {

// A status of 0 means no complete head and body were read before the wait ended.
struct RawAnswer {
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;
};

// The request is written only after the connected signal fires. Read bytes build up in one buffer
// that complete() checks again on each wait round.
inline RawAnswer RawExchange(quint16 port, const std::string& request) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  std::string bytes;
  RawAnswer answer;
  QObject::connect(&socket, &QTcpSocket::connected, [&] {
    socket.write(request.data(), static_cast<qint64>(request.size()));
  });
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { bytes += socket.readAll().toStdString(); });
  const auto complete = [&] {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string head = bytes.substr(0, end);
    std::size_t length = 0;
    const std::size_t at = head.find("Content-Length: ");
    // 16 is the length of "Content-Length: ". The match is case-sensitive, and a head without that
    // header counts as a body of length 0.
    if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
    // The head ends at end, and four bytes of CRLFCRLF follow it. For example, with end 100 and
    // length 20, at least 124 bytes are needed.
    if (bytes.size() < end + 4 + length) return false;
    answer.head = head;
    answer.body = bytes.substr(end + 4, length);
    // In "HTTP/1.1 403 Forbidden" the three status digits sit at offsets 9 to 11.
    answer.status = std::stoi(head.substr(9, 3));
    return true;
  };
  // A close by the server also ends the wait. If the head or body was incomplete by then, answer
  // keeps its empty fields and status 0.
  WaitUntil([&] { return complete() || socket.state() == QAbstractSocket::UnconnectedState; });
  return answer;
}

inline std::string Header(const RawAnswer& answer, const std::string& name) {
  // The leading CRLF keeps the status line from matching. It also stops a name that is only the
  // tail of a longer header name from matching. Only the first such header is returned.
  const std::size_t at = answer.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // Skips the CRLF before the name (2 bytes) and the ": " after it (2 bytes).
  const std::size_t from = at + name.size() + 4;
  return answer.head.substr(from, answer.head.find("\r\n", from) - from);
}

// The Cookie line is left out when cookie is empty, so a request with no session is sent.
inline std::string Get(const std::string& path, const std::string& cookie = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

inline std::string Post(const std::string& path, const std::string& form,
                        const std::string& cookie = "") {
  // Content-Length counts the form's bytes as given, so the form must already be URL-encoded by
  // the caller.
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form;
}

}  // namespace pelnor::testing
