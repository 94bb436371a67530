/*
 * Serves the console over HTTP with QHttpServer. It parses the --console address and refuses to
 * listen beyond loopback without a password. It routes the static assets, login and logout, the
 * status and log pages, the JSON and Prometheus endpoints, and the brain-editing pages. Every page
 * except the assets, login, /api/status and /metrics goes through Guarded. Guarded refuses a
 * foreign Host on a loopback console, requires a live session cookie, and on POSTs compares the
 * form's csrf field with the session's key. A password is checked on a worker thread, and a 10 ms
 * timer on the event loop collects the verdict. Only one login attempt runs at a time, and each
 * failure delays its answer.
 */
#include "app/console/console_server.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTimer>
#include <QUrlQuery>

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/console/console_brain.h"
#include "app/console/console_brain_pages.h"
#include "app/console/console_figures.h"
#include "app/console/console_pages.h"
#include "app/core/log_line.h"
#include "app/core/number_text.h"
#include "icq/codec/codepage.h"

namespace pelnor::console {

namespace {

using Status = QHttpServerResponder::StatusCode;
using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// CookieValue uses sizeof kCookie, which counts the terminating NUL. That equals the name's length
// plus one, the length of "name=".
constexpr char kCookie[] = "pelnor_session";

// Every response gets the same no-store and framing/referrer/CSP headers. Content-Length is the
// UTF-8 byte count, not a character count.
void Send(QHttpServerResponder& r, Status status, const QByteArray& type, const std::string& body,
          const Headers& extra = {}) {
  r.writeStatusLine(status);
  r.writeHeader("Content-Type", type);
  r.writeHeader("Content-Length", QByteArray::number(static_cast<qsizetype>(body.size())));
  r.writeHeader("Cache-Control", "no-store");
  r.writeHeader("X-Content-Type-Options", "nosniff");
  r.writeHeader("X-Frame-Options", "DENY");
  r.writeHeader("Referrer-Policy", "no-referrer");
  r.writeHeader("Content-Security-Policy",
                "default-src 'self'; frame-ancestors 'none'; form-action 'self'");
  for (const auto& [key, value] : extra) r.writeHeader(key, value);
  r.writeBody(QByteArray::fromStdString(body));
}

void SendHtml(QHttpServerResponder& r, const std::string& html, Status status = Status::Ok,
              const Headers& extra = {}) {
  Send(r, status, "text/html; charset=utf-8", html, extra);
}

// 303 makes the browser follow a POST with a GET, so reloading the target page does not resend the
// form.
void Redirect(QHttpServerResponder& r, const QByteArray& to, const Headers& extra = {}) {
  Headers headers = extra;
  headers.emplace_back("Location", to);
  Send(r, Status::SeeOther, "text/plain; charset=utf-8", "", headers);
}

// Scans every Cookie header and returns the first matching pair. For example, "a=1;
// pelnor_session=abc" gives "abc". If there is no match, it returns an empty string, which no
// session is expected to match.
std::string CookieValue(const QHttpServerRequest& request) {
  for (const auto& [key, value] : request.headers()) {
    if (key.compare("Cookie", Qt::CaseInsensitive) != 0) continue;
    for (QByteArray part : value.split(';')) {
      part = part.trimmed();
      if (part.startsWith(QByteArray(kCookie) + '=')) return part.mid(sizeof kCookie).toStdString();
    }
  }
  return "";
}

// A form's field, UTF-8 ("+" is a blank in a form, "%2B" a plus).
std::string Field(const QUrlQuery& form, const char* name) {
  return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
}

// QUrlQuery does not turn '+' into a blank. The '+' characters are replaced before decoding, so an
// encoded "%2B" still decodes to a plus.
QUrlQuery Form(const QHttpServerRequest& request) {
  QByteArray body = request.body();
  body.replace('+', ' ');
  return QUrlQuery(QString::fromUtf8(body));
}

// Converts UTF-8 text to the codepage used by the log callback's lines.
std::string Text(const char* utf8) {
  return icq::codepage::fromUtf8(utf8);
}

}  // namespace

// Splits at the last colon, so a bracketed IPv6 address works. For example, "[::1]:8080" gives
// host "::1" and port 8080. ":8080" and "localhost:8080" bind to IPv4 loopback. Any other name is
// refused, because setAddress accepts only literal addresses.
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error) {
  const std::size_t colon = text.rfind(':');
  const auto bad = [&](const std::string& why) {
    error = "--console «" + text + "»: " + why;
    return std::nullopt;
  };
  if (colon == std::string::npos) return bad("нужно АДРЕС:ПОРТ, например 127.0.0.1:8080");
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  bool ok = false;
  const uint number = QString::fromStdString(port).toUInt(&ok);
  // The digit check rejects what toUInt would otherwise accept, such as a sign or surrounding
  // blanks. Port 0 passes here and is left to Listen.
  if (port.empty() || !ok || number > 65535 || port.find_first_not_of("0123456789") != port.npos)
    return bad("порт должен быть числом от 0 до 65535");
  ListenAddress address;
  address.port = static_cast<quint16>(number);
  if (host.empty() || host == "localhost") {
    address.address = QHostAddress(QHostAddress::LocalHost);
  } else if (!address.address.setAddress(QString::fromStdString(host))) {
    return bad("«" + host + "» — не IP-адрес (имя годится только localhost)");
  }
  return address;
}

// The references are valid only while the route's handler runs. csrf is copied from the session.
// The form is parsed only for changes, so GET handlers see an empty one.
struct ConsoleServer::Request {
  const QHttpServerRequest& http;
  QHttpServerResponder& responder;
  std::string csrf;
  QUrlQuery form;
};

// The state is held by reference and must outlive the server. All routes are registered during
// construction.
ConsoleServer::ConsoleServer(ServerOptions options, Secret secret, std::string metricsToken,
                             ConsoleState& state, std::function<Figures()> figures, Log log)
    : options_(std::move(options)),
      secret_(std::move(secret)),
      metricsToken_(std::move(metricsToken)),
      state_(state),
      figures_(std::move(figures)),
      log_(std::move(log)),
      timers_(std::make_unique<QObject>()),
      http_(std::make_unique<QHttpServer>()) {
  Route();
}

// The mutex guards verdict between the worker thread and TakeVerdict. The destructor joins, so
// destroying a check while the hash is still running waits for it to finish.
struct ConsoleServer::PasswordCheck {
  std::mutex mutex;
  std::optional<bool> verdict;
  std::string from;
  std::shared_ptr<QHttpServerResponder> responder;
  std::thread worker;
  ~PasswordCheck() {
    if (worker.joinable()) worker.join();
  }
};

ConsoleServer::~ConsoleServer() = default;

// Returns 0 with `error` set on refusal or failure. Otherwise it returns the bound port, which
// differs from the requested one when port 0 was asked for.
quint16 ConsoleServer::Listen(std::string& error) {
  if (!options_.listen.address.isLoopback() && !secret_.IsPassword()) {
    error = "консоль на адресе " + options_.listen.address.toString().toStdString() +
            " открыта не только этой машине: задайте пароль (pelnor --set-console-password "
            "ФАЙЛ) и укажите его файл в --console-password; бот не запущен";
    return 0;
  }
  const quint16 port = http_->listen(options_.listen.address, options_.listen.port);
  if (port == 0) {
    error = "консоль не может слушать " + options_.listen.address.toString().toStdString() + ":" +
            std::to_string(options_.listen.port) + " (адрес занят или недоступен); бот не запущен";
  }
  return port;
}

// Only a loopback console is checked, and a request without a Host header passes. The port and
// brackets are stripped before comparing: "[::1]:8080" becomes "::1", and "example.com:8080"
// becomes "example.com", which is foreign.
bool ConsoleServer::ForeignHost(const QHttpServerRequest& request) const {
  // A page of another site whose name was pointed at this machine's loopback
  // would reach a loopback console with its own name as the host.
  if (!options_.listen.address.isLoopback()) return false;
  QByteArray host;
  for (const auto& [key, value] : request.headers()) {
    if (key.compare("Host", Qt::CaseInsensitive) == 0) host = value.trimmed();
  }
  if (host.isEmpty()) return false;
  if (host.startsWith('[')) {
    host = host.mid(1, host.indexOf(']') - 1);
  } else if (const qsizetype colon = host.indexOf(':'); colon >= 0) {
    host.truncate(colon);
  }
  return host.compare("localhost", Qt::CaseInsensitive) != 0 &&
         !QHostAddress(QString::fromLatin1(host)).isLoopback();
}

void ConsoleServer::RefuseHost(QHttpServerResponder& responder) {
  Send(responder, Status::Forbidden, "text/plain; charset=utf-8",
       "Консоль на адресе этой машины отвечает только по её адресу или localhost.\n");
}

// Allows a Bearer token equal to the metrics key, or any live session. There is no CSRF check,
// because these routes only read.
bool ConsoleServer::MetricsAllowed(const QHttpServerRequest& request) {
  if (ForeignHost(request)) return false;
  const QByteArray auth = request.value("Authorization");
  if (auth.startsWith("Bearer ") && SameSecret(metricsToken_, auth.mid(7).trimmed().toStdString()))
    return true;
  return sessions_.Find(CookieValue(request), std::chrono::steady_clock::now()) != nullptr;
}

// The steps run in a fixed order: Host, then session, then CSRF for changes, and only then the
// handler.
void ConsoleServer::Guarded(const QHttpServerRequest& request, QHttpServerResponder& responder,
                            bool change, const std::function<void(const Request&)>& handle) {
  if (ForeignHost(request)) {
    RefuseHost(responder);
    return;
  }
  const std::string id = CookieValue(request);
  const Session* session = sessions_.Find(id, std::chrono::steady_clock::now());
  if (!session) {
    // A POST or an /api/ call without a session gets a plain 401, because a script or form target
    // cannot use the login page. A page GET gets the login form with status 200.
    if (change || request.url().path().startsWith(QStringLiteral("/api/"))) {
      Send(responder, Status::Unauthorized, "text/plain; charset=utf-8",
           "Нужно войти в консоль заново.\n");
    } else {
      SendHtml(responder, LoginPage(""));
    }
    return;
  }
  Request r{request, responder, session->csrf, change ? Form(request) : QUrlQuery()};
  // A wrong or missing page key is logged with the request path and answered with 403, and the
  // action is not run.
  if (change && !SameSecret(session->csrf, Field(r.form, "csrf"))) {
    log_(LogStamp(std::chrono::system_clock::now()) +
         Text("Консоль: отклонено изменение без ключа страницы (") +
         icq::codepage::fromUtf8(request.url().path().toStdString()) + ")");
    SendHtml(responder,
             Frame("Изменение отклонено", "",
                   "<p class=\"error\">Запрос пришёл без ключа страницы. Откройте страницу "
                   "консоли заново и повторите.</p>",
                   session->csrf),
             Status::Forbidden);
    return;
  }
  handle(r);
}

void ConsoleServer::Route() {
  using Method = QHttpServerRequest::Method;
  // Assets are served without Guarded, because the login page loads them before any session
  // exists.
  http_->route(QStringLiteral("/console.css"), Method::Get, [](QHttpServerResponder&& r) {
    Send(r, Status::Ok, "text/css; charset=utf-8", StyleSheet());
  });
  http_->route(QStringLiteral("/console.js"), Method::Get, [](QHttpServerResponder&& r) {
    Send(r, Status::Ok, "text/javascript; charset=utf-8", Script());
  });
  http_->route(QStringLiteral("/login"), Method::Post,
               [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 Login(q, std::move(r));
               });
  http_->route(QStringLiteral("/logout"), Method::Post,
               [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 // Logout counts as a change, so it needs the page key. The cookie is cleared with
                 // Max-Age=0.
                 Guarded(q, r, true, [&](const Request&) {
                   sessions_.Close(CookieValue(q));
                   Redirect(r, "/", {{"Set-Cookie", QByteArray(kCookie) +
                                                        "=; Max-Age=0; Path=/; HttpOnly; "
                                                        "SameSite=Strict"}});
                 });
               });
  http_->route(QStringLiteral("/"), Method::Get, [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
    Guarded(q, r, false, [&](const Request& req) {
      SendHtml(r, StatusPage(state_, figures_(), req.csrf));
    });
  });
  http_->route(QStringLiteral("/log"), Method::Get, [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
    Guarded(q, r, false, [&](const Request& req) { SendHtml(r, LogPage(state_, req.csrf)); });
  });
  http_->route(QStringLiteral("/api/log"), Method::Get,
               [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 Guarded(q, r, false, [&](const Request&) {
                   // A missing or non-numeric `after` gives 0, which returns every kept line.
                   const auto after =
                       q.query().queryItemValue(QStringLiteral("after")).toULongLong();
                   Send(r, Status::Ok, "application/json", LogJson(state_, after));
                 });
               });
  // Uses MetricsAllowed rather than Guarded, so a holder of the metrics key can read the status
  // without logging in.
  http_->route(QStringLiteral("/api/status"), Method::Get,
               [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 if (!MetricsAllowed(q)) {
                   Send(r, Status::Unauthorized, "text/plain; charset=utf-8",
                        "Нужно войти в консоль или дать ключ метрик.\n");
                   return;
                 }
                 Send(r, Status::Ok, "application/json", StatusJson(state_, figures_()));
               });
  http_->route(QStringLiteral("/metrics"), Method::Get,
               [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 if (!MetricsAllowed(q)) {
                   Send(r, Status::Unauthorized, "text/plain; charset=utf-8",
                        "Нужно войти в консоль или дать ключ метрик.\n");
                   return;
                 }
                 // version=0.0.4 names Prometheus' text exposition format.
                 Send(r, Status::Ok, "text/plain; version=0.0.4; charset=utf-8",
                      PrometheusText(state_, figures_()));
               });
  RouteBrain();
}

void ConsoleServer::RouteBrain() {
  using Method = QHttpServerRequest::Method;
  // Fully decoded, so a search term arrives as UTF-8 text.
  const auto query = [](const QHttpServerRequest& q, const char* name) {
    return q.query().queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
  };
  // An empty refusal means success and shows `ok`. Anything else is shown as a failure.
  const auto done = [](const std::string& refusal, const char* ok) {
    return refusal.empty() ? Notice{ok, false} : Notice{refusal, true};
  };
  // Runs before Guarded, so while brain_ is empty these routes answer 404 even without a session.
  const auto withBrain = [this](QHttpServerResponder& r) {
    if (brain_) return true;
    Send(r, Status::NotFound, "text/plain; charset=utf-8", "Мозги этой консоли недоступны.\n");
    return false;
  };
  http_->route(QStringLiteral("/missed"), Method::Get,
               [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 Guarded(q, r, false, [&](const Request& req) {
                   SendHtml(r, MissedPage(state_, req.csrf, {}));
                 });
               });
  http_->route(QStringLiteral("/missed/answer"), Method::Post,
               [=, this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 if (!withBrain(r)) return;
                 Guarded(q, r, true, [&](const Request& req) {
                   // Not a number of the list (none is 0): "no longer there".
                   const auto number = static_cast<std::uint64_t>(
                       ParseDecimal(Field(req.form, "number"), 1, INT64_MAX).value_or(0));
                   // A number that failed to parse becomes 0, which matches no entry, so the "no
                   // longer there" refusal is shown.
                   const MissedQuestion* missed = state_.FindMissed(number);
                   std::string refusal = "Этого вопроса уже нет в списке.";
                   if (missed) {
                     // The stored question is converted from the codepage to UTF-8 for the brain.
                     // The question leaves the list only when the brain accepts it, so a refused
                     // answer keeps the question for another try.
                     refusal = brain_->AddQuestionAndAnswer(icq::codepage::toUtf8(missed->text),
                                                            Field(req.form, "answer"));
                     if (refusal.empty()) state_.Answered(number);
                   }
                   SendHtml(r, MissedPage(state_, req.csrf,
                                          done(refusal, "Вопрос с ответом добавлен в мозги.")));
                 });
               });
  http_->route(QStringLiteral("/brain"), Method::Get,
               [=, this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 if (!withBrain(r)) return;
                 Guarded(q, r, false, [&](const Request& req) {
                   SendHtml(r, BrainPage(*brain_, query(q, "q"), req.csrf, {}));
                 });
               });
  // Registers one brain-changing POST route. A refusal is answered with 422. The form's "q" is
  // passed back so the page returns to the same search.
  const auto change = [=, this](const char* path, auto act) {
    http_->route(QString::fromLatin1(path), Method::Post,
                 [=, this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                   if (!withBrain(r)) return;
                   Guarded(q, r, true, [&](const Request& req) {
                     const Notice notice = act(req.form);
                     SendHtml(r, BrainPage(*brain_, Field(req.form, "q"), req.csrf, notice),
                              notice.failed ? Status::UnprocessableEntity : Status::Ok);
                   });
                 });
  };
  change("/brain/add", [=, this](const QUrlQuery& form) {
    return done(brain_->AddQuestionAndAnswer(Field(form, "question"), Field(form, "answer")),
                "Вопрос с ответом добавлен.");
  });
  change("/brain/line", [=, this](const QUrlQuery& form) {
    // Not a line's number: "the brain changed under the page".
    const auto index = static_cast<std::int32_t>(
        ParseDecimal(Field(form, "index"), 0, INT32_MAX).value_or(-1));
    if (Field(form, "action") == "delete")
      return done(brain_->DeleteLine(index, Field(form, "shown")), "Строка удалена.");
    return done(brain_->ChangeLine(index, Field(form, "shown"), Field(form, "text")),
                "Строка изменена.");
  });
  change("/brain/save", [=, this](const QUrlQuery&) {
    return done(brain_->Save(), "Мозги сохранены в файл.");
  });
  change("/brain/reload", [=, this](const QUrlQuery& form) {
    // Only the exact value "1" sets the flag that is passed to Reload.
    return done(brain_->Reload(Field(form, "discard") == "1"), "Мозги перечитаны из файла.");
  });
  http_->route(QStringLiteral("/explain"), Method::Get,
               [=, this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                 if (!withBrain(r)) return;
                 Guarded(q, r, false, [&](const Request& req) {
                   SendHtml(r, ExplainPage(*brain_, query(q, "q"), req.csrf));
                 });
               });
}

// answerPending_ stays set through the hash and through a failure's delay. It is cleared only when
// an answer is ready to go out, so parallel attempts get 429 rather than skipping the wait.
void ConsoleServer::Login(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
  if (ForeignHost(request)) {
    RefuseHost(responder);
    return;
  }
  const std::string from = request.remoteAddress().toString().toStdString();
  if (answerPending_) {
    // One attempt at a time: the wait of the last failure is not to be skipped.
    SendHtml(responder, LoginPage("Слишком много попыток подряд: подождите и попробуйте снова."),
             Status::TooManyRequests);
    return;
  }
  answerPending_ = true;
  // The responder moves into a shared_ptr so it can outlive this handler and be answered later
  // from a timer.
  auto r = std::make_shared<QHttpServerResponder>(std::move(responder));
  const std::string given = Field(Form(request), "password");
  // A secret that is not a password is checked right away on the event loop.
  if (!secret_.IsPassword()) {
    LoginChecked(secret_.Matches(given), from, r);
    return;
  }
  // The slow hash runs beside the event loop, which goes on answering.
  check_ = std::make_unique<PasswordCheck>();
  PasswordCheck& check = *check_;
  check.from = from;
  check.responder = r;
  // The thread holds `check` by reference. This works because check_ owns it and TakeVerdict joins
  // before resetting it. The secret and the given text are copied, so the worker never touches
  // `this`.
  check.worker = std::thread([&check, secret = secret_, given] {
    const bool ok = secret.Matches(given);
    const std::lock_guard lock(check.mutex);
    check.verdict = ok;
  });
  // The timer is created once, as a child of timers_ so it goes away with the server, and
  // restarted for each attempt.
  if (checkPoll_ == nullptr) {
    checkPoll_ = new QTimer(timers_.get());
    checkPoll_->setInterval(std::chrono::milliseconds(10));
    QObject::connect(checkPoll_, &QTimer::timeout, timers_.get(), [this] { TakeVerdict(); });
  }
  checkPoll_->start();
}

// Runs every 10 ms until the worker sets a verdict. Then it stops the timer, joins the thread, and
// copies `from` and the responder out before reset destroys the check.
void ConsoleServer::TakeVerdict() {
  if (!check_) return;
  std::optional<bool> verdict;
  {
    const std::lock_guard lock(check_->mutex);
    verdict = check_->verdict;
  }
  if (!verdict) return;
  checkPoll_->stop();
  check_->worker.join();
  const std::string from = check_->from;
  const std::shared_ptr<QHttpServerResponder> r = check_->responder;
  check_.reset();
  LoginChecked(*verdict, from, r);
}

// On success, the failure count and the pending flag are cleared, a session is opened, and an
// HttpOnly, SameSite=Strict cookie is set.
void ConsoleServer::LoginChecked(bool ok, const std::string& from,
                                 std::shared_ptr<QHttpServerResponder> r) {
  if (ok) {
    answerPending_ = false;
    failures_ = 0;
    const std::string id = sessions_.Open(std::chrono::steady_clock::now());
    log_(LogStamp(std::chrono::system_clock::now()) + Text("Консоль: вход с адреса ") + from);
    Redirect(*r, "/",
             {{"Set-Cookie", QByteArray(kCookie) + "=" + QByteArray::fromStdString(id) +
                                 "; Path=/; HttpOnly; SameSite=Strict"}});
    return;
  }
  // failures_ counts consecutive failures from any address. LoginDelay turns that count into the
  // wait, using the configured base and cap.
  ++failures_;
  const auto delay = LoginDelay(failures_, options_.loginDelayBase, options_.loginDelayCap);
  log_(LogStamp(std::chrono::system_clock::now()) + Text("Консоль: неверный пароль с адреса ") +
       from + Text("; неудач подряд: ") + std::to_string(failures_));
  // The lambda holds the responder's shared_ptr, keeping it alive until the refusal is sent.
  // Clearing answerPending_ only here makes the next attempt wait out this delay.
  QTimer::singleShot(delay, timers_.get(), [this, r] {
    answerPending_ = false;
    SendHtml(*r, LoginPage("Неверный пароль или ключ."), Status::Forbidden);
  });
}

}  // namespace pelnor::console
