#include "icq/codec/code_tables.h"

#include <gtest/gtest.h>

namespace {

using namespace icq;

TEST(CodeTables, LookupsByCode) {
  struct Case {
    std::string (*lookup)(std::uint16_t);
    std::uint16_t code;
    const char* name;
  } cases[] = {
      {CountryToStr, 9999, "Unknown"},
      {CountryToStr, 0, ""},
      {CountryToStr, 7, "Russia"},
      {CountryToStr, 389, "F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)"},
      {CountryToStr, 6722, "Norfolk Island"},
      {CountryToStr, 2, ""},
      {OccupationToStr, 0, ""},
      {OccupationToStr, 1, "Academic"},
      {OccupationToStr, 17, "Medical/Health"},
      {OccupationToStr, 18, ""},
      {InterestToStr, 99, ""},
      {InterestToStr, 100, "Art"},
      {InterestToStr, 150, "Home automation"},
      {InterestToStr, 151, ""},
      {InterestToStr, 0, ""},
      {PastToStr, 399, "Other"},
      {PastToStr, 307, ""},
      {AffiliationToStr, 299, "Other"},
      {AffiliationToStr, 218, "Volunteer Org."},
      {AffiliationToStr, 300, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(c.code), c.name) << c.code;

  EXPECT_EQ(LanguageToStr(255), "Unknown");
  EXPECT_EQ(LanguageToStr(38), "Russian");
  EXPECT_EQ(LanguageToStr(0), "");
  EXPECT_EQ(LanguageToStr(73), "");
}

TEST(CodeTables, LookupsByNameAreExactAndCaseSensitive) {
  EXPECT_EQ(StrToCountryI("USA"), 1);
  EXPECT_EQ(StrToCountryI("usa"), 0);
  EXPECT_EQ(StrToCountryI("USA "), 0);
  EXPECT_EQ(StrToCountryI(""), 0);
  EXPECT_EQ(StrToCountryI("Unknown"), 9999);
  EXPECT_EQ(StrToLanguageI("Unknown"), 255);
  EXPECT_EQ(StrToLanguageI("russian"), 0);
  EXPECT_EQ(StrToInterestI("Home automation"), 150);
  EXPECT_EQ(StrToOccupationI("ICQ - Providing Help"), 13);
  EXPECT_EQ(StrToPastI("Other"), 399);
  EXPECT_EQ(StrToOrganizationI("Other"), 299);
}

TEST(CodeTables, EveryEntryRoundTrips) {
  for (const auto& e : Countries) {
    EXPECT_EQ(CountryToStr(e.Code), e.Name);
    EXPECT_EQ(StrToCountryI(e.Name), e.Code);
  }
  for (const auto& e : Languages) {
    EXPECT_EQ(LanguageToStr(static_cast<std::uint8_t>(e.Code)), e.Name);
    EXPECT_EQ(StrToLanguageI(e.Name), e.Code);
  }
  for (const auto& e : Occupations) {
    EXPECT_EQ(OccupationToStr(e.Code), e.Name);
    EXPECT_EQ(StrToOccupationI(e.Name), e.Code);
  }
  for (const auto& e : Interests) {
    EXPECT_EQ(InterestToStr(e.Code), e.Name);
    EXPECT_EQ(StrToInterestI(e.Name), e.Code);
  }
  for (const auto& e : Pasts) {
    EXPECT_EQ(PastToStr(e.Code), e.Name);
    EXPECT_EQ(StrToPastI(e.Name), e.Code);
  }
  for (const auto& e : Organizations) {
    EXPECT_EQ(AffiliationToStr(e.Code), e.Name);
    EXPECT_EQ(StrToOrganizationI(e.Name), e.Code);
  }
  // "Romance" is listed twice among the random-chat groups.
  EXPECT_EQ(RandGroups[1].Name, "Romance");
  EXPECT_EQ(RandGroups[8].Name, "Romance");
  EXPECT_EQ(RandGroups[10].Code, 11);
}

}  // namespace
