/*
 * Starts the web console step by step: the listen address, libsodium, the secret (the password
 * file when given, else the state folder's token), the metrics token, then the server and its
 * listening socket. A failing step returns nullptr with `error` set. On success one stamped line
 * naming the address and the key files goes both to `log` and into the console's own state.
 */
#include "app/console/console.h"

#include <chrono>

#include "app/core/file_io.h"
#include "app/core/log_line.h"
#include "icq/codec/codepage.h"

namespace pelnor::console {

std::unique_ptr<Console> Console::Start(const std::string& address,
                                        const std::string& passwordFile,
                                        std::function<Figures()> figures, ConsoleServer::Log log,
                                        std::string& error) {
  const auto listen = ParseListenAddress(address, error);
  if (!listen) return nullptr;
  if (!StartCrypto()) {
    error = "консоль: не удалось запустить libsodium; бот не запущен";
    return nullptr;
  }
  const std::string folder = StateFolder();
  std::optional<Secret> secret;
  std::string tokenPath;
  bool created = false;
  if (!passwordFile.empty()) {
    secret = Secret::FromPasswordFile(passwordFile, error);
  } else {
    secret = Secret::FromTokenFile(folder, tokenPath, created, error);
  }
  if (!secret) return nullptr;
  // The read-only key for monitoring: the same kind of file, its own name.
  std::string metricsPath = folder + "/console-metrics-token";
  std::string metricsToken;
  // A metrics file of at least 32 bytes is kept, up to its first newline; otherwise a fresh
  // 48-character token (24 random bytes in hex) is written in its place.
  if (const auto bytes = ReadWholeFile(metricsPath); bytes && bytes->size() >= 32) {
    metricsToken = bytes->substr(0, bytes->find('\n'));
  } else {
    metricsToken = RandomHex(24);
    // When the file cannot be written its path is cleared, so the server is handed an empty
    // metrics token and the log line names no metrics file.
    if (!ReplaceFile(metricsPath, metricsToken + '\n', 0600)) metricsPath.clear();
  }

  std::unique_ptr<Console> console(new Console());
  ServerOptions options;
  options.listen = *listen;
  console->server_ = std::make_unique<ConsoleServer>(
      options, std::move(*secret), metricsPath.empty() ? std::string() : metricsToken,
      console->state_, std::move(figures), log);
  console->port_ = console->server_->Listen(error);
  // A port of 0 counts as a failed listen; `error` was passed to Listen for its reason.
  if (console->port_ == 0) return nullptr;

  const auto Text = [](const std::string& utf8) { return icq::codepage::fromUtf8(utf8); };
  std::string host = listen->address.toString().toStdString();
  // An IPv6 address is put in brackets, so the colon before the port stays unambiguous in the URL.
  if (listen->address.protocol() == QAbstractSocket::IPv6Protocol) host = "[" + host + "]";
  std::string line = "Консоль: http://" + host + ":" + std::to_string(console->port_) + "/";
  if (passwordFile.empty()) {
    line += created ? "; новый ключ входа в файле " : "; ключ входа в файле ";
    line += tokenPath;
  } else {
    line += "; вход по паролю из " + passwordFile;
  }
  if (!metricsPath.empty()) line += "; ключ метрик в файле " + metricsPath;
  const std::string stamped = LogStamp(std::chrono::system_clock::now()) + Text(line);
  log(stamped);
  // The bot's events reach the console only once this returns: its first line too.
  console->state_.Logged({LogKind::Own, stamped});
  return console;
}

}  // namespace pelnor::console
