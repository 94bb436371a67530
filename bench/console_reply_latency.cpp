// What an open console costs the answers: the real BotDriver logged in to the
// tests' scripted OSCAR service answers messages one at a time, while the web
// console on the same event loop is polled as pages poll it (the status JSON
// and the new log lines), or not polled at all. Blocks of messages alternate
// between the two, so that a drift of the shared machine falls on both.
//
//   build/<dir>/bench/bench_console_reply_latency [--messages=2000] [--poll-ms=100]
//
// A page polls every 2 s; the default here is every 100 ms, twenty pages'
// worth. --poll-ms=0 polls back to back, so that a request is being served
// whenever a message comes: far above what pages ask.
// Reply time: from the message handed to the service to the reply seen by it.
// The goal: the p99 with polling within 10% of the p99 without.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/console/console_server.h"
#include "app/console/console_state.h"
#include "app/qt/product_driver.h"
#include "support/oscar_peer.h"
#include "support/oscar_server.h"
#include "support/oscar_text.h"

namespace pelnor {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kBot = 1001;
constexpr std::uint32_t kUser = 1002;
constexpr int kQuestions = 2000;
constexpr std::size_t kBlock = 25;

// One request on a fresh connection, blocking; the whole answer.
std::string Exchange(quint16 port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    // Until the length the head announced has come.
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = answer.find("\r\n\r\n");
      const std::size_t length = answer.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos && length < end &&
          answer.size() >= end + 4 + std::stoul(answer.substr(length + 16)))
        break;
    }
  }
  ::close(fd);
  return answer;
}

// A question of its own for each number: every digit tagged with its place, so
// that no question holds another's pieces all (111 would match 1111).
std::string Question(int number) {
  std::string text = "question";
  for (const char place : {'a', 'b', 'c', 'd'}) {
    text += std::string(" ") + place + static_cast<char>('0' + number % 10);
    number /= 10;
  }
  return text;
}

double Quantile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}

}  // namespace
}  // namespace pelnor

int main(int argc, char** argv) {
  using namespace pelnor;
  std::size_t messages = 2000;
  int pollMs = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--messages=", 11) == 0) messages = std::strtoul(argv[i] + 11, nullptr, 10);
    if (std::strncmp(argv[i], "--poll-ms=", 10) == 0) pollMs = std::atoi(argv[i] + 10);
  }
  messages = std::min<std::size_t>(messages, kQuestions);
  QCoreApplication app(argc, argv);

  testing::OscarServer service;
  testing::AddPeerAccount(service, kBot);
  testing::AddPeerAccount(service, kUser);
  ConnectionSettings fields;
  fields.uin = std::to_string(kBot);
  fields.password = "pw" + std::to_string(kBot);
  fields.icqPort = std::to_string(service.LoginPort());
  fields.server = "127.0.0.1";
  // The bot's events go to the console alone, as they would with a page open.
  console::ConsoleState state;
  BrainInUse bot;
  std::vector<std::string> lines;
  for (int i = 0; i < kQuestions; ++i) {
    lines.push_back("Q " + Question(i));
    lines.push_back("A answer " + std::to_string(i));
  }
  bot.brain().Assign(lines);
  ProductDriver driver(bot, state, [fields] { return fields; });

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pelnor_bench_console_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  console::StartCrypto();
  std::string tokenPath, error;
  bool created = false;
  auto secret = console::Secret::FromTokenFile(dir.string(), tokenPath, created, error);
  std::string token(48, '\0');
  if (std::FILE* f = std::fopen(tokenPath.c_str(), "r")) {
    token.resize(std::fread(token.data(), 1, token.size(), f));
    std::fclose(f);
  }
  console::ServerOptions options;
  options.listen.address = QHostAddress(QHostAddress::LocalHost);
  console::ConsoleServer server(
      options, std::move(*secret), "", state,
      [&] {
        return console::Figures{driver.Online(), driver.AnswersSent(), driver.WaitingReplies(),
                                bot.brain().Count(), "brain"};
      },
      [](const std::string&) {});
  const quint16 port = server.Listen(error);
  if (port == 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::vector<double> quiet, polled;
  std::atomic<bool> polling{false}, done{false};
  std::atomic<long> polls{0};
  std::thread poller([&] {
    const std::string form = "password=" + token;
    const std::string login = Exchange(port, "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                                                 std::to_string(form.size()) + "\r\n\r\n" + form);
    const std::size_t at = login.find("pelnor_session=");
    const std::string cookie = login.substr(at, login.find(';', at) - at);
    // As the log page does: only the lines after the last one it has.
    std::string after = "0";
    while (!done) {
      if (polling) {
        for (const std::string& path : {std::string("/api/status"), "/api/log?after=" + after}) {
          const std::string answer =
              Exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                                 "\r\n\r\n");
          const std::size_t last = answer.rfind("\"number\":");
          if (last != std::string::npos)
            after = answer.substr(last + 9, answer.find_first_not_of("0123456789", last + 9) - last - 9);
        }
        ++polls;
      }
      if (pollMs > 0 || !polling) std::this_thread::sleep_for(std::chrono::milliseconds(std::max(pollMs, 1)));
    }
  });
  std::thread measure([&] {
    if (!service.WaitOnline(kBot, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the bot did not log in\n");
    } else {
      for (std::size_t i = 0; i < messages; ++i) {
        const bool withPolling = (i / kBlock) % 2 == 1;
        polling = withPolling;
        const std::string reply = "answer " + std::to_string(i);
        const auto start = Clock::now();
        service.DeliverMessage(kUser, kBot, Question(static_cast<int>(i)));
        if (!service.WaitForMessage([&](const testing::SentMessage& m) {
              return m.from == kBot && m.text8bit == reply;
            })) {
          std::fprintf(stderr, "no reply to message %zu\n", i);
          break;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        (withPolling ? polled : quiet).push_back(ms);
      }
    }
    // The poller's last request is answered by the loop still running.
    done = true;
    poller.join();
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  driver.ToggleConnection();
  QCoreApplication::exec();
  measure.join();
  driver.Shutdown();
  std::filesystem::remove_all(dir);

  const double p99Quiet = Quantile(quiet, 0.99), p99Polled = Quantile(polled, 0.99);
  std::printf("reply time, ms      p50      p99   (messages)\n");
  std::printf("without console   %7.2f  %7.2f   (%zu)\n", Quantile(quiet, 0.5), p99Quiet, quiet.size());
  std::printf("polled every %dms %7.2f  %7.2f   (%zu; %ld polls of two requests)\n", pollMs,
              Quantile(polled, 0.5), p99Polled, polled.size(), polls.load());
  const double ratio = p99Quiet > 0 ? p99Polled / p99Quiet : 0;
  std::printf("p99 polled / quiet: %.3f (goal: at most 1.10) %s\n", ratio,
              ratio <= 1.10 ? "met" : "NOT met");
  return 0;
}
