#pragma once
// A fixture for tests of the real executable in headless mode against the
// scripted OSCAR service: the service with the bot's account (1001) and a user's
// (1002), the bot's settings naming that service, a small brain with a Cyrillic
// question, and the bot process started on them.
//
// Threading: the test's main thread; the waits run its event loop, which a
// client of the test on that thread needs.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bot_process.h"
#include "support/event_loop.h"
#include "support/oscar_peer.h"
#include "support/oscar_text.h"
#include "support/temp_dir.h"

namespace pelnor::testing {

inline constexpr std::uint32_t kHeadlessBot = 1001;
inline constexpr std::uint32_t kHeadlessUser = 1002;

inline std::string Cp1251(const char* utf8) {
  return oscar::Utf8ToCp1251(utf8);
}

class HeadlessBotTest : public ::testing::Test {
 protected:
  using Lines = std::vector<std::string>;

  void TearDown() override {
    bot_.reset();
    server_.reset();
  }

  // The service, the bot's settings (its account on it) and its brain.
  void Start(OscarServerOptions options = {}) {
    server_ = std::make_unique<OscarServer>(options);
    AddPeerAccount(*server_, kHeadlessBot);
    AddPeerAccount(*server_, kHeadlessUser);
    std::ofstream(dir_ / "bot.cfg", std::ios::binary)
        << "Tuglin\r\npw1001\r\n1001\r\n" + std::to_string(server_->LoginPort()) +
               "\r\n0\r\nEditPHost\r\nEditPPort\r\nEditPUser\r\nEditPPass\r\n0\r\n127.0.0.1\r\n";
    std::string brain;
    for (const char* line : {"Q hi", "A hello there", "Q привет бот", "A Здравствуй, человек"}) {
      brain += Cp1251(line) + "\r\n";
    }
    std::ofstream(dir_ / "pelnorICQ.txt", std::ios::binary) << brain;
  }
  // The bot on those settings, with more options after them; the installed
  // executable unless the tests' copy with its hooks is named.
  void StartBot(const Lines& options = {}, const Lines& extraEnv = {},
                const char* executable = PELNOR_EXECUTABLE) {
    Lines args = {"--headless", "--settings", "bot.cfg"};
    args.insert(args.end(), options.begin(), options.end());
    bot_ = std::make_unique<BotProcess>(executable, args, dir_, extraEnv);
  }
  // The server's own waits would block this thread's event loop: wait on the loop.
  bool BotOnline() {
    return WaitUntil([&] { return server_->IsOnline(kHeadlessBot); }, BotProcess::kWait);
  }
  bool BotSaid(const std::string& line) {
    return WaitUntil([&] { return bot_->HasOutLine(line); }, BotProcess::kWait);
  }
  // A line the bot wrote of its own, which starts with the time; `text` is what
  // follows it, on standard output (or, for a reason, after "pelnor: " on
  // standard error).
  bool BotNoted(const std::string& text) {
    return WaitUntil(
        [&] {
          const Lines story = bot_->Story();
          return std::find(story.begin(), story.end(), text) != story.end();
        },
        BotProcess::kWait);
  }
  bool BotReasoned(const std::string& text) {
    return WaitUntil(
        [&] {
          const Lines reasons = bot_->Reasons();
          return std::find(reasons.begin(), reasons.end(), text) != reasons.end();
        },
        BotProcess::kWait);
  }
  void StopBot() {
    bot_->Signal(SIGTERM);
    EXPECT_EQ(bot_->WaitExit(), 0) << Trace();
  }
  // What the bot sent through the service, in order.
  std::vector<SentMessage> FromBot() const {
    std::vector<SentMessage> sent = server_->Messages();
    sent.erase(std::remove_if(sent.begin(), sent.end(),
                              [](const SentMessage& m) { return m.from != kHeadlessBot; }),
               sent.end());
    return sent;
  }
  std::string Trace() const { return bot_->Transcript() + server_->Log(); }

  const TempDir temp_;
  const std::filesystem::path dir_ = temp_.path();
  std::unique_ptr<OscarServer> server_;
  std::unique_ptr<BotProcess> bot_;
};

}  // namespace pelnor::testing
