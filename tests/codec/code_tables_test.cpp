/*
 * Checks the code tables for profile fields (countries, languages, occupations, interests,
 * affiliations, past backgrounds and random-chat groups) against reference lists held here as
 * text. Parse turns a list into code and name pairs. One test compares each table with its list
 * entry by entry and in order; another looks every listed entry up by code and by name. Two more
 * spot-check codes at the edges of each table, and name matching. In every case shown, a lookup
 * that misses returns an empty string or code 0.
 */
#include "icq/codec/code_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace icq;

// The tables as the directory's value lists give them, code and name, in order.
const char* const kCountries =
    R"-(1 "USA"; 7 "Russia"; 20 "Egypt"; 27 "South Africa"; 30 "Greece"; 31 "Netherlands"; )-"
    R"-(32 "Belgium"; 33 "France"; 34 "Spain"; 36 "Hungary"; 39 "Italy"; 40 "Romania"; )-"
    R"-(41 "Switzerland"; 42 "Czech Republic"; 43 "Austria"; 44 "United Kingdom"; )-"
    R"-(45 "Denmark"; 46 "Sweden"; 47 "Norway"; 48 "Poland"; 49 "Germany"; 51 "Peru"; )-"
    R"-(52 "Mexico"; 53 "Cuba"; 54 "Argentina"; 55 "Brazil"; 56 "Chile"; 57 "Colombia"; )-"
    R"-(58 "Venezuela"; 60 "Malaysia"; 61 "Australia"; 62 "Indonesia"; 63 "Philippines"; )-"
    R"-(64 "New Zealand"; 65 "Singapore"; 66 "Thailand"; 81 "Japan"; )-"
    R"-(82 "Korea (Republic of)"; 84 "Vietnam"; 86 "China"; 90 "Turkey"; 91 "India"; )-"
    R"-(92 "Pakistan"; 93 "Afghanistan"; 94 "Sri Lanka"; 95 "Myanmar"; 98 "Iran"; )-"
    R"-(101 "Anguilla"; 102 "Antigua"; 103 "Bahamas"; 104 "Barbados"; 105 "Bermuda"; )-"
    R"-(106 "British Virgin Islands"; 107 "Canada"; 108 "Cayman Islands"; 109 "Dominica"; )-"
    R"-(110 "Dominican Republic"; 111 "Grenada"; 112 "Jamaica"; 113 "Montserrat"; )-"
    R"-(114 "Nevis"; 115 "St. Kitts"; 116 "St. Vincent and the Grenadines"; )-"
    R"-(117 "Trinidad and Tobago"; 118 "Turks and Caicos Islands"; 120 "Barbuda"; )-"
    R"-(121 "Puerto Rico"; 122 "Saint Lucia"; 123 "United States Virgin Islands"; )-"
    R"-(212 "Morocco"; 213 "Algeria"; 216 "Tunisia"; 218 "Libya"; 220 "Gambia"; )-"
    R"-(221 "Senegal Republic"; 222 "Mauritania"; 223 "Mali"; 224 "Guinea"; )-"
    R"-(225 "Ivory Coast"; 226 "Burkina Faso"; 227 "Niger"; 228 "Togo"; 229 "Benin"; )-"
    R"-(230 "Mauritius"; 231 "Liberia"; 232 "Sierra Leone"; 233 "Ghana"; 234 "Nigeria"; )-"
    R"-(235 "Chad"; 236 "Central African Republic"; 237 "Cameroon"; 238 "Cape Verde Islands"; )-"
    R"-(239 "Sao Tome and Principe"; 240 "Equatorial Guinea"; 241 "Gabon"; 242 "Congo"; )-"
    R"-(243 "Dem. Rep. of the Congo"; 244 "Angola"; 245 "Guinea-Bissau"; 246 "Diego Garcia"; )-"
    R"-(247 "Ascension Island"; 248 "Seychelle Islands"; 249 "Sudan"; 250 "Rwanda"; )-"
    R"-(251 "Ethiopia"; 252 "Somalia"; 253 "Djibouti"; 254 "Kenya"; 255 "Tanzania"; )-"
    R"-(256 "Uganda"; 257 "Burundi"; 258 "Mozambique"; 260 "Zambia"; 261 "Madagascar"; )-"
    R"-(262 "Reunion Island"; 263 "Zimbabwe"; 264 "Namibia"; 265 "Malawi"; 266 "Lesotho"; )-"
    R"-(267 "Botswana"; 268 "Swaziland"; 269 "Mayotte Island"; 290 "St. Helena"; )-"
    R"-(291 "Eritrea"; 297 "Aruba"; 298 "Faeroe Islands"; 299 "Greenland"; 350 "Gibraltar"; )-"
    R"-(351 "Portugal"; 352 "Luxembourg"; 353 "Ireland"; 354 "Iceland"; 355 "Albania"; )-"
    R"-(356 "Malta"; 357 "Cyprus"; 358 "Finland"; 359 "Bulgaria"; 370 "Lithuania"; )-"
    R"-(371 "Latvia"; 372 "Estonia"; 373 "Moldova"; 374 "Armenia"; 375 "Belarus"; )-"
    R"-(376 "Andorra"; 377 "Monaco"; 378 "San Marino"; 379 "Vatican City"; 380 "Ukraine"; )-"
    R"-(381 "Yugoslavia"; 385 "Croatia"; 386 "Slovenia"; 387 "Bosnia and Herzegovina"; )-"
    R"-(389 "F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)"; 500 "Falkland Islands"; )-"
    R"-(501 "Belize"; 502 "Guatemala"; 503 "El Salvador"; 504 "Honduras"; 505 "Nicaragua"; )-"
    R"-(506 "Costa Rica"; 507 "Panama"; 508 "St. Pierre and Miquelon"; 509 "Haiti"; )-"
    R"-(590 "Guadeloupe"; 591 "Bolivia"; 592 "Guyana"; 593 "Ecuador"; 594 "French Guiana"; )-"
    R"-(595 "Paraguay"; 596 "Martinique"; 597 "Suriname"; 598 "Uruguay"; )-"
    R"-(599 "Netherlands Antilles"; 670 "Saipan Island"; 671 "Guam"; 672 "Christmas Island"; )-"
    R"-(673 "Brunei"; 674 "Nauru"; 675 "Papua New Guinea"; 676 "Tonga"; )-"
    R"-(677 "Solomon Islands"; 678 "Vanuatu"; 679 "Fiji Islands"; 680 "Palau"; )-"
    R"-(681 "Wallis and Futuna Islands"; 682 "Cook Islands"; 683 "Niue"; )-"
    R"-(684 "American Samoa"; 685 "Western Samoa"; 686 "Kiribati Republic"; )-"
    R"-(687 "New Caledonia"; 688 "Tuvalu"; 689 "French Polynesia"; 690 "Tokelau"; )-"
    R"-(691 "Micronesia, Federated States of"; 692 "Marshall Islands"; 705 "Kazakhstan"; )-"
    R"-(706 "Kyrgyz Republic"; 708 "Tajikistan"; 709 "Turkmenistan"; 711 "Uzbekistan"; )-"
    R"-(800 "International Freephone Service"; 850 "Korea (North)"; 852 "Hong Kong"; )-"
    R"-(853 "Macau"; 855 "Cambodia"; 856 "Laos"; 870 "INMARSAT"; )-"
    R"-(871 "INMARSAT (Atlantic-East)"; 872 "INMARSAT (Pacific)"; 873 "INMARSAT (Indian)"; )-"
    R"-(874 "INMARSAT (Atlantic-West)"; 880 "Bangladesh"; 886 "Taiwan, Republic of China"; )-"
    R"-(960 "Maldives"; 961 "Lebanon"; 962 "Jordan"; 963 "Syria"; 964 "Iraq"; 965 "Kuwait"; )-"
    R"-(966 "Saudi Arabia"; 967 "Yemen"; 968 "Oman"; 971 "United Arab Emirates"; )-"
    R"-(972 "Israel"; 973 "Bahrain"; 974 "Qatar"; 975 "Bhutan"; 976 "Mongolia"; 977 "Nepal"; )-"
    R"-(994 "Azerbaijan"; 995 "Georgia"; 2691 "Comoros"; 4101 "Liechtenstein"; )-"
    R"-(4201 "Slovak Republic"; 5399 "Guantanamo Bay"; 5901 "French Antilles"; )-"
    R"-(6101 "Cocos-Keeling Islands"; 6701 "Rota Island"; 6702 "Tinian Island"; )-"
    R"-(6721 "Australian Antarctic Territory"; 6722 "Norfolk Island"; 9999 "Unknown")-";
// Codes 1 to 72 run without a gap, then 255; all fit the byte that LanguageToStr takes, so 73 is
// the first miss above the run.
const char* const kLanguages =
    R"-(1 "Arabic"; 2 "Bhojpuri"; 3 "Bulgarian"; 4 "Burmese"; 5 "Cantonese"; 6 "Catalan"; )-"
    R"-(7 "Chinese"; 8 "Croatian"; 9 "Czech"; 10 "Danish"; 11 "Dutch"; 12 "English"; )-"
    R"-(13 "Esperanto"; 14 "Estonian"; 15 "Farci"; 16 "Finnish"; 17 "French"; 18 "Gaelic"; )-"
    R"-(19 "German"; 20 "Greek"; 21 "Hebrew"; 22 "Hindi"; 23 "Hungarian"; 24 "Icelandic"; )-"
    R"-(25 "Indonesian"; 26 "Italian"; 27 "Japanese"; 28 "Khmer"; 29 "Korean"; 30 "Lao"; )-"
    R"-(31 "Latvian"; 32 "Lithuanian"; 33 "Malay"; 34 "Norwegian"; 35 "Polish"; )-"
    R"-(36 "Portuguese"; 37 "Romanian"; 38 "Russian"; 39 "Serbo-Croatian"; 40 "Slovak"; )-"
    R"-(41 "Slovenian"; 42 "Somali"; 43 "Spanish"; 44 "Swahili"; 45 "Swedish"; 46 "Tagalog"; )-"
    R"-(47 "Tatar"; 48 "Thai"; 49 "Turkish"; 50 "Ukrainian"; 51 "Urdu"; 52 "Vietnamese"; )-"
    R"-(53 "Yiddish"; 54 "Yoruba"; 55 "Afrikaans"; 56 "Bosnian"; 57 "Persian"; 58 "Albanian"; )-"
    R"-(59 "Armenian"; 60 "Punjabi"; 61 "Chamorro"; 62 "Mongolian"; 63 "Mandarin"; )-"
    R"-(64 "Taiwanese"; 65 "Macedonian"; 66 "Sindhi"; 67 "Welsh"; 68 "Azerbaijani"; )-"
    R"-(69 "Kurdish"; 70 "Gujarati"; 71 "Tamil"; 72 "Belorussian"; 255 "Unknown")-";
// Codes 1 to 17 with no gap, so the lookup cases at 0 and 18 fall just outside the table.
const char* const kOccupations =
    R"-(1 "Academic"; 2 "Administrative"; 3 "Art/Entertainment"; 4 "College Student"; )-"
    R"-(5 "Computers"; 6 "Community & Social"; 7 "Education"; 8 "Engineering"; )-"
    R"-(9 "Financial Services"; 10 "Government"; 11 "High School Student"; 12 "Home"; )-"
    R"-(13 "ICQ - Providing Help"; 14 "Law"; 15 "Managerial"; 16 "Manufacturing"; )-"
    R"-(17 "Medical/Health")-";
// Codes 100 to 150 with no gap; 99, 151 and 0 are the misses the lookup cases try.
const char* const kInterests =
    R"-(100 "Art"; 101 "Cars"; 102 "Celebrity Fans"; 103 "Collections"; 104 "Computers"; )-"
    R"-(105 "Culture & Literature"; 106 "Fitness"; 107 "Games"; 108 "Hobbies"; )-"
    R"-(109 "ICQ - Providing Help"; 110 "Internet"; 111 "Lifestyle"; 112 "Movies/TV"; )-"
    R"-(113 "Music"; 114 "Outdoor Activities"; 115 "Parenting"; 116 "Pets/Animals"; )-"
    R"-(117 "Religion"; 118 "Science/Technology"; 119 "Skills"; 120 "Sports"; )-"
    R"-(121 "Web Design"; 122 "Nature and Environment"; 123 "News & Media"; 124 "Government"; )-"
    R"-(125 "Business & Economy"; 126 "Mystics"; 127 "Travel"; 128 "Astronomy"; 129 "Space"; )-"
    R"-(130 "Clothing"; 131 "Parties"; 132 "Women"; 133 "Social science"; 134 "60's"; )-"
    R"-(135 "70's"; 136 "80's"; 137 "50's"; 138 "Finance and corporate"; 139 "Entertainment"; )-"
    R"-(140 "Consumer electronics"; 141 "Retail stores"; 142 "Health and beauty"; )-"
    R"-(143 "Media"; 144 "Household products"; 145 "Mail order catalog"; )-"
    R"-(146 "Business services"; 147 "Audio and visual"; 148 "Sporting and athletic"; )-"
    R"-(149 "Publishing"; 150 "Home automation")-";
// Codes 200 to 218, then 299; AffiliationToStr and StrToOrganizationI read this table, and 300 is
// a miss.
const char* const kOrganizations =
    R"-(200 "Alumni Org."; 201 "Charity Org."; 202 "Club/Social Org."; 203 "Community Org."; )-"
    R"-(204 "Cultural Org."; 205 "Fan Clubs"; 206 "Fraternity/Sorority"; )-"
    R"-(207 "Hobbyists Org."; 208 "International Org."; 209 "Nature and Environment Org."; )-"
    R"-(210 "Professional Org."; 211 "Scientific/Technical Org."; )-"
    R"-(212 "Self Improvement Group"; 213 "Spiritual/Religious Org."; 214 "Sports Org."; )-"
    R"-(215 "Support Org."; 216 "Trade and Business Org."; 217 "Union"; 218 "Volunteer Org."; )-"
    R"-(299 "Other")-";
// Codes 300 to 306, then 399, so 307 falls in the gap and misses.
const char* const kPasts =
    R"-(300 "Elementary School"; 301 "High School"; 302 "College"; 303 "University"; )-"
    R"-(304 "Military"; 305 "Past Work Place"; 306 "Past Organization"; 399 "Other")-";
// "Romance" appears at both 2 and 9, so this list only takes part in the in-order comparison and
// not in the lookups by name.
const char* const kRandGroups =
    R"-(1 "General"; 2 "Romance"; 3 "Games"; 4 "Students"; 5 "20 something"; )-"
    R"-(6 "30 something"; 7 "40 something"; 8 "50+"; 9 "Romance"; 10 "Man requesting woman"; )-"
    R"-(11 "Woman requesting man")-";

// One parsed entry; the code is 16-bit to match the Code field of the tables.
struct Listed {
  std::uint16_t code;
  std::string name;
};

// Entries are `code "name"`, separated by "; ". (No <regex>: GCC 12 warns inside
// it under the sanitizers.)
std::vector<Listed> Parse(const char* list) {
  // Works from the position after the last closing quote: the next quote pair bounds the name, and
  // the first digit from that position starts the code. For `1 "USA"; 7 "Russia"`, the first pass
  // finds open 2, close 6 and digits 0, which gives code 1 and name "USA", then continues at 7,
  // where the next digit is at 9.
  std::vector<Listed> out;
  const std::string text(list);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('"', at);
    // When no opening quote remains, close stays npos too, so the check below ends the parse.
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::size_t digits = text.find_first_of("0123456789", at);
    // The code text runs from the digit up to the quote and includes the trailing space; stoi
    // stops at that space, so "7 " gives 7.
    out.push_back({static_cast<std::uint16_t>(std::stoi(text.substr(digits, open - digits))),
                   text.substr(open + 1, close - open - 1)});
    // Starting past the closing quote skips the "; " separator, because the next digit search
    // jumps over it.
    at = close + 1;
  }
  return out;
}

// Each case pairs a lookup with a code and the name it must give; codes below, above or between
// listed entries, such as country 2 between 1 and 7, must give an empty string.
TEST(CodeTables, LookupsByCode) {
  struct Case {
    // All of these lookups take a 16-bit code; LanguageToStr takes a byte, as the cast further
    // down shows, so it is checked on its own below.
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
  // The code is added to the failure message because several cases share each lookup.
  for (const auto& c : cases) EXPECT_EQ(c.lookup(c.code), c.name) << c.code;

  EXPECT_EQ(LanguageToStr(255), "Unknown");
  EXPECT_EQ(LanguageToStr(38), "Russian");
  EXPECT_EQ(LanguageToStr(0), "");
  EXPECT_EQ(LanguageToStr(73), "");
}

// Name lookups match whole names exactly: a different case, a trailing space or an empty name each
// give 0.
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

// The size check is an ASSERT, so a mismatch returns from the whole test and leaves the tables
// after it unchecked in that run; equal sizes let the index loop read both sides.
TEST(CodeTables, HoldTheListedEntriesInOrder) {
  const struct {
    const char* table;
    // Each table binds to a span of TCodeEntry, so one loop can walk tables of different lengths.
    std::span<const TCodeEntry> entries;
    const char* list;
  } cases[] = {
      {"Countries", Countries, kCountries},
      {"Languages", Languages, kLanguages},
      {"Occupations", Occupations, kOccupations},
      {"Interests", Interests, kInterests},
      {"Organizations", Organizations, kOrganizations},
      {"Pasts", Pasts, kPasts},
      // "Romance" twice.
      {"RandGroups", RandGroups, kRandGroups},
  };
  for (const auto& c : cases) {
    // The table's name labels every failure raised in this pass.
    SCOPED_TRACE(c.table);
    const std::vector<Listed> listed = Parse(c.list);
    ASSERT_EQ(c.entries.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      // The index is shown so that a shifted or missing entry can be located in the list.
      EXPECT_EQ(c.entries[i].Code, listed[i].code) << i;
      EXPECT_EQ(c.entries[i].Name, listed[i].name) << i;
    }
  }
}

// Every entry of every list except RandGroups must map to its name and back; for each entry the
// expected result comes from the first list entry with the same code or the same name.
TEST(CodeTables, EveryListedEntryIsFoundBothWays) {
  using ByCode = std::function<std::string(std::uint16_t)>;
  using ByName = std::function<std::uint16_t(std::string_view)>;
  const struct {
    const char* table;
    const char* list;
    ByCode byCode;
    ByName byName;
  } cases[] = {
      {"Countries", kCountries, CountryToStr, StrToCountryI},
      {"Languages", kLanguages,
       [](std::uint16_t code) { return LanguageToStr(static_cast<std::uint8_t>(code)); },
       StrToLanguageI},
      {"Occupations", kOccupations, OccupationToStr, StrToOccupationI},
      {"Interests", kInterests, InterestToStr, StrToInterestI},
      {"Organizations", kOrganizations, AffiliationToStr, StrToOrganizationI},
      {"Pasts", kPasts, PastToStr, StrToPastI},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::vector<Listed> listed = Parse(c.list);
    // Each entry scans the whole list twice, so the work grows with the square of the list's
    // length; these lists are short enough for that.
    for (const Listed& e : listed) {
      // The first entry of a code or a name wins.
      const auto byCode = std::find_if(listed.begin(), listed.end(),
                                       [&](const Listed& x) { return x.code == e.code; });
      const auto byName = std::find_if(listed.begin(), listed.end(),
                                       [&](const Listed& x) { return x.name == e.name; });
      // find_if always succeeds, because e itself is in the list, so dereferencing the result is
      // valid.
      EXPECT_EQ(c.byCode(e.code), byCode->name) << e.code;
      // The parsed std::string converts to the string_view the name lookup takes.
      EXPECT_EQ(c.byName(e.name), byName->code) << e.name;
    }
  }
}

}  // namespace
