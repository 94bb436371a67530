#pragma once
// What the test OSCAR service keeps about an account for its directory: the details a full
// or short information request returns and the searches match, in the wire order of the
// replies. Texts are kept and sent as 8-bit (Windows-1251) bytes, as the old servers did.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelnor::testing {

struct DirectoryProfile {
  // General (0x00C8).
  std::string nick, first, last, email, city, state, phone, fax, street, cellular, zip;
  std::uint16_t country = 0;
  std::uint8_t timeZone = 0;
  bool publishEmail = false;
  // Work (0x00D2).
  std::string workCity, workState, workPhone, workFax, workAddress, workZip;
  std::uint16_t workCountry = 0;
  std::string company, department, position;
  std::uint16_t occupation = 0;
  std::string workHomePage;
  // More (0x00DC).
  std::uint16_t age = 0;
  std::uint8_t gender = 0;
  std::string homePage;
  std::uint16_t birthYear = 0;
  std::uint8_t birthMonth = 0, birthDay = 0;
  std::uint8_t languages[3] = {0, 0, 0};
  // About (0x00E6), more e-mails (0x00EB), interests (0x00F0), background (0x00FA).
  std::string about;
  std::vector<std::string> moreEmails;
  std::vector<std::pair<std::uint16_t, std::string>> interests;
  std::vector<std::pair<std::uint16_t, std::string>> pasts;
  std::vector<std::pair<std::uint16_t, std::string>> affiliations;
  // Short information and search results.
  bool authRequired = false;
  bool webAware = false;
};

// An SMS a client sent through the meta channel, as the service read its XML.
struct SmsRecord {
  std::uint32_t from = 0;
  std::string destination;
  std::string text;  // as sent (UTF-8)
  std::string codepage;
  std::string time;
};

}  // namespace pelnor::testing
