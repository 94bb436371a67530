/*
 * Turns an Explanation into the operator's line. Fixed phrases and guillemets go through the UTF-8
 * codepage conversion, scores are written in decimal, and line texts are quoted unchanged.
 */
#include "app/brain/explain.h"

#include "icq/codec/codepage.h"

namespace pelnor {
namespace {

std::string Quoted(const std::string& line) {
  static const std::string open = icq::codepage::fromUtf8("«");
  static const std::string close = icq::codepage::fromUtf8("»");
  return open + line + close;
}

}  // namespace

std::string ExplanationText(const Explanation& e) {
  std::string text = icq::codepage::fromUtf8("Почему: ");
  // A kept choice shows only the earlier line, with no score and no runners-up.
  if (e.kept) {
    text += icq::codepage::fromUtf8("ни один вопрос не набрал больше 0, ответ из прежнего ") +
            Quoted(e.chosenLine);
    return text;
  }
  text += std::to_string(e.chosenScore) + " " + Quoted(e.chosenLine);
  for (std::size_t i = 0; i < e.runnersUp.size(); ++i) {
    text += i == 0 ? icq::codepage::fromUtf8("; затем ") : std::string(", ");
    text += std::to_string(e.runnersUp[i].second) + " " + Quoted(e.runnersUp[i].first);
  }
  return text;
}

}  // namespace pelnor
