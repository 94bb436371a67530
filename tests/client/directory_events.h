/*
 * Installs one handler per directory, account and SMS callback of the client, and each handler
 * turns its arguments into exactly one line appended to the caller's vector. Numbers are printed
 * with std::to_string, flags become fixed words, and strings are copied unchanged, so a test can
 * compare whole lines. The vector is captured by reference, so it must outlive the client or the
 * handlers must be replaced before it goes. Calling this again assigns new handlers over the old
 * ones.
 */
#pragma once
// Writes the directory, account and SMS events of a client down as short lines
// ("General 777: nick|first|...", "Found ...", "SMSAck ..."), in the order they
// come; list arguments are joined with "|".

#include <string>
#include <vector>

#include "icq/client/icq_client.h"

namespace pelnor::testing {

// Only the callbacks assigned below are recorded; any other handler the client already has is left
// as it was.
inline void RecordDirectoryEvents(icq::TICQClient& c, std::vector<std::string>& events) {
  using std::string;
  // The bar goes before every part but the first, so an empty list gives an empty string and empty
  // parts still leave their bars: {"a", "", "b"} gives "a||b".
  auto join = [](const std::vector<string>& parts) {
    string line;
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : "|") + parts[i];
    return line;
  };
  // join is captured by copy, so each handler keeps its own copy of the lambda.
  c.OnUserGeneralInfo = [&events, join](
                            void*, const string& uin, const string& nick, const string& first,
                            const string& last, const string& email, const string& city,
                            const string& state, const string& phone, const string& fax,
                            const string& street, const string& cellular, const string& zip,
                            const string& country, std::uint8_t zone, bool publish) {
    // The uint8 zone is printed as a number, so a zone of 0xFA reads "250".
    events.push_back("General " + uin + ": " +
                     join({nick, first, last, email, city, state, phone, fax, street, cellular, zip,
                           country, std::to_string(zone), publish ? "published" : "hidden"}));
  };
  c.OnUserWorkInfo = [&events, join](void*, const string& uin, const string& city,
                                     const string& state, const string& phone, const string& fax,
                                     const string& address, const string& zip,
                                     const string& country, const string& company,
                                     const string& department, const string& position,
                                     const string& occupation, const string& homePage) {
    events.push_back("Work " + uin + ": " +
                     join({city, state, phone, fax, address, zip, country, company, department,
                           position, occupation, homePage}));
  };
  // Age, gender and the birth date are printed as numbers; an empty third language still leaves a
  // trailing bar, as in "...|Russian|English|".
  c.OnUserInfoMore = [&events, join](void*, const string& uin, std::uint16_t age,
                                     std::uint8_t gender, const string& homePage,
                                     std::uint16_t year, std::uint16_t month, std::uint16_t day,
                                     const string& l1, const string& l2, const string& l3) {
    events.push_back(
        "More " + uin + ": " +
        join({std::to_string(age), std::to_string(gender), homePage, std::to_string(year),
              std::to_string(month), std::to_string(day), l1, l2, l3}));
  };
  c.OnUserInfoAbout = [&events](void*, const string& uin, const string& about) {
    events.push_back("About " + uin + ": " + about);
  };
  // An empty list leaves nothing after "Emails <uin>: ".
  c.OnUserInfoMoreEmails = [&events, join](void*, const string& uin, const icq::TStringList& list) {
    events.push_back("Emails " + uin + ": " + join(list));
  };
  c.OnUserInfoInterests = [&events, join](void*, const string& uin, const icq::TStringList& list) {
    events.push_back("Interests " + uin + ": " + join(list));
  };
  c.OnUserInfoBackground = [&events, join](void*, const string& uin, const icq::TStringList& pasts,
                                           const icq::TStringList& affiliations) {
    // The slash keeps the two lists apart even when one of them is empty.
    events.push_back("Background " + uin + ": " + join(pasts) + " / " + join(affiliations));
  };
  // With every string empty the line is "Short <uin>: ||||not found|no auth": four empty fields
  // and the two flag words.
  c.OnUserInfoShort = [&events, join](void*, const string& uin, const string& nick,
                                      const string& first, const string& last, const string& email,
                                      bool found, bool auth) {
    events.push_back(
        "Short " + uin + ": " +
        join({nick, first, last, email, found ? "found" : "not found", auth ? "auth" : "no auth"}));
  };
  // complete turns into "complete" and otherwise into "more", so a reply that is not the last in a
  // search shows "|more|".
  c.OnUserFound = [&events, join](void*, const string& uin, const string& nick, const string& first,
                                  const string& last, const string& email, std::uint16_t status,
                                  std::uint8_t gender, std::uint8_t age, bool complete,
                                  bool authorize) {
    events.push_back("Found " + uin + ": " +
                     join({nick, first, last, email, std::to_string(status), std::to_string(gender),
                           std::to_string(age), complete ? "complete" : "more",
                           authorize ? "auth" : "no auth"}));
  };
  c.OnUserNotFound = [&events](void*) { events.push_back("NotFound"); };
  c.OnInfoChanged = [&events](void*, icq::TInfoType type, bool ok) {
    // The info type is printed as its number; the tests expect 0 for general, 1 for more, 2 for
    // about and 3 for the password.
    events.push_back("InfoChanged " + std::to_string(type) + (ok ? " ok" : " failed"));
  };
  c.OnAuthorizationChangedOk = [&events](void*) { events.push_back("AuthorizationChanged"); };
  c.OnUnregisterOk = [&events](void*) { events.push_back("Unregistered"); };
  c.OnUnregisterBadPassword = [&events](void*) { events.push_back("UnregisterBadPassword"); };
  c.OnSMSAck = [&events](void*, const string& source, const string& network, const string& id,
                         bool deliverable) {
    // The four fields are joined by hand here rather than with join.
    events.push_back("SMSAck " + source + "|" + network + "|" + id + "|" +
                     (deliverable ? "deliverable" : "not deliverable"));
  };
  c.OnSMSRefused = [&events](void*) { events.push_back("SMSRefused"); };
  c.OnNewUINRegistered = [&events](void*, const string& uin) { events.push_back("NewUIN " + uin); };
}

}  // namespace pelnor::testing
