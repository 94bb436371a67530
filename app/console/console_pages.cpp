/*
 * Builds the console's HTML pages as strings and supplies the fixed style sheet and script. Frame
 * wraps every body in the shared head and menu. The menu and the logout form appear only when a
 * CSRF key is passed, so the login page gets neither. The status table and the log list carry a
 * data-poll address. The embedded script polls that address every two seconds and writes what
 * comes back with textContent. PhaseText, TimeText and RateText are also used by console_figures,
 * so polled values read the same as the first render.
 */
#include "app/console/console_pages.h"

#include "app/console/console_text.h"
#include "app/core/time_stamp.h"

namespace pelnor::console {

namespace {

// The label goes in unescaped, so callers pass fixed text. The value is escaped. The id is what
// StatusJson's "text" keys refer to.
std::string Row(const std::string& label, const std::string& id, const std::string& value) {
  return "<tr><th>" + label + "</th><td id=\"" + id + "\">" + HtmlEscape(value) + "</td></tr>\n";
}

}  // namespace

// Dropped and Countdown deliberately show the same text. The empty return after the switch covers
// a value outside the enum's cases.
std::string PhaseText(ConnectionPhase phase) {
  switch (phase) {
    case ConnectionPhase::Start: return "Ещё не подключался";
    case ConnectionPhase::Connecting: return "Подключается";
    case ConnectionPhase::Online: return "В сети";
    case ConnectionPhase::LoggedOff: return "Выходит из сети";
    case ConnectionPhase::Dropped:
    case ConnectionPhase::Countdown: return "Обрыв, скоро новая попытка";
    case ConnectionPhase::Offline: return "Не в сети";
  }
  return "";
}

// A time point whose count since the epoch is zero is taken to mean "never set" and shown as a
// dash.
std::string TimeText(std::chrono::system_clock::time_point when) {
  return when.time_since_epoch().count() == 0 ? "—" : TimeStamp(when);
}

// For example, with 2 warnings and 1 drop where the last notice dropped a packet of class 3, this
// gives the two counts, then "отброшен пакет (класс 3)" and the time of that notice.
std::string RateText(const ConsoleState& state) {
  if (state.RateWarnings() == 0 && state.RateDrops() == 0) return "без замечаний сервера";
  const ServerRateNotice& last = state.LastRateNotice();
  return "предупреждений: " + std::to_string(state.RateWarnings()) +
         ", отброшено пакетов: " + std::to_string(state.RateDrops()) + "; последнее — " +
         (last.dropped ? "отброшен пакет" : "предупреждение") + " (класс " +
         std::to_string(last.classId) + ") " + TimeText(state.LastRateNoticeAt());
}

// The entry whose path equals `active` exactly gets class "on". Pass "" to highlight nothing.
std::string Frame(const std::string& title, const std::string& active, const std::string& body,
                  const std::string& csrf) {
  std::string menu;
  // An empty csrf means no session, so no menu and no logout form are shown.
  if (!csrf.empty()) {
    const std::pair<const char*, const char*> entries[] = {
        {"/", "Состояние"}, {"/log", "Журнал"}, {"/missed", "Без ответа"},
        {"/brain", "Мозги"}, {"/explain", "Почему этот ответ"}};
    menu = "<nav>";
    for (const auto& [path, name] : entries) {
      menu += std::string("<a href=\"") + path + "\"" + (active == path ? " class=\"on\"" : "") +
              ">" + name + "</a> ";
    }
    // Logout is a POST carrying the page key, because the server checks that key on every change.
    menu += "<form method=\"post\" action=\"/logout\" class=\"inline\">"
            "<input type=\"hidden\" name=\"csrf\" value=\"" + HtmlEscape(csrf) +
            "\"><button>Выйти</button></form></nav>\n";
  }
  // The title is escaped and the body is inserted as is, since it is already HTML. The CSS and JS
  // are loaded from this same server, which the server's Content-Security-Policy of default-src
  // 'self' requires.
  return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" + HtmlEscape(title) + " — pelnor</title>\n"
         "<link rel=\"stylesheet\" href=\"/console.css\">\n"
         "<script src=\"/console.js\" defer></script></head>\n<body>\n" + menu +
         "<h1>" + HtmlEscape(title) + "</h1>\n" + body + "</body></html>\n";
}

// Frame gets an empty csrf here, so the login page has no menu.
std::string LoginPage(const std::string& error) {
  std::string body;
  if (!error.empty()) body += "<p class=\"error\" id=\"error\">" + HtmlEscape(error) + "</p>\n";
  body +=
      "<form method=\"post\" action=\"/login\">\n"
      "<label>Пароль или ключ консоли<br><input type=\"password\" name=\"password\" "
      "id=\"password\" autocomplete=\"current-password\" autofocus></label>\n"
      "<button id=\"login\">Войти</button></form>\n";
  return Frame("Вход в консоль бота", "", body, "");
}

// The data-poll address tells the script to refresh each cell from /api/status.
std::string StatusPage(const ConsoleState& state, const Figures& figures, const std::string& csrf) {
  std::string body = "<table class=\"status\" data-poll=\"/api/status\">\n";
  body += Row("Связь", "online", figures.online ? "В сети" : "Не в сети");
  body += Row("Состояние", "phase", PhaseText(state.Connection().phase));
  body += Row("С какого времени", "since", TimeText(state.Since()));
  body += Row("Почему кончился прошлый сеанс", "lastEnd",
              state.LastEnd().empty() ? "—" : Utf8Line(state.LastEnd()));
  body += Row("Отказ сервера", "refusal",
              state.LastRefusal().empty() ? "—" : Utf8Line(state.LastRefusal()));
  body += Row("Ответов отправлено", "answersSent", std::to_string(figures.answersSent));
  body += Row("Ответов ждут отправки", "waiting", std::to_string(figures.waiting));
  body += Row("Сообщений без ответа", "unanswered", std::to_string(state.Unanswered()));
  body += Row("Сеансов", "sessions", std::to_string(state.Sessions()));
  body += Row("Частота сообщений", "rate", RateText(state));
  body += Row("Файл мозгов", "brainPath", figures.brainPath);
  body += Row("Строк в мозгах", "brainLines", std::to_string(figures.brainLines));
  // This expression repeats the lastReload text in StatusJson. Both must change together, or the
  // page will switch wording after its first poll.
  body += Row("Последнее перечитывание", "lastReload",
              state.Reloads() == 0 ? "—"
                                   : TimeText(state.LastReload()) +
                                         (state.LastReloadOk() ? "" : " (файл отклонён)"));
  body += "</table>\n";
  return Frame("Состояние бота", "/", body, csrf);
}

// Renders every line the state keeps and remembers the highest number, so the poller continues
// from there.
std::string LogPage(const ConsoleState& state, const std::string& csrf) {
  std::string body = "<ol id=\"log\" class=\"log\" data-poll=\"/api/log\">\n";
  std::uint64_t last = 0;
  for (const NumberedLog& line : state.LogAfter(0)) {
    body += "<li>" + HtmlEscape(Utf8Line(line.record.text)) + "</li>\n";
    last = line.number;
  }
  body += "</ol>\n";
  // The note is prepended after the list is built so that it sits above the list.
  body = "<p class=\"note\">Новые строки появляются сами.</p>\n" + body;
  // find returns the first "data-poll", which is the attribute in the <ol> tag: the note has no
  // such word, and every log line comes after the tag. With an empty log, data-after is 0 and the
  // first poll fetches everything.
  body.insert(body.find("data-poll"), "data-after=\"" + std::to_string(last) + "\" ");
  return Frame("Журнал", "/log", body, csrf);
}

// Built once on first use and returned by reference, so the server never copies it.
const std::string& StyleSheet() {
  static const std::string css =
      "body{font-family:sans-serif;margin:0 auto;padding:.5em;max-width:60em;line-height:1.4}\n"
      "nav a{margin-right:.6em}nav a.on{font-weight:bold}\n"
      "form.inline{display:inline}\n"
      "table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:.2em .4em;"
      "border-bottom:1px solid #ddd;vertical-align:top;overflow-wrap:anywhere}\n"
      "th{width:40%;font-weight:normal;color:#555}\n"
      ".log{font-family:monospace;font-size:.9em;padding-left:0;list-style:none;"
      "overflow-wrap:anywhere}\n"
      ".error{color:#b00}.ok{color:#070}.note{color:#555}\n"
      "input[type=text],input[type=password],textarea{width:100%;box-sizing:border-box;"
      "font-size:1em}\n"
      "button{font-size:1em;margin:.2em 0}\n";
  return css;
}

// Both pollers run every 2000 ms. A failed request or a non-OK answer is dropped without retry
// until the next tick. pollLog moves data-after forward line by line, so a partly handled answer
// does not repeat lines.
const std::string& Script() {
  // Polls the page's data-poll address; texts are set as text, never as markup.
  static const std::string js = R"JS("use strict";
function pollStatus(table) {
  fetch(table.dataset.poll, {credentials: "same-origin"}).then(r => r.ok ? r.json() : null)
    .then(s => {
      if (!s) return;
      for (const [id, value] of Object.entries(s.text)) {
        const cell = document.getElementById(id);
        if (cell) cell.textContent = value;
      }
    }).catch(() => {});
}
function pollLog(list) {
  fetch(list.dataset.poll + "?after=" + list.dataset.after, {credentials: "same-origin"})
    .then(r => r.ok ? r.json() : null)
    .then(log => {
      if (!log) return;
      for (const line of log.lines) {
        const item = document.createElement("li");
        item.textContent = line.text;
        list.appendChild(item);
        list.dataset.after = line.number;
      }
    }).catch(() => {});
}
document.addEventListener("DOMContentLoaded", () => {
  const table = document.querySelector("table[data-poll]");
  if (table) setInterval(() => pollStatus(table), 2000);
  const list = document.querySelector("ol[data-poll]");
  if (list) setInterval(() => pollLog(list), 2000);
});
)JS";
  return js;
}

}  // namespace pelnor::console
