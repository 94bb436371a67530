/*
 * Checks that StrToInt turns accepted texts into 32-bit values and that it throws a BotError on
 * each rejected text. The accepted texts include leading spaces, an explicit sign and hexadecimal
 * written with $ or 0x. The thrown error's message must carry the rejected text verbatim.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/bot_error.h"
#include "brain/fake_view.h"

namespace pelnor {
namespace {

using testing::Cp;

// The sign is read before a $ or 0x prefix, so "-$10" gives -16. Both ends of the int32 range are
// accepted, while one past either end is rejected below.
TEST(StrToInt, AcceptedForms) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"0", 0},
               {"123", 123},
               {"  -42", -42},
               {"+7", 7},
               {"$1F", 31},
               {"0x1f", 31},
               {"-$10", -16},
               {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN},
               {"0X7FFFFFFF", 2147483647},
               {"70000", 70000}};
  // The text is streamed into each failure message, so a wrong case names itself.
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RejectedFormsNameTheText) {
  for (const char* text : {"", " ", "12x", "12 ", "$", "0x", "2147483648", "-2147483649",
                           "$80000000", "--1", "1.5", "\t1", "99999999999999999999"}) {
    try {
      StrToInt(text);
      // Reached only if StrToInt returned instead of throwing. A form that slips through therefore
      // fails the test with its own text.
      ADD_FAILURE() << text;
    } catch (const BotError& e) {
      EXPECT_EQ(std::string(e.what()),
                Cp("«") + std::string(text) + Cp("» — не целое число"));
    }
  }
}

}  // namespace
}  // namespace pelnor
