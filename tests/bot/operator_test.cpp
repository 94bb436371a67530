// The operator's options in the bot's logic: the runners-up of the indexed
// selection against every question scored literally, the reply limits on a
// clock stepped by hand, the file of missed questions, and the driver that
// joins them (what it suppresses is logged, and the defaults change nothing).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/brain/brain_in_use.h"
#include "app/bot/bot_driver.h"
#include "app/core/bot_error.h"
#include "app/brain/explain.h"
#include "app/brain/line_kind.h"
#include "app/bot/missed_questions.h"
#include "app/bot/reply_limits.h"
#include "app/brain/selection_fast.h"
#include "brain/fake_view.h"
#include "icq/codec/clock.h"
#include "support/recording_driver.h"
#include "support/temp_dir.h"

namespace pelnor {
namespace {

using testing::Cp;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// ---- Why this answer ----

// Every compared question (the last line never is) with a score above 0, by
// falling score and then position, scored by the literal measure.
std::vector<RankedQuestion> LiteralRanking(const Lines& lines, const std::string& input) {
  std::vector<RankedQuestion> all;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!IsQuestionLine(lines[i])) continue;
    const int score = MatchScore(kSelectionMaxGram, input, lines[i]);
    if (score > 0) all.push_back({static_cast<int32_t>(i), score});
  }
  std::stable_sort(all.begin(), all.end(), [](const RankedQuestion& a, const RankedQuestion& b) {
    return a.score > b.score;
  });
  return all;
}

TEST(Explain, RunnersUpAreTheLiteralBestAndTheChoiceStaysTheSame) {
  std::mt19937_64 random(15);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Few letters, so that scores tie often; Cyrillic in both cases.
  const std::string letters = "aAbB q\xE0\xC0\xE1\xC1!";
  const auto text = [&](int max) {
    std::string s;
    for (int i = below(max + 1); i > 0; --i) s += letters[static_cast<std::size_t>(below(10))];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    Lines lines;
    for (int i = below(40); i > 0; --i) lines.push_back((below(2) == 0 ? "Q " : "A ") + text(8));
    Brain brain;
    brain.Assign(lines);
    const std::string input = text(10);
    ReplySelector plain, ranking;
    const QuestionScan expected = plain.Scan(brain, input);
    for (const std::size_t ranked : {std::size_t{1}, std::size_t{4}, std::size_t{50}}) {
      std::vector<RankedQuestion> got;
      const QuestionScan scan = ranking.Scan(brain, input, &got, ranked);
      SCOPED_TRACE("round " + std::to_string(round) + ", ranked " + std::to_string(ranked));
      EXPECT_EQ(scan.bestIndex, expected.bestIndex);
      EXPECT_EQ(scan.bestScore, expected.bestScore);
      EXPECT_EQ(scan.lastScore, expected.lastScore);
      std::vector<RankedQuestion> literal =
          input.empty() ? std::vector<RankedQuestion>{} : LiteralRanking(lines, input);
      if (literal.size() > ranked) literal.resize(ranked);
      EXPECT_EQ(got, literal);
      plain.Scan(brain, input);
      plain.RankLast(brain, got, ranked);  // from the plain scan's bounds
      EXPECT_EQ(got, literal);
    }
  }
}

// ---- Reply limits ----

struct Step {
  std::uint32_t atMs;
  const char* uin;
  std::size_t length;
  bool offline;
  ReplyLimits::Verdict verdict;
  bool pauseStarted;
};

void Feed(ReplyLimits& limits, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(s.atMs) + " ms");
    const ReplyLimits::Decision d = limits.OnMessage(s.uin, s.length, s.atMs, s.offline);
    EXPECT_EQ(d.verdict, s.verdict);
    EXPECT_EQ(d.pauseStarted, s.pauseStarted);
    if (d.verdict == ReplyLimits::Verdict::kAnswer) limits.Replied(s.uin, s.atMs);
  }
}

constexpr auto kAnswer = ReplyLimits::Verdict::kAnswer;
constexpr auto kRate = ReplyLimits::Verdict::kRateLimited;
constexpr auto kLoop = ReplyLimits::Verdict::kLoopGuard;

TEST(ReplyLimits, OffByDefault) {
  ReplyLimits limits;
  std::vector<Step> flood;
  for (std::uint32_t t = 0; t < 2000; t += 10) flood.push_back({t, "1", 5, false, kAnswer, false});
  Feed(limits, flood);
  EXPECT_EQ(limits.ContactsKept(), 0u);
}

TEST(ReplyLimits, RepliesPerContactPerMinute) {
  ReplyLimitOptions o;
  o.repliesPerMinute = 2;
  ReplyLimits limits(o);
  Feed(limits, {
                   {0, "1", 5, false, kAnswer, false},
                   {1000, "1", 5, false, kAnswer, false},
                   {2000, "1", 5, false, kRate, false},
                   {2000, "2", 5, false, kAnswer, false},  // another contact has its own
                   {3000, "1", 5, true, kRate, false},     // stored messages count alike
                   {59999, "1", 5, false, kRate, false},
                   {60000, "1", 5, false, kAnswer, false},  // the first reply is a minute old
                   {60500, "1", 5, false, kRate, false},
                   {61000, "1", 5, false, kAnswer, false},
               });
}

TEST(ReplyLimits, LoopGuardPausesMachineSpeedAndSparesPeople) {
  ReplyLimitOptions o;
  o.loopGuard = 3s;
  o.loopPause = 10s;
  ReplyLimits limits(o);
  std::vector<Step> steps;
  // A person: a 5-letter message every 1.2 s (faster than 1 s is not human).
  for (std::uint32_t t = 0; t <= 12000; t += 1200)
    steps.push_back({t, "1", 5, false, kAnswer, false});
  // A long text needs its time too: 20 letters take a person at least 3 s.
  steps.push_back({15100, "1", 20, false, kAnswer, false});
  steps.push_back({18200, "1", 20, false, kAnswer, false});
  Feed(limits, steps);

  // Another bot answers within 50 ms, for longer than 3 s from the start of the run.
  steps.clear();
  std::uint32_t t = 100000;
  steps.push_back({t, "2", 5, false, kAnswer, false});
  for (t += 50; t <= 103000; t += 50) steps.push_back({t, "2", 5, false, kAnswer, false});
  steps.push_back({t, "2", 5, false, kLoop, true});
  steps.push_back({t + 50, "2", 5, false, kLoop, false});
  steps.push_back({t + 5000, "2", 5, true, kLoop, false});  // paused for stored messages too
  steps.push_back({t + 5000, "3", 5, false, kAnswer, false});
  // After the pause it is answered again, and a new run must last its own 3 s.
  steps.push_back({t + 10000, "2", 5, false, kAnswer, false});
  steps.push_back({t + 10050, "2", 5, false, kAnswer, false});
  Feed(limits, steps);

  // Stored messages arrive at the service's pace: they never start a run.
  steps.clear();
  for (t = 200000; t <= 210000; t += 10) steps.push_back({t, "4", 5, true, kAnswer, false});
  Feed(limits, steps);
}

TEST(ReplyLimits, TheTickMayWrap) {
  ReplyLimitOptions o;
  o.repliesPerMinute = 1;
  o.loopGuard = 1s;
  ReplyLimits limits(o);
  const std::uint32_t nearEnd = 0xFFFFFFFFu - 500;
  Feed(limits, {
                   {nearEnd, "1", 5, false, kAnswer, false},
                   {nearEnd + 60000u, "1", 5, false, kAnswer, false},  // wrapped, a minute later
               });
  std::vector<Step> fast;
  for (std::uint32_t k = 0; k <= 20; ++k)
    fast.push_back({nearEnd + 120000u + k * 50u, "9", 1, false, kAnswer, false});
  fast.push_back({nearEnd + 120000u + 21 * 50u, "9", 1, false, kLoop, true});
  o.repliesPerMinute = 0;
  ReplyLimits guard(o);
  Feed(guard, fast);
}

// A contact that never stops (another bot, or a flood) must stay unanswered while
// it stays machine-fast, not get a new burst of answers after every pause.
TEST(ReplyLimits, APauseGoesOnWhileTheContactStaysMachineFast) {
  ReplyLimitOptions o;
  o.loopGuard = 20s;
  o.loopPause = 600s;
  ReplyLimits limits(o);
  int answered = 0, pauses = 0;
  std::uint32_t lastAnswered = 0;
  constexpr std::uint32_t kHour = 3'600'000;
  for (std::uint32_t t = 0; t < kHour; t += 50) {  // 20 messages a second
    const ReplyLimits::Decision d = limits.OnMessage("5", 5, t, false);
    pauses += d.pauseStarted ? 1 : 0;
    if (d.verdict == kAnswer) {
      ++answered;
      lastAnswered = t;
    }
  }
  EXPECT_EQ(pauses, 1);
  EXPECT_LE(lastAnswered, 20'050u);
  EXPECT_LE(answered, 402);
  // Once it writes at a person's pace again, it is answered.
  Feed(limits, {{kHour + 5000, "5", 5, false, kAnswer, false},
                {kHour + 7000, "5", 5, false, kAnswer, false}});
}

// The tick wraps after 49.7 days; a contact paused or limited before must not
// look paused or limited again one wrap later, however quiet the time between.
TEST(ReplyLimits, ContactsAreForgottenByAgeSoThatNoneOutlivesAWrap) {
  ReplyLimitOptions o;
  o.repliesPerMinute = 1;
  o.loopGuard = 1s;
  o.loopPause = 600s;
  ReplyLimits limits(o);
  const std::uint32_t start = 0xF0000000u;
  std::vector<Step> steps;
  for (std::uint32_t k = 0; k <= 20; ++k)
    steps.push_back({start + k * 50u, "1", 5, false, k == 0 ? kAnswer : kRate, false});
  steps.push_back({start + 21 * 50u, "1", 5, false, kLoop, true});
  steps.push_back({start + 2000, "2", 5, false, kAnswer, false});
  steps.push_back({start + 3000, "2", 5, false, kRate, false});
  Feed(limits, steps);
  ASSERT_EQ(limits.ContactsKept(), 2u);

  // Forgotten once every window and pause is over, by age alone: no message comes.
  std::uint32_t now = start + 3000;
  for (std::uint64_t quiet = 0; quiet < (std::uint64_t{1} << 32); quiet += 30'000) {
    now += 30'000;  // the driver's keep-alive timer
    limits.Age(now);
  }
  EXPECT_EQ(limits.ContactsKept(), 0u);
  // One wrap later both contacts are new: answered, at once and again a minute on.
  Feed(limits, {{start + 1400, "1", 5, false, kAnswer, false},
                {start + 2100, "2", 5, false, kAnswer, false},
                {start + 61400, "1", 5, false, kAnswer, false}});

  // And while messages come: a contact quiet for longer than every window is
  // forgotten without waiting for 1,024 messages.
  ReplyLimits busy(o);
  Feed(busy, {{0, "1", 5, false, kAnswer, false}});
  Feed(busy, {{3'600'000, "2", 5, false, kAnswer, false}});
  EXPECT_EQ(busy.ContactsKept(), 1u);
}

// ---- Missed questions ----

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(MissedQuestions, RecordsAreANoteLineAndTheTextAsOneLine) {
  EXPECT_EQ(MissedRecord(LocalTime(2010, 7, 3, 14, 5, 9), "123", Cp("как дела?")),
            "S 03.07.2010 14:05:09 123\r\n" + Cp("как дела?") + "\r\n");
  EXPECT_EQ(MissedRecord(LocalTime(2024, 12, 31, 23, 59, 59), "7", std::string("a\r\nb\nc\0d", 8)),
            "S 31.12.2024 23:59:59 7\r\na  b c d\r\n");
}

TEST(MissedQuestions, AppendsWholeRecordsFromAnyNumberOfAppendsAndSaysWhatFails) {
  const testing::TempDir dir;
  const std::string path = dir.File("missed.txt");
  testing::WriteBytes(path, "S earlier\r\nkept\r\n");
  std::string expected = "S earlier\r\nkept\r\n";
  {
    MissedQuestionsFile file(path, BrainEncoding::kWindows1251);
    for (int i = 0; i < 50; ++i) {
      const std::string record =
          MissedRecord({}, std::to_string(i), Cp("вопрос ") + std::to_string(i));
      ASSERT_TRUE(file.Append(record));
      expected += record;
    }
    file.Flush();
    EXPECT_EQ(testing::ReadBytes(path), expected);
    EXPECT_TRUE(file.TakeErrors().empty());
    ASSERT_TRUE(file.Append(MissedRecord({}, "x", "last")));
    expected += MissedRecord({}, "x", "last");
  }  // destruction writes what is queued
  EXPECT_EQ(testing::ReadBytes(path), expected);

  EXPECT_THROW(MissedQuestionsFile(dir.File("no/such/folder.txt"), BrainEncoding::kWindows1251),
               BotError);

  // A file that goes away meanwhile is made anew; one that cannot be is said.
  MissedQuestionsFile file(dir.File("gone.txt"), BrainEncoding::kWindows1251);
  std::filesystem::remove(dir.File("gone.txt"));
  file.Append("a\r\n");
  file.Flush();
  EXPECT_EQ(testing::ReadBytes(dir.File("gone.txt")), "a\r\n");
  std::filesystem::remove(dir.File("gone.txt"));
  std::filesystem::create_directory(dir.File("gone.txt"));
  file.Append("b\r\n");
  file.Flush();
  const Lines errors = file.TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(Cp("Файл неотвеченных "), 0), 0u) << errors[0];
}

// Every record of a file is in one encoding, so that all of them read right
// when pasted into a brain: the one the file's bytes are in, or for a new file
// (or one of ASCII only) the brain's when the file is opened.
TEST(MissedQuestions, AFileKeepsTheEncodingItHasOrIsOpenedWith) {
  const std::string record = "S 1\r\n" + Cp("привет") + "\r\n";
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::optional<std::string> before;  // nothing: no file yet
    BrainEncoding brain;
    std::string added;
  } cases[] = {
      {"new, brain windows-1251", std::nullopt, BrainEncoding::kWindows1251,
       "S 1\r\n\xEF\xF0\xE8\xE2\xE5\xF2\r\n"},
      {"new, brain utf-8", std::nullopt, BrainEncoding::kUtf8, "S 1\r\nпривет\r\n"},
      {"new, brain utf-8 with a mark", std::nullopt, BrainEncoding::kUtf8Bom,
       bom + "S 1\r\nпривет\r\n"},
      {"empty, brain utf-8 with a mark", "", BrainEncoding::kUtf8Bom, bom + "S 1\r\nпривет\r\n"},
      {"windows-1251, brain utf-8", "S 0\r\n\xEA\xF2\xEE \xF2\xFB\r\n", BrainEncoding::kUtf8,
       "S 1\r\n\xEF\xF0\xE8\xE2\xE5\xF2\r\n"},
      {"utf-8, brain windows-1251", "S 0\r\nкто ты\r\n", BrainEncoding::kWindows1251,
       "S 1\r\nпривет\r\n"},
      {"utf-8 with a mark, brain windows-1251", bom + "S 0\r\nhi\r\n",
       BrainEncoding::kWindows1251, "S 1\r\nпривет\r\n"},
      {"ascii only, brain utf-8", "S 0\r\nhi\r\n", BrainEncoding::kUtf8Bom,
       "S 1\r\nпривет\r\n"},
      {"ascii only, brain windows-1251", "S 0\nhi\n", BrainEncoding::kWindows1251,
       "S 1\r\n\xEF\xF0\xE8\xE2\xE5\xF2\r\n"},
  };
  const testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("missed.txt");
    std::filesystem::remove(path);
    if (c.before) testing::WriteBytes(path, *c.before);
    MissedQuestionsFile file(path, c.brain);
    ASSERT_TRUE(file.Append(record));
    ASSERT_TRUE(file.Append(record));
    file.Flush();
    const std::string added = c.added.substr(c.added.rfind("S 1"));
    EXPECT_EQ(testing::ReadBytes(path), c.before.value_or("") + c.added + added);
  }
}

// ---- The driver ----

// A client whose messages the test hands in, with their form (Message), logged in.
struct FormClient : testing::RecordingDriverClient {
  FormClient() { loggedIn = true; }
};

// The explanation among the log's lines, in the order they came.
struct LogView : testing::RecordingBotView {
  void ShowExplanation(const std::string& text) override { log.push_back(text); }
};

class DriverOptionsTest : public ::testing::Test {
 protected:
  DriverOptionsTest() {
    bot.brain().Assign({"Q hi", "A hello", "Q how are you", "A fine"});
    auto owned = std::make_unique<FormClient>();
    client = owned.get();
    DriverOptions options;
    options.Clock = &clock;
    options.Post = &post;
    driver = std::make_unique<BotDriver>(
        bot, view, view.Fields(), std::move(owned), [] { return std::make_unique<ManualTimer>(); },
        options);
  }
  void At(std::uint32_t ms) { clock.SetTickMs(ms); }

  icq::ManualClock clock{0, LocalTime(2010, 7, 3, 14, 5, 0)};
  ManualPost post;
  LogView view;
  BrainInUse bot;
  FormClient* client = nullptr;
  std::unique_ptr<BotDriver> driver;
};

TEST_F(DriverOptionsTest, DefaultsAnswerEveryoneAtOnceIn8Bit) {
  for (int i = 0; i < 100; ++i) client->Message("5", "hi", icq::MF_UCS2);
  EXPECT_EQ(client->sent, Lines(100, "5:hello"));
  EXPECT_EQ(view.log.size(), 300u);
}

TEST_F(DriverOptionsTest, SuppressedMessagesAreLoggedAndNotAnswered) {
  OperatorOptions o;
  o.limits.repliesPerMinute = 2;
  o.limits.loopGuard = 2s;
  o.limits.loopPause = 30s;
  driver->SetOperatorOptions(o);

  At(0);
  client->Message("5", "hi");
  At(1500);
  client->Message("5", "hi");
  At(3000);
  client->Message("5", Cp("привет"));
  EXPECT_EQ(client->sent, Lines({"5:hello", "5:hello"}));
  // The driver's own lines start with the time (the test's clock).
  EXPECT_EQ(view.log.back(),
            "03.07.2010 14:05:00 " + Cp("Без ответа (больше 2 ответов в минуту): 5 привет"));
  EXPECT_EQ(view.handled.back().cause, NoReplyCause::RateLimit);

  // Another bot: answers at machine speed; after 2 s the guard pauses it.
  client->sent.clear();
  view.log.clear();
  for (std::uint32_t t = 100000; t <= 102100; t += 100) {
    At(t);
    client->Message("7", "hi");
  }
  EXPECT_EQ(client->sent.size(), 2u);  // the rest were over the minute's limit
  EXPECT_NE(std::find(view.log.begin(), view.log.end(),
                      "03.07.2010 14:05:00 " +
                          Cp("Защита от петли: 7 пишет быстрее человека дольше 2 с, без ответа 30 с")),
            view.log.end());
  EXPECT_EQ(view.log.back(), "03.07.2010 14:05:00 " + Cp("Без ответа (защита от петли): 7 hi"));
  EXPECT_EQ(view.handled.back().cause, NoReplyCause::LoopGuard);
}

TEST_F(DriverOptionsTest, RepliesInTheSendersFormAndRecordsWhatWasMissed) {
  const testing::TempDir dir;
  OperatorOptions o;
  o.replyInSenderForm = true;
  o.missedPath = dir.File("missed.txt");
  o.missedThreshold = 50;
  o.explain = true;
  driver->SetOperatorOptions(o);

  client->Message("5", "hi", icq::MF_UCS2);           // scores 46: missed
  client->Message("6", "how are you", icq::MF_UTF8);  // scores 100
  client->Message("7", "hi");
  EXPECT_EQ(client->sent, Lines({"5 ucs2:hello", "6 utf8:fine", "7:hello"}));
  EXPECT_EQ(view.log[3], Cp("Почему: 46 «Q hi»; затем 4 «Q how are you»"));
  driver->FlushMissed();
  EXPECT_EQ(testing::ReadBytes(dir.File("missed.txt")),
            "S 03.07.2010 14:05:00 5\r\nhi\r\nS 03.07.2010 14:05:00 7\r\nhi\r\n");

  // The file keeps the encoding it was opened with when a brain of another
  // encoding replaces the brain; a new file takes the brain's.
  bot.brain().SetEncoding(BrainEncoding::kUtf8);
  client->Message("8", Cp("привет"));
  driver->FlushMissed();
  EXPECT_EQ(testing::ReadBytes(dir.File("missed.txt")),
            "S 03.07.2010 14:05:00 5\r\nhi\r\nS 03.07.2010 14:05:00 7\r\nhi\r\n"
            "S 03.07.2010 14:05:00 8\r\n\xEF\xF0\xE8\xE2\xE5\xF2\r\n");
  OperatorOptions utf8 = o;
  utf8.missedPath = dir.File("missed-utf8.txt");
  driver->SetOperatorOptions(utf8);
  client->Message("9", Cp("привет"));
  driver->FlushMissed();
  EXPECT_EQ(testing::ReadBytes(utf8.missedPath), "S 03.07.2010 14:05:00 9\r\nпривет\r\n");
  driver->SetOperatorOptions(o);

  // A file that cannot be opened changes nothing.
  OperatorOptions bad = o;
  bad.missedPath = dir.File("no/such.txt");
  bad.explain = false;
  EXPECT_THROW(driver->SetOperatorOptions(bad), BotError);
  EXPECT_EQ(driver->Operator(), o);
}

// A question whose reply would not be one of its answers sends nothing: the
// log names the question, and the message is missed like any unanswered one,
// whatever its score.
TEST_F(DriverOptionsTest, AQuestionWithoutAnAnswerSendsNothingAndTheMessageIsMissed) {
  const testing::TempDir dir;
  OperatorOptions o;
  o.missedPath = dir.File("missed.txt");
  o.missedThreshold = 1;
  driver->SetOperatorOptions(o);
  bot.brain().Assign({"Q hi", "Q how are you", "A fine"});
  client->Message("5", "hi");
  client->events.OnOfflineMsgRecv(0, "hi", "6");
  EXPECT_TRUE(client->sent.empty());
  EXPECT_EQ(view.log,
            Lines({"Q hi", "5 hi",
                   "03.07.2010 14:05:00 " +
                       Cp("Сообщение от 5 осталось без ответа: у вопроса «Q hi» нет ответа"),
                   "Q hi", "6offline hi",
                   "03.07.2010 14:05:00 " +
                       Cp("Сообщение от 6 осталось без ответа: у вопроса «Q hi» нет ответа")}));
  driver->FlushMissed();
  EXPECT_EQ(testing::ReadBytes(o.missedPath),
            "S 03.07.2010 14:05:00 5\r\nhi\r\nS 03.07.2010 14:05:00 6\r\nhi\r\n");
  client->Message("7", "how are you");
  EXPECT_EQ(client->sent, Lines{"7:fine"});
}

// A write error of the missed-questions file is said when it happens, not with
// the next record, and what is left at the end is said at shutdown.
TEST_F(DriverOptionsTest, MissedFileErrorsAreSaidWhenTheyHappenAndAtTheEnd) {
  const testing::TempDir dir;
  OperatorOptions o;
  o.missedPath = dir.File("missed.txt");
  o.missedThreshold = 100;
  driver->SetOperatorOptions(o);
  // The file cannot be written any more.
  std::filesystem::remove(o.missedPath);
  std::filesystem::create_directory(o.missedPath);
  const auto errorLines = [&] {
    return std::count_if(view.log.begin(), view.log.end(), [](const std::string& line) {
      return line.rfind("03.07.2010 14:05:00 " + Cp("Файл неотвеченных "), 0) == 0;
    });
  };

  client->Message("5", "hi");
  driver->FlushMissed();
  EXPECT_EQ(errorLines(), 0);
  EXPECT_EQ(post.RunPending(), 1u);  // handed to the main thread
  EXPECT_EQ(errorLines(), 1);
  EXPECT_EQ(driver->MissedLost(), 1u);

  client->Message("6", "hi");
  driver->Shutdown();  // waits for the record, says its error
  EXPECT_EQ(errorLines(), 2);
  EXPECT_EQ(driver->MissedLost(), 2u);
  post.RunPending();  // said once only
  EXPECT_EQ(errorLines(), 2);
}

}  // namespace
}  // namespace pelnor
