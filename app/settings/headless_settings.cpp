/*
 * Loads the settings file twice, into two ConnectionSettings that start from different values, so
 * any field the file did not set shows up as a difference. All such fields are named in one
 * SettingsFileError. Then the given server overrides the host and, when present, the port. The
 * result is checked as a login would check it, and a FieldError is rethrown as a SettingsFileError
 * that names the file and line.
 */
#include "app/settings/headless_settings.h"

#include <climits>
#include <vector>

#include "app/core/file_io.h"
#include "app/settings/connection_fields.h"
#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

// Two starting points that differ in every value: loading keeps a value the file
// does not give, so whatever still differs afterwards the file left unset.
ConnectionSettings Probe(bool second) {
  ConnectionSettings s;
  const std::string mark = second ? "\x01" : "";
  s.name = s.password = s.uin = s.icqPort = mark;
  s.proxyHost = s.proxyPort = s.proxyUser = s.proxyPass = mark;
  // Both ends of int lie outside -1 to 4, the only proxy types the loader stores, so they stay
  // different unless the file gives a valid type.
  s.proxyIndex = second ? INT_MIN : INT_MAX;
  s.secured = second;
  return s;
}

std::vector<std::string> UnsetValues(const ConnectionSettings& a, const ConnectionSettings& b) {
  std::vector<std::string> unset;
  const auto check = [&](bool same, const char* name) {
    if (!same) unset.emplace_back(name);
  };
  check(a.name == b.name, "имя");
  check(a.password == b.password, "пароль");
  check(a.uin == b.uin, "UIN");
  check(a.icqPort == b.icqPort, "порт сервера");
  check(a.proxyIndex == b.proxyIndex, "тип прокси");
  check(a.proxyHost == b.proxyHost, "адрес прокси");
  check(a.proxyPort == b.proxyPort, "порт прокси");
  check(a.proxyUser == b.proxyUser, "пользователь прокси");
  check(a.proxyPass == b.proxyPass, "пароль прокси");
  check(a.secured == b.secured, "Secured");
  return unset;
}

}  // namespace

ConnectionSettings LoadHeadlessSettings(const std::string& path,
                                        const std::optional<ServerAddress>& server) {
  const std::string where = "файл настроек " + path + ": ";
  ConnectionSettings first = Probe(false);
  ConnectionSettings second = Probe(true);
  if (!LoadSettings(path, first) || !LoadSettings(path, second))
    throw SettingsFileError("не удаётся прочитать файл настроек " + path + ": " +
                            icq::codepage::toUtf8(OpenFailure(path)));
  // For example, a file of four non-empty values stops the loader after the port, so six names are
  // listed, from the proxy type to Secured.
  const std::vector<std::string> unset = UnsetValues(first, second);
  if (!unset.empty()) {
    std::string list;
    for (const std::string& name : unset) list += (list.empty() ? "" : ", ") + name;
    throw SettingsFileError(where + "нет значения или не число: " + list);
  }
  if (server) {
    first.server = server->host;
    // The override comes before the check, so an overriding port goes through the same range check
    // as one from the file.
    if (server->port) first.icqPort = *server->port;
  }
  // Read as it stands (an old file may hold anything), checked as a login would.
  try {
    CheckConnectionFields(first);
  } catch (const FieldError& e) {
    // FieldError text is Windows-1251 and this error's text is UTF-8, hence the conversion; the
    // line number is the one the failing field carries.
    throw SettingsFileError("файл настроек " + path + ", строка " + std::to_string(e.Line()) +
                            ": " + icq::codepage::toUtf8(e.what()));
  }
  return first;
}

}  // namespace pelnor
