#pragma once
// Directory code tables (countries, languages, occupations, interests,
// organizations, pasts, random-chat groups) and their lookups. Names are 8-bit
// texts compared exactly; an unknown code gives an empty text and an unknown
// name the code 0.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace icq {

struct TCodeEntry {
  std::uint16_t Code;
  std::string_view Name;
};

extern const std::array<TCodeEntry, 243> Countries;
extern const std::array<TCodeEntry, 73> Languages;
extern const std::array<TCodeEntry, 17> Occupations;
extern const std::array<TCodeEntry, 51> Interests;
extern const std::array<TCodeEntry, 20> Organizations;
extern const std::array<TCodeEntry, 8> Pasts;
extern const std::array<TCodeEntry, 11> RandGroups;

std::string CountryToStr(std::uint16_t code);
std::string LanguageToStr(std::uint8_t code);
std::string OccupationToStr(std::uint16_t code);
std::string InterestToStr(std::uint16_t code);
std::string PastToStr(std::uint16_t code);
std::string AffiliationToStr(std::uint16_t code);

std::uint16_t StrToCountryI(std::string_view name);
std::uint8_t StrToLanguageI(std::string_view name);
std::uint8_t StrToOccupationI(std::string_view name);
std::uint8_t StrToInterestI(std::string_view name);
std::uint16_t StrToPastI(std::string_view name);
std::uint16_t StrToOrganizationI(std::string_view name);

}  // namespace icq
