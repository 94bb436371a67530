/*
 * Renders the console's HTML pages for missed questions, the brain and the explanation, each body
 * wrapped by Frame. Every posting form carries the session's CSRF token as a hidden field, and
 * each interpolated text passes through HtmlEscape. The brain page's line forms send back the
 * line's index and its text as shown, which ConsoleBrain compares to refuse edits made from a
 * stale page.
 */
#include "app/console/console_brain_pages.h"

#include "app/console/console_pages.h"
#include "app/console/console_text.h"

namespace pelnor::console {

namespace {

// At most this many lines are listed; Search is asked for one more, so a 201st result tells that
// the list was cut.
constexpr std::size_t kShownLines = 200;

std::string Hidden(const std::string& name, const std::string& value) {
  // The value is escaped, so quotes in a line's text cannot close the attribute early.
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + HtmlEscape(value) + "\">";
}

std::string NoticeHtml(const Notice& notice) {
  // An empty notice text renders nothing, so a page opened without an edit shows no message.
  if (notice.text.empty()) return "";
  return std::string("<p id=\"notice\" class=\"") + (notice.failed ? "error" : "ok") + "\">" +
         HtmlEscape(notice.text) + "</p>\n";
}

}  // namespace

std::string MissedPage(const ConsoleState& state, const std::string& csrf, const Notice& notice) {
  std::string body = NoticeHtml(notice);
  if (state.Missed().empty()) body += "<p class=\"note\">Вопросов без ответа нет.</p>\n";
  body += "<ol class=\"missed\">\n";
  for (const MissedQuestion& q : state.Missed()) {
    // Each missed question gets its own form, naming it by its number rather than by its text,
    // with the answer field posting to /missed/answer.
    body += "<li><p><span class=\"note\">" + HtmlEscape(TimeText(q.when)) + ", UIN " +
            HtmlEscape(Utf8Line(q.uin)) + ":</span><br><span class=\"question\">" +
            HtmlEscape(Utf8Line(q.text)) + "</span></p>\n"
            "<form method=\"post\" action=\"/missed/answer\">" + Hidden("csrf", csrf) +
            Hidden("number", std::to_string(q.number)) +
            "<label>Ответ<input type=\"text\" name=\"answer\"></label>"
            "<button>Добавить в мозги</button></form></li>\n";
  }
  body += "</ol>\n";
  return Frame("Вопросы без ответа", "/missed", body, csrf);
}

std::string BrainPage(const ConsoleBrain& brain, const std::string& search, const std::string& csrf,
                      const Notice& notice) {
  std::string body = NoticeHtml(notice);
  body += "<p>Файл: " + HtmlEscape(brain.Path()) + ", строк: <span id=\"count\">" +
          std::to_string(brain.Count()) + "</span>. " +
          (brain.Unsaved() ? "<strong id=\"unsaved\">Есть несохранённые изменения.</strong>"
                           : "<span id=\"saved\">Всё сохранено.</span>") +
          "</p>\n";
  // The discard checkbox appears only while changes are unsaved, the only case in which Reload
  // refuses without it.
  body += "<form method=\"post\" action=\"/brain/save\" class=\"inline\">" + Hidden("csrf", csrf) +
          "<button id=\"save\">Сохранить в файл</button></form> "
          "<form method=\"post\" action=\"/brain/reload\" class=\"inline\">" +
          Hidden("csrf", csrf) +
          (brain.Unsaved() ? "<label class=\"inline\"><input type=\"checkbox\" name=\"discard\" "
                             "value=\"1\" id=\"discard\"> отбросить их</label> "
                           : "") +
          "<button id=\"reload\">Перечитать из файла</button></form>\n";
  body += "<h2>Добавить вопрос с ответом</h2>\n<form method=\"post\" action=\"/brain/add\">" +
          Hidden("csrf", csrf) +
          "<label>Вопрос<input type=\"text\" name=\"question\" id=\"question\"></label>"
          "<label>Ответ<input type=\"text\" name=\"answer\" id=\"answer\"></label>"
          "<button id=\"add\">Добавить</button></form>\n";
  body += "<h2>Строки</h2>\n<form method=\"get\" action=\"/brain\">"
          "<label>Найти<input type=\"text\" name=\"q\" id=\"search\" value=\"" +
          HtmlEscape(search) + "\"></label><button>Искать</button></form>\n";
  const auto lines = brain.Search(search, kShownLines + 1);
  if (lines.empty()) body += "<p class=\"note\">Ничего не найдено.</p>\n";
  body += "<ol class=\"lines\">\n";
  for (std::size_t i = 0; i < lines.size() && i < kShownLines; ++i) {
    const BrainLineView& line = lines[i];
    // The item value is index + 1, so the page numbers lines from 1 while the hidden index stays
    // 0-based; `shown` returns the text as displayed and `q` the search along with the edit.
    body += "<li value=\"" + std::to_string(line.index + 1) +
            "\"><form method=\"post\" action=\"/brain/line\">" + Hidden("csrf", csrf) +
            Hidden("index", std::to_string(line.index)) + Hidden("shown", line.text) +
            Hidden("q", search) + "<input type=\"text\" name=\"text\" value=\"" +
            HtmlEscape(line.text) +
            "\"><button name=\"action\" value=\"change\">Изменить</button> "
            "<button name=\"action\" value=\"delete\">Удалить</button></form></li>\n";
  }
  body += "</ol>\n";
  if (lines.size() > kShownLines)
    body += "<p class=\"note\">Показаны первые " + std::to_string(kShownLines) +
            " строк: уточните поиск.</p>\n";
  return Frame("Мозги", "/brain", body, csrf);
}

std::string ExplainPage(const ConsoleBrain& brain, const std::string& question,
                        const std::string& csrf) {
  std::string body =
      "<form method=\"get\" action=\"/explain\"><label>Вопрос<input type=\"text\" name=\"q\" "
      "id=\"q\" value=\"" + HtmlEscape(question) +
      "\"></label><button id=\"why\">Почему этот ответ</button></form>\n";
  // An empty question renders only the form, without calling Explain.
  if (!question.empty())
    body += "<p id=\"explanation\">" + HtmlEscape(brain.Explain(question)) + "</p>\n";
  return Frame("Почему этот ответ", "/explain", body, csrf);
}

}  // namespace pelnor::console
