#pragma once
// Synthetic brains and inputs for the benchmarks, from fixed seeds: the same
// size always gives the same brain and the same inputs. Texts are
// Windows-1251.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "icq/codec/codepage.h"

namespace pelnor::bench {

class Words {
 public:
  Words() {
    for (const char* w :
         {"привет", "как",     "дела",       "что",    "делаешь", "сегодня", "погода",   "хорошая",
          "плохая", "зовут",   "тебя",       "меня",   "где",     "живёшь",  "работа",   "дом",
          "кошка",  "собака",  "люблю",      "музыка", "кино",    "книга",   "вечер",    "утро",
          "ночь",   "спасибо", "пожалуйста", "давай",  "будем",   "знаком",  "Москва",   "город",
          "море",   "солнце",  "дождь",      "снег",   "зима",    "лето",    "почему",   "зачем",
          "когда",  "сколько", "лет",        "бот",    "умный",   "глупый",  "расскажи", "анекдот",
          "шутка",  "смешно",  "грустно",    "скучно", "весело",  "друг",    "подруга",  "ЁЖ"})
      ru_.push_back(icq::codepage::fromUtf8(w));
    for (const char* w :
         {"hello", "how",    "are",     "you",     "what",    "is",    "your",   "name",   "where",
          "do",    "live",   "weather", "today",   "good",    "bad",   "cat",    "dog",    "love",
          "music", "movie",  "book",    "evening", "morning", "night", "thanks", "please", "friend",
          "tell",  "me",     "joke",    "funny",   "sad",     "bored", "happy",  "city",   "sea",
          "sun",   "rain",   "snow",    "winter",  "summer",  "why",   "when",   "old",    "bot",
          "smart", "stupid", "Robot",   "ICQ",     "chat"})
      en_.push_back(w);
  }

  // Words of one language up to `len` bytes, cut to exactly `len`.
  std::string Sentence(std::mt19937_64& rng, bool russian, std::size_t len) const {
    const auto& words = russian ? ru_ : en_;
    std::string s;
    while (s.size() < len) {
      if (!s.empty()) s += rng() % 9 == 0 ? ", " : " ";
      s += words[rng() % words.size()];
    }
    s.resize(len);
    // Capital first letter now and then (Latin a-z, Cyrillic а-я).
    const auto first = static_cast<unsigned char>(s[0]);
    if (rng() % 3 == 0 && ((first >= 'a' && first <= 'z') || first >= 0xE0))
      s[0] = static_cast<char>(first - 0x20);
    return s;
  }

 private:
  std::vector<std::string> ru_, en_;
};

inline const Words& Vocabulary() {
  static const Words words;
  return words;
}

// Blocks of one question and one to four answers, half Russian, half English,
// every line 5 to 200 bytes after its marker.
inline std::vector<std::string> MakeBrain(std::size_t lines) {
  std::mt19937_64 rng(lines);
  std::vector<std::string> out;
  out.reserve(lines);
  while (out.size() < lines) {
    const bool russian = rng() % 2 == 0;
    out.push_back("Q " + Vocabulary().Sentence(rng, russian, 5 + rng() % 196));
    const auto answers = 1 + rng() % 4;
    for (std::uint64_t k = 0; k < answers && out.size() < lines; ++k)
      out.push_back("A " + Vocabulary().Sentence(rng, russian, 5 + rng() % 196));
  }
  return out;
}

// Half are questions of the brain with a few letters changed, half are new.
// The first inputs do not depend on `count`: a longer list starts with a
// shorter one.
inline std::vector<std::string> MakeInputs(const std::vector<std::string>& brain,
                                           std::size_t count) {
  std::mt19937_64 rng(brain.size() * 31 + 7);
  const std::string letters = icq::codepage::fromUtf8("aоxе");
  std::vector<std::string> inputs;
  inputs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      std::string q;
      while (q.rfind("Q ", 0) != 0) q = brain[rng() % brain.size()];
      q.erase(0, 2);
      for (int k = 0; k < 3; ++k) q[rng() % q.size()] = letters[rng() % letters.size()];
      inputs.push_back(q);
    } else {
      inputs.push_back(Vocabulary().Sentence(rng, rng() % 2 == 0, 5 + rng() % 96));
    }
  }
  return inputs;
}

}  // namespace pelnor::bench
