/*
 * Maps the numeric codes in these tables to their names and names back to codes. A lookup by code
 * gives an empty string and a lookup by name gives 0 when nothing matches. Most lookups go through
 * a linear search that needs no particular order; OccupationToStr and InterestToStr index by
 * position instead, because their tables run without gaps. The name-to-code functions for
 * languages, occupations and interests narrow the result to 8 bits.
 */
#include "icq/codec/code_tables.h"

#include <algorithm>

namespace icq {

// Codes are in ascending order with none repeated, but they are not contiguous and go up to 9999,
// so both directions search linearly. For example CountryToStr(9999) gives "Unknown" and
// StrToCountryI("Unknown") gives 9999, while a code that is not listed, such as 19, gives the
// empty string.
const std::array<TCodeEntry, 243> Countries = {{
    {1, "USA"},
    {7, "Russia"},
    {20, "Egypt"},
    {27, "South Africa"},
    {30, "Greece"},
    {31, "Netherlands"},
    {32, "Belgium"},
    {33, "France"},
    {34, "Spain"},
    {36, "Hungary"},
    {39, "Italy"},
    {40, "Romania"},
    {41, "Switzerland"},
    {42, "Czech Republic"},
    {43, "Austria"},
    {44, "United Kingdom"},
    {45, "Denmark"},
    {46, "Sweden"},
    {47, "Norway"},
    {48, "Poland"},
    {49, "Germany"},
    {51, "Peru"},
    {52, "Mexico"},
    {53, "Cuba"},
    {54, "Argentina"},
    {55, "Brazil"},
    {56, "Chile"},
    {57, "Colombia"},
    {58, "Venezuela"},
    {60, "Malaysia"},
    {61, "Australia"},
    {62, "Indonesia"},
    {63, "Philippines"},
    {64, "New Zealand"},
    {65, "Singapore"},
    {66, "Thailand"},
    {81, "Japan"},
    {82, "Korea (Republic of)"},
    {84, "Vietnam"},
    {86, "China"},
    {90, "Turkey"},
    {91, "India"},
    {92, "Pakistan"},
    {93, "Afghanistan"},
    {94, "Sri Lanka"},
    {95, "Myanmar"},
    {98, "Iran"},
    {101, "Anguilla"},
    {102, "Antigua"},
    {103, "Bahamas"},
    {104, "Barbados"},
    {105, "Bermuda"},
    {106, "British Virgin Islands"},
    {107, "Canada"},
    {108, "Cayman Islands"},
    {109, "Dominica"},
    {110, "Dominican Republic"},
    {111, "Grenada"},
    {112, "Jamaica"},
    {113, "Montserrat"},
    {114, "Nevis"},
    {115, "St. Kitts"},
    {116, "St. Vincent and the Grenadines"},
    {117, "Trinidad and Tobago"},
    {118, "Turks and Caicos Islands"},
    {120, "Barbuda"},
    {121, "Puerto Rico"},
    {122, "Saint Lucia"},
    {123, "United States Virgin Islands"},
    {212, "Morocco"},
    {213, "Algeria"},
    {216, "Tunisia"},
    {218, "Libya"},
    {220, "Gambia"},
    {221, "Senegal Republic"},
    {222, "Mauritania"},
    {223, "Mali"},
    {224, "Guinea"},
    {225, "Ivory Coast"},
    {226, "Burkina Faso"},
    {227, "Niger"},
    {228, "Togo"},
    {229, "Benin"},
    {230, "Mauritius"},
    {231, "Liberia"},
    {232, "Sierra Leone"},
    {233, "Ghana"},
    {234, "Nigeria"},
    {235, "Chad"},
    {236, "Central African Republic"},
    {237, "Cameroon"},
    {238, "Cape Verde Islands"},
    {239, "Sao Tome and Principe"},
    {240, "Equatorial Guinea"},
    {241, "Gabon"},
    {242, "Congo"},
    {243, "Dem. Rep. of the Congo"},
    {244, "Angola"},
    {245, "Guinea-Bissau"},
    {246, "Diego Garcia"},
    {247, "Ascension Island"},
    {248, "Seychelle Islands"},
    {249, "Sudan"},
    {250, "Rwanda"},
    {251, "Ethiopia"},
    {252, "Somalia"},
    {253, "Djibouti"},
    {254, "Kenya"},
    {255, "Tanzania"},
    {256, "Uganda"},
    {257, "Burundi"},
    {258, "Mozambique"},
    {260, "Zambia"},
    {261, "Madagascar"},
    {262, "Reunion Island"},
    {263, "Zimbabwe"},
    {264, "Namibia"},
    {265, "Malawi"},
    {266, "Lesotho"},
    {267, "Botswana"},
    {268, "Swaziland"},
    {269, "Mayotte Island"},
    {290, "St. Helena"},
    {291, "Eritrea"},
    {297, "Aruba"},
    {298, "Faeroe Islands"},
    {299, "Greenland"},
    {350, "Gibraltar"},
    {351, "Portugal"},
    {352, "Luxembourg"},
    {353, "Ireland"},
    {354, "Iceland"},
    {355, "Albania"},
    {356, "Malta"},
    {357, "Cyprus"},
    {358, "Finland"},
    {359, "Bulgaria"},
    {370, "Lithuania"},
    {371, "Latvia"},
    {372, "Estonia"},
    {373, "Moldova"},
    {374, "Armenia"},
    {375, "Belarus"},
    {376, "Andorra"},
    {377, "Monaco"},
    {378, "San Marino"},
    {379, "Vatican City"},
    {380, "Ukraine"},
    {381, "Yugoslavia"},
    {385, "Croatia"},
    {386, "Slovenia"},
    {387, "Bosnia and Herzegovina"},
    {389, "F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)"},
    {500, "Falkland Islands"},
    {501, "Belize"},
    {502, "Guatemala"},
    {503, "El Salvador"},
    {504, "Honduras"},
    {505, "Nicaragua"},
    {506, "Costa Rica"},
    {507, "Panama"},
    {508, "St. Pierre and Miquelon"},
    {509, "Haiti"},
    {590, "Guadeloupe"},
    {591, "Bolivia"},
    {592, "Guyana"},
    {593, "Ecuador"},
    {594, "French Guiana"},
    {595, "Paraguay"},
    {596, "Martinique"},
    {597, "Suriname"},
    {598, "Uruguay"},
    {599, "Netherlands Antilles"},
    {670, "Saipan Island"},
    {671, "Guam"},
    {672, "Christmas Island"},
    {673, "Brunei"},
    {674, "Nauru"},
    {675, "Papua New Guinea"},
    {676, "Tonga"},
    {677, "Solomon Islands"},
    {678, "Vanuatu"},
    {679, "Fiji Islands"},
    {680, "Palau"},
    {681, "Wallis and Futuna Islands"},
    {682, "Cook Islands"},
    {683, "Niue"},
    {684, "American Samoa"},
    {685, "Western Samoa"},
    {686, "Kiribati Republic"},
    {687, "New Caledonia"},
    {688, "Tuvalu"},
    {689, "French Polynesia"},
    {690, "Tokelau"},
    {691, "Micronesia, Federated States of"},
    {692, "Marshall Islands"},
    {705, "Kazakhstan"},
    {706, "Kyrgyz Republic"},
    {708, "Tajikistan"},
    {709, "Turkmenistan"},
    {711, "Uzbekistan"},
    {800, "International Freephone Service"},
    {850, "Korea (North)"},
    {852, "Hong Kong"},
    {853, "Macau"},
    {855, "Cambodia"},
    {856, "Laos"},
    {870, "INMARSAT"},
    {871, "INMARSAT (Atlantic-East)"},
    {872, "INMARSAT (Pacific)"},
    {873, "INMARSAT (Indian)"},
    {874, "INMARSAT (Atlantic-West)"},
    {880, "Bangladesh"},
    {886, "Taiwan, Republic of China"},
    {960, "Maldives"},
    {961, "Lebanon"},
    {962, "Jordan"},
    {963, "Syria"},
    {964, "Iraq"},
    {965, "Kuwait"},
    {966, "Saudi Arabia"},
    {967, "Yemen"},
    {968, "Oman"},
    {971, "United Arab Emirates"},
    {972, "Israel"},
    {973, "Bahrain"},
    {974, "Qatar"},
    {975, "Bhutan"},
    {976, "Mongolia"},
    {977, "Nepal"},
    {994, "Azerbaijan"},
    {995, "Georgia"},
    {2691, "Comoros"},
    {4101, "Liechtenstein"},
    {4201, "Slovak Republic"},
    {5399, "Guantanamo Bay"},
    {5901, "French Antilles"},
    {6101, "Cocos-Keeling Islands"},
    {6701, "Rota Island"},
    {6702, "Tinian Island"},
    {6721, "Australian Antarctic Territory"},
    {6722, "Norfolk Island"},
    {9999, "Unknown"},
}};

// Codes 1 to 72 run without gaps, then 255 for "Unknown"; because of that last entry LanguageToStr
// searches instead of indexing. Every code fits in 8 bits, matching the uint8_t that LanguageToStr
// takes and StrToLanguageI returns.
const std::array<TCodeEntry, 73> Languages = {{
    {1, "Arabic"},      {2, "Bhojpuri"},   {3, "Bulgarian"},       {4, "Burmese"},
    {5, "Cantonese"},   {6, "Catalan"},    {7, "Chinese"},         {8, "Croatian"},
    {9, "Czech"},       {10, "Danish"},    {11, "Dutch"},          {12, "English"},
    {13, "Esperanto"},  {14, "Estonian"},  {15, "Farci"},          {16, "Finnish"},
    {17, "French"},     {18, "Gaelic"},    {19, "German"},         {20, "Greek"},
    {21, "Hebrew"},     {22, "Hindi"},     {23, "Hungarian"},      {24, "Icelandic"},
    {25, "Indonesian"}, {26, "Italian"},   {27, "Japanese"},       {28, "Khmer"},
    {29, "Korean"},     {30, "Lao"},       {31, "Latvian"},        {32, "Lithuanian"},
    {33, "Malay"},      {34, "Norwegian"}, {35, "Polish"},         {36, "Portuguese"},
    {37, "Romanian"},   {38, "Russian"},   {39, "Serbo-Croatian"}, {40, "Slovak"},
    {41, "Slovenian"},  {42, "Somali"},    {43, "Spanish"},        {44, "Swahili"},
    {45, "Swedish"},    {46, "Tagalog"},   {47, "Tatar"},          {48, "Thai"},
    {49, "Turkish"},    {50, "Ukrainian"}, {51, "Urdu"},           {52, "Vietnamese"},
    {53, "Yiddish"},    {54, "Yoruba"},    {55, "Afrikaans"},      {56, "Bosnian"},
    {57, "Persian"},    {58, "Albanian"},  {59, "Armenian"},       {60, "Punjabi"},
    {61, "Chamorro"},   {62, "Mongolian"}, {63, "Mandarin"},       {64, "Taiwanese"},
    {65, "Macedonian"}, {66, "Sindhi"},    {67, "Welsh"},          {68, "Azerbaijani"},
    {69, "Kurdish"},    {70, "Gujarati"},  {71, "Tamil"},          {72, "Belorussian"},
    {255, "Unknown"},
}};

// OccupationToStr reads entry code - 1, so inserting or reordering an entry would shift every
// later name it returns. Some names also appear in Interests under other codes, e.g. "Computers"
// is 5 here and 104 there; each lookup searches only its own table.
const std::array<TCodeEntry, 17> Occupations = {{
    {1, "Academic"},
    {2, "Administrative"},
    {3, "Art/Entertainment"},
    {4, "College Student"},
    {5, "Computers"},
    {6, "Community & Social"},
    {7, "Education"},
    {8, "Engineering"},
    {9, "Financial Services"},
    {10, "Government"},
    {11, "High School Student"},
    {12, "Home"},
    {13, "ICQ - Providing Help"},
    {14, "Law"},
    {15, "Managerial"},
    {16, "Manufacturing"},
    {17, "Medical/Health"},
}};

// InterestToStr reads entry code - 100, so the codes must stay contiguous from 100. The largest
// code, 150, fits in the 8 bits StrToInterestI keeps; e.g. "Music" gives 113.
const std::array<TCodeEntry, 51> Interests = {{
    {100, "Art"},
    {101, "Cars"},
    {102, "Celebrity Fans"},
    {103, "Collections"},
    {104, "Computers"},
    {105, "Culture & Literature"},
    {106, "Fitness"},
    {107, "Games"},
    {108, "Hobbies"},
    {109, "ICQ - Providing Help"},
    {110, "Internet"},
    {111, "Lifestyle"},
    {112, "Movies/TV"},
    {113, "Music"},
    {114, "Outdoor Activities"},
    {115, "Parenting"},
    {116, "Pets/Animals"},
    {117, "Religion"},
    {118, "Science/Technology"},
    {119, "Skills"},
    {120, "Sports"},
    {121, "Web Design"},
    {122, "Nature and Environment"},
    {123, "News & Media"},
    {124, "Government"},
    {125, "Business & Economy"},
    {126, "Mystics"},
    {127, "Travel"},
    {128, "Astronomy"},
    {129, "Space"},
    {130, "Clothing"},
    {131, "Parties"},
    {132, "Women"},
    {133, "Social science"},
    {134, "60's"},
    {135, "70's"},
    {136, "80's"},
    {137, "50's"},
    {138, "Finance and corporate"},
    {139, "Entertainment"},
    {140, "Consumer electronics"},
    {141, "Retail stores"},
    {142, "Health and beauty"},
    {143, "Media"},
    {144, "Household products"},
    {145, "Mail order catalog"},
    {146, "Business services"},
    {147, "Audio and visual"},
    {148, "Sporting and athletic"},
    {149, "Publishing"},
    {150, "Home automation"},
}};

// Codes 200 to 218, then a jump to 299 for "Other", so indexing by position would not work here
// and AffiliationToStr searches. AffiliationToStr and StrToOrganizationI both read this table, and
// both use 16 bits because the codes are above 255.
const std::array<TCodeEntry, 20> Organizations = {{
    {200, "Alumni Org."},
    {201, "Charity Org."},
    {202, "Club/Social Org."},
    {203, "Community Org."},
    {204, "Cultural Org."},
    {205, "Fan Clubs"},
    {206, "Fraternity/Sorority"},
    {207, "Hobbyists Org."},
    {208, "International Org."},
    {209, "Nature and Environment Org."},
    {210, "Professional Org."},
    {211, "Scientific/Technical Org."},
    {212, "Self Improvement Group"},
    {213, "Spiritual/Religious Org."},
    {214, "Sports Org."},
    {215, "Support Org."},
    {216, "Trade and Business Org."},
    {217, "Union"},
    {218, "Volunteer Org."},
    {299, "Other"},
}};

// Codes 300 to 306, then 399; the gap rules out indexing, and the values need the 16 bits that
// PastToStr and StrToPastI use.
const std::array<TCodeEntry, 8> Pasts = {{
    {300, "Elementary School"},
    {301, "High School"},
    {302, "College"},
    {303, "University"},
    {304, "Military"},
    {305, "Past Work Place"},
    {306, "Past Organization"},
    {399, "Other"},
}};

// "Romance" appears twice, as 2 and as 9, so a search by name such as codeOf would stop at 2, the
// first one.
const std::array<TCodeEntry, 11> RandGroups = {{
    {1, "General"},
    {2, "Romance"},
    {3, "Games"},
    {4, "Students"},
    {5, "20 something"},
    {6, "30 something"},
    {7, "40 something"},
    {8, "50+"},
    {9, "Romance"},
    {10, "Man requesting woman"},
    {11, "Woman requesting man"},
}};

namespace {

// Scans for the first entry whose code matches and returns a copy of its name; the template
// parameter lets one function serve tables of every size.
template <std::size_t N>
std::string nameOf(const std::array<TCodeEntry, N>& table, std::uint16_t code) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [code](const TCodeEntry& e) { return e.Code == code; });
  return it == table.end() ? std::string() : std::string(it->Name);
}

// Compares whole names exactly, so case and spacing must match; the first match wins, and 0 means
// no match, a code none of these tables uses.
template <std::size_t N>
std::uint16_t codeOf(const std::array<TCodeEntry, N>& table, std::string_view name) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [name](const TCodeEntry& e) { return e.Name == name; });
  return it == table.end() ? 0 : it->Code;
}

// Keeps the low byte; every code in the three tables it is used on is at most 255, so nothing is
// lost.
std::uint8_t low8(std::uint16_t code) {
  return static_cast<std::uint8_t>(code & 0xFF);
}

}  // namespace

std::string CountryToStr(std::uint16_t code) {
  return nameOf(Countries, code);
}
// The uint8_t argument cannot go past 255, which is the largest language code.
std::string LanguageToStr(std::uint8_t code) {
  return nameOf(Languages, code);
}

// These two index by position, which equals the code for every entry.
std::string OccupationToStr(std::uint16_t code) {
  // Rejects 0 and anything past 17 before the code - 1 index; e.g. 5 gives index 4, "Computers".
  if (code < 1 || code > Occupations.size()) return {};
  return std::string(Occupations[code - 1].Name);
}

std::string InterestToStr(std::uint16_t code) {
  // Checking code < 100 first keeps code - 100u from wrapping around; e.g. 113 gives index 13,
  // "Music", while 151 gives 51, which equals the size, and so the empty string.
  if (code < 100 || code - 100u >= Interests.size()) return {};
  return std::string(Interests[code - 100].Name);
}

std::string PastToStr(std::uint16_t code) {
  return nameOf(Pasts, code);
}
std::string AffiliationToStr(std::uint16_t code) {
  return nameOf(Organizations, code);
}

// Returns the full 16 bits, since country codes go above 255.
std::uint16_t StrToCountryI(std::string_view name) {
  return codeOf(Countries, name);
}
std::uint8_t StrToLanguageI(std::string_view name) {
  // An unknown name gives 0 from codeOf, and low8 keeps it 0.
  return low8(codeOf(Languages, name));
}
std::uint8_t StrToOccupationI(std::string_view name) {
  return low8(codeOf(Occupations, name));
}
std::uint8_t StrToInterestI(std::string_view name) {
  return low8(codeOf(Interests, name));
}
std::uint16_t StrToPastI(std::string_view name) {
  return codeOf(Pasts, name);
}
std::uint16_t StrToOrganizationI(std::string_view name) {
  return codeOf(Organizations, name);
}

}  // namespace icq
