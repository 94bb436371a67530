/*
 * Turns the console state and a Figures snapshot into machine-readable output: a compact JSON
 * status, a JSON slice of numbered log lines for the log page's poller, and Prometheus text
 * exposition. The status JSON holds the raw numbers for scripts and a "text" object with the same
 * display strings StatusPage renders, keyed by the ids of its cells. Those strings come from the
 * page helpers PhaseText, TimeText and RateText, so a polled value matches a fresh render. Each
 * function builds a new string on every call and keeps nothing between calls.
 */
#include "app/console/console_figures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "app/console/console_pages.h"
#include "app/console/console_text.h"

namespace pelnor::console {

namespace {

// Turns a UTF-8 std::string into a QString for JSON keys and values.
QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// Produces single-line JSON, returned as UTF-8 bytes.
std::string Compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Appends one complete metric family with a single sample. For example, Metric(out, "x", "gauge",
// "h", 3) appends "# HELP x h\n# TYPE x gauge\nx 3\n". The help text goes in unchanged, so it must
// stay on one line.
void Metric(std::string& out, const char* name, const char* type, const char* help,
            std::int64_t value) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" +
         name + " " + std::to_string(value) + "\n";
}

}  // namespace

std::string StatusJson(const ConsoleState& state, const Figures& figures) {
  QJsonObject dropped;
  // Each reason is passed through Utf8Line before it becomes a key. QJsonObject::insert replaces
  // an existing key, so two reasons that convert to the same text keep only the later count.
  for (const auto& [reason, count] : state.Dropped())
    dropped.insert(Q(Utf8Line(reason)), static_cast<qint64>(count));
  // These keys must stay the same as the Row ids in StatusPage, because the script's pollStatus
  // looks each key up with getElementById and skips ids it does not find.
  QJsonObject text;
  text.insert(QStringLiteral("online"), Q(figures.online ? "В сети" : "Не в сети"));
  text.insert(QStringLiteral("phase"), Q(PhaseText(state.Connection().phase)));
  text.insert(QStringLiteral("since"), Q(TimeText(state.Since())));
  // An em dash stands in for an empty reason, as on the page.
  text.insert(QStringLiteral("lastEnd"),
              Q(state.LastEnd().empty() ? "—" : Utf8Line(state.LastEnd())));
  text.insert(QStringLiteral("refusal"),
              Q(state.LastRefusal().empty() ? "—" : Utf8Line(state.LastRefusal())));
  // Numbers are sent here as strings because the script puts them into cells as plain text.
  text.insert(QStringLiteral("answersSent"), Q(std::to_string(figures.answersSent)));
  text.insert(QStringLiteral("waiting"), Q(std::to_string(figures.waiting)));
  text.insert(QStringLiteral("unanswered"), Q(std::to_string(state.Unanswered())));
  text.insert(QStringLiteral("sessions"), Q(std::to_string(state.Sessions())));
  text.insert(QStringLiteral("rate"), Q(RateText(state)));
  text.insert(QStringLiteral("brainLines"), Q(std::to_string(figures.brainLines)));
  // Before any reload this shows a dash. After one, it shows the reload time, plus a note when the
  // last reload rejected the file.
  text.insert(QStringLiteral("lastReload"),
              Q(state.Reloads() == 0 ? "—"
                                     : TimeText(state.LastReload()) +
                                           (state.LastReloadOk() ? "" : " (файл отклонён)")));
  QJsonObject status;
  status.insert(QStringLiteral("online"), figures.online);
  status.insert(QStringLiteral("answersSent"), static_cast<qint64>(figures.answersSent));
  status.insert(QStringLiteral("waiting"), static_cast<qint64>(figures.waiting));
  status.insert(QStringLiteral("unanswered"), static_cast<qint64>(state.Unanswered()));
  status.insert(QStringLiteral("sessions"), static_cast<qint64>(state.Sessions()));
  status.insert(QStringLiteral("brainLines"), static_cast<qint64>(figures.brainLines));
  status.insert(QStringLiteral("reloads"), static_cast<qint64>(state.Reloads()));
  status.insert(QStringLiteral("rateWarnings"), static_cast<qint64>(state.RateWarnings()));
  status.insert(QStringLiteral("rateDrops"), static_cast<qint64>(state.RateDrops()));
  status.insert(QStringLiteral("dropped"), dropped);
  status.insert(QStringLiteral("text"), text);
  return Compact(status);
}

// The script sends the number of the last line it holds as `after`, so each poll returns only
// newer lines. With after=0, every line the state still keeps is returned.
std::string LogJson(const ConsoleState& state, std::uint64_t after) {
  QJsonArray lines;
  for (const NumberedLog& line : state.LogAfter(after)) {
    QJsonObject item;
    item.insert(QStringLiteral("number"), static_cast<qint64>(line.number));
    item.insert(QStringLiteral("text"), Q(Utf8Line(line.record.text)));
    lines.append(item);
  }
  QJsonObject log;
  log.insert(QStringLiteral("lines"), lines);
  return Compact(log);
}

// Counters come from the state's totals since start. Gauges come from the Figures snapshot taken
// by the caller.
std::string PrometheusText(const ConsoleState& state, const Figures& figures) {
  std::string out;
  Metric(out, "pelnor_online", "gauge", "1 while the bot is logged in.", figures.online ? 1 : 0);
  Metric(out, "pelnor_answers_sent_total", "counter", "Answers sent since the start.",
         figures.answersSent);
  Metric(out, "pelnor_answers_waiting", "gauge", "Answers waiting to be sent.",
         static_cast<std::int64_t>(figures.waiting));
  Metric(out, "pelnor_sessions_total", "counter", "Logins since the start.", state.Sessions());
  Metric(out, "pelnor_rate_warnings_total", "counter",
         "Rate warnings of the server (it warned that the bot writes near a class's limit).",
         state.RateWarnings());
  Metric(out, "pelnor_rate_drops_total", "counter",
         "Packets of the bot the server dropped for its rate.", state.RateDrops());
  Metric(out, "pelnor_brain_lines", "gauge", "Lines of the brain in use.", figures.brainLines);
  Metric(out, "pelnor_brain_reloads_total", "counter", "Reloads of the brain file.",
         state.Reloads());
  // The labelled family writes its HELP and TYPE lines once, then one sample per reason. If
  // nothing was dropped, only the two header lines appear. LabelEscape keeps a quote or backslash
  // in a reason from breaking the label value.
  out += "# HELP pelnor_unanswered_total Messages left without a reply, by reason.\n"
         "# TYPE pelnor_unanswered_total counter\n";
  for (const auto& [reason, count] : state.Dropped()) {
    out += "pelnor_unanswered_total{reason=\"" + LabelEscape(Utf8Line(reason)) + "\"} " +
           std::to_string(count) + "\n";
  }
  return out;
}

}  // namespace pelnor::console
