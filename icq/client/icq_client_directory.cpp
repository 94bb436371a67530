// The directory and the account through the meta channel: user information,
// searches, the own details, password and authorization setting, deleting the
// account, and registering a new one on a connection of its own. Replies are
// read field by field; one that is cut short raises nothing.
#include "icq/client/detail/client_impl.h"
#include "icq/client/detail/field_reader.h"
#include "icq/codec/code_tables.h"
#include "icq/codec/conversions.h"
#include "icq/codec/directory_packets.h"

namespace icq {
namespace {

// Result byte that marks a meta reply as successful. HandleMetaInfo compares against it, and
// assumes it for the authorization and full-info answers that carry no result byte.
constexpr std::uint8_t kSuccess = 0x0A;
constexpr const char* kLoginRefused = "Connection failed. The login server refused the login.";
// Result byte of the unregister reply that raises OnUnregisterBadPassword. Any other non-success
// result there raises nothing.
constexpr std::uint8_t kBadPassword = 0x14;

// Meta reply subtypes (command 0x07DA).
enum : std::uint16_t {
  // These subtypes are matched against the second little-endian word of a meta reply. Subtypes not
  // listed here are dropped by the default branch of HandleMetaInfo.
  kSmsRefused = 0x0001,
  kGeneralDone = 0x0064,
  kMoreDone = 0x0078,
  kAboutDone = 0x0082,
  kSmsAck = 0x0096,
  // kAuthDone and kFullInfoDone are dispatched before the result byte is read, because their
  // replies may end right after the subtype.
  kAuthDone = 0x00A0,
  kPasswordDone = 0x00AA,
  kUnregistered = 0x00B4,
  kGeneral = 0x00C8,
  kWork = 0x00D2,
  kMore = 0x00DC,
  kAbout = 0x00E6,
  kEmails = 0x00EB,
  kInterests = 0x00F0,
  kBackground = 0x00FA,
  kShort = 0x0104,
  kFound = 0x01A4,
  kFoundLast = 0x01AE,
  kRandomFound = 0x0366,
  kFullInfoDone = 0x0C3F,
};

// A background code from here on ends the reply: what follows is not a list.
constexpr std::uint16_t kBackgroundEnd = 0x1FFF;

// Where the new UIN lies in the registration reply, after TLV 1's type.
constexpr std::size_t kNewUinOffset = 44;

// Finds the UIN stored under a reply's sequence and returns it as text, or an empty string when no
// request waits under that sequence. The full-info replies share one sequence and pass erase false
// so the entry stays for the next one; the single short-info reply passes true.
std::string TakeUin(std::map<std::uint16_t, std::uint32_t>& requests, std::uint16_t sequence,
                    bool erase) {
  const auto it = requests.find(sequence);
  if (it == requests.end()) return {};
  std::string uin = IntToStr(it->second);
  if (erase) requests.erase(it);
  return uin;
}

// A text field; servers that re-encode texts send them as UTF-8.
std::string Text(TFieldReader& r) {
  return MyUTF8Decode(r.LNTS());
}

// Count, then per entry a code and its keywords, as "name=keywords" lines;
// false when the list is cut short or ended by an end code.
bool ReadCodedList(TFieldReader& r, std::string (*name)(std::uint16_t), TStringList& out) {
  // The count is one byte, so a list has at most 255 entries. The loop also stops as soon as the
  // reader runs past the data.
  const std::uint8_t count = r.Byte();
  for (std::uint8_t i = 0; i < count && r.Ok(); ++i) {
    const std::uint16_t code = r.LWord();
    // A code of kBackgroundEnd or more stops the list with false. Entries already appended stay in
    // out, but the caller returns without raising anything.
    if (code >= kBackgroundEnd) return false;
    const std::string keywords = Text(r);
    out.push_back(name(code) + "=" + keywords);
  }
  // Only the reader's state decides here, so a list cut short in its last keywords also gives
  // false.
  return r.Ok();
}

}  // namespace

// ---- Requests ----

void TICQClient::SendMeta(const TRawPkt& Pkt) {
  // The envelope cuts what does not fit: a full record lost the end of its text.
  if (Pkt.Pos >= kRawPktSize) {
    // A write position at or past the buffer size is taken as a request that did not fit. The
    // owner gets a warning and nothing is sent, rather than a truncated record.
    OnIntError(this, ERR_WARNING, ErrorText(ERRMSG_SEND) + ": the request does not fit one packet");
    return;
  }
  Send(Pkt);
}

void TICQClient::RequestInfo(std::uint32_t DestUIN) {
  AssertMainThread();
  if (!FLoggedIn) return;
  // The target UIN is stored under the same FMetaSeq the request is built with. HandleMetaInfo
  // reads the sequence back from each reply to name the user the data belongs to.
  FInfoRequests[FMetaSeq] = DestUIN;
  TRawPkt pkt;
  CreateCLI_METAREQINFO(pkt, UIN, DestUIN, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::RequestInfoShort(std::uint32_t DestUIN) {
  AssertMainThread();
  if (!FLoggedIn) return;
  // Short requests get a map of their own, so erasing an answered short request never touches a
  // full-info entry waiting under another sequence.
  FShortInfoRequests[FMetaSeq] = DestUIN;
  TRawPkt pkt;
  CreateCLI_METAREQINFO_SHORT(pkt, UIN, DestUIN, FSeq, FMetaSeq);
  SendMeta(pkt);
}

// Searches register nothing: their kFound and kFoundLast replies carry the found UIN themselves.
void TICQClient::SearchByMail(const std::string& Email) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SEARCHBYMAIL(pkt, UIN, Email, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SearchByUIN(std::uint32_t DestUIN) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SEARCHBYUIN(pkt, UIN, DestUIN, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SearchByName(const std::string& FirstName, const std::string& LastName,
                              const std::string& NickName, const std::string& Email) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SEARCHBYNAME(pkt, UIN, FirstName, LastName, NickName, Email, FSeq, FMetaSeq);
  SendMeta(pkt);
}

// The answer comes back as kRandomFound, which holds only a UIN.
void TICQClient::SearchRandom(std::uint16_t Group) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_SEARCHRANDOM(pkt, UIN, Group, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SearchWhitePages(const std::string& FirstName, const std::string& LastName,
                                  const std::string& NickName, const std::string& Email,
                                  std::uint16_t MinAge, std::uint16_t MaxAge, std::uint8_t Gender,
                                  const std::string& Language, const std::string& City,
                                  const std::string& Country, const std::string& Company,
                                  const std::string& Department, const std::string& Position,
                                  const std::string& Occupation, const std::string& Organization,
                                  const std::string& OrganizationKeywords, const std::string& Past,
                                  const std::string& PastKeywords, const std::string& Keywords,
                                  bool OnlineOnly) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TWhitePagesQuery query;
  query.FirstName = FirstName;
  query.LastName = LastName;
  query.Nick = NickName;
  query.Email = Email;
  query.MinAge = MinAge;
  query.MaxAge = MaxAge;
  query.Gender = Gender;
  query.City = City;
  // Country, language, occupation, organization and past come in as names. They are turned into
  // the codes the query carries.
  query.Country = StrToCountryI(Country);
  query.Language = StrToLanguageI(Language);
  query.Company = Company;
  query.Department = Department;
  query.Occupation = StrToOccupationI(Occupation);
  query.Position = Position;
  // The organization travels in the request's coded entry before the past.
  query.Interest = StrToOrganizationI(Organization);
  query.InterestKeywords = OrganizationKeywords;
  query.Past = StrToPastI(Past);
  query.PastKeywords = PastKeywords;
  query.Keywords = Keywords;
  query.OnlineOnly = OnlineOnly;
  TRawPkt pkt;
  CreateCLI_SEARCHWP(pkt, UIN, query, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SetSelfInfo(
    const std::string& NickName, const std::string& FirstName, const std::string& LastName,
    const std::string& Email, const std::string& City, const std::string& State,
    const std::string& Phone, const std::string& Fax, const std::string& Street,
    const std::string& Cellular, const std::string& Zip, std::uint16_t Country,
    std::uint8_t TimeZone, bool PublishEmail, std::uint16_t Age, std::uint8_t Gender,
    const std::string& HomePage, std::uint16_t BirthYear, std::uint8_t BirthMonth,
    std::uint8_t BirthDay, const std::string& Language1, const std::string& Language2,
    const std::string& Language3, const std::string& About, bool AuthRequired, bool WebAware) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TSelfInfo info;
  // This is positional aggregate initialisation, so the order must follow the members of the
  // general-details record. A reordered member would silently shift fields.
  info.General = {NickName, FirstName, LastName, Email, City,    State,    Phone,
                  Fax,      Street,    Cellular, Zip,   Country, TimeZone, PublishEmail};
  info.Age = Age;
  info.Gender = Gender;
  info.HomePage = HomePage;
  info.BirthYear = BirthYear;
  info.BirthMonth = BirthMonth;
  info.BirthDay = BirthDay;
  // The languages go in as names here, whereas SetSelfInfoMore converts them to codes itself
  // before building.
  info.LanguageNames = {Language1, Language2, Language3};
  info.About = About;
  info.AuthorizationRequired = AuthRequired;
  info.WebAware = WebAware;
  // Answered as the general details are (0x0C3F from servers of today).
  FSelfInfoRequests[FMetaSeq] = INFO_GENERAL;
  TRawPkt pkt;
  CreateCLI_SETSELFINFO(pkt, UIN, info, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SetSelfInfoGeneral(const std::string& NickName, const std::string& FirstName,
                                    const std::string& LastName, const std::string& Email,
                                    const std::string& City, const std::string& State,
                                    const std::string& Phone, const std::string& Fax,
                                    const std::string& Street, const std::string& Cellular,
                                    const std::string& Zip, std::uint16_t Country,
                                    std::uint8_t TimeZone, bool PublishEmail) {
  AssertMainThread();
  if (!FLoggedIn) return;
  // Only the first three characters of State are kept; for example "Texas" goes out as "Tex", and
  // a shorter state is kept whole.
  const TMetaGeneral info = {NickName, FirstName,   LastName, Email,    City, State.substr(0, 3),
                             Phone,    Fax,         Street,   Cellular, Zip,  Country,
                             TimeZone, PublishEmail};
  // Whichever reply arrives under this sequence erases the entry. A kGeneralDone reply reports
  // INFO_GENERAL by its subtype, and a kFullInfoDone reply reports it through this entry.
  FSelfInfoRequests[FMetaSeq] = INFO_GENERAL;
  TRawPkt pkt;
  CreateCLI_METASETGENERAL(pkt, UIN, info, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SetSelfInfoMore(std::uint16_t Age, std::uint8_t Gender,
                                 const std::string& HomePage, std::uint16_t BirthYear,
                                 std::uint8_t BirthMonth, std::uint8_t BirthDay,
                                 const std::string& Language1, const std::string& Language2,
                                 const std::string& Language3) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TMetaMore info;
  info.Age = Age;
  info.Gender = Gender;
  info.HomePage = HomePage;
  info.BirthYear = BirthYear;
  info.BirthMonth = BirthMonth;
  info.BirthDay = BirthDay;
  info.Languages = {StrToLanguageI(Language1), StrToLanguageI(Language2),
                    StrToLanguageI(Language3)};
  // This is registered as INFO_MORE, so a kFullInfoDone answer under this sequence reports
  // OnInfoChanged for the more-details set.
  FSelfInfoRequests[FMetaSeq] = INFO_MORE;
  TRawPkt pkt;
  CreateCLI_METASETMORE(pkt, UIN, info, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SetSelfInfoAbout(const std::string& About) {
  AssertMainThread();
  if (!FLoggedIn) return;
  // This is registered as INFO_ABOUT for the same reason, so an answer without its own subtype
  // still names what changed.
  FSelfInfoRequests[FMetaSeq] = INFO_ABOUT;
  TRawPkt pkt;
  CreateCLI_METASETABOUT(pkt, UIN, About, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::ChangePassword(const std::string& NewPassword) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  // The string_view overload sends the text. ChangePasswordPtr below takes raw bytes instead.
  CreateCLI_METASETPASS(pkt, UIN, std::string_view(NewPassword), FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::ChangePasswordPtr(const void* Buffer, std::uint16_t BufLen) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  // A null buffer is sent with length zero, so the builder is never asked to read BufLen bytes
  // from nowhere.
  CreateCLI_METASETPASS(pkt, UIN, Buffer, Buffer != nullptr ? BufLen : std::uint16_t{0}, FSeq,
                        FMetaSeq);
  SendMeta(pkt);
}

// The answer arrives as kUnregistered. A successful one leads HandleMetaInfo to send the goodbye
// packet.
void TICQClient::UnregisterUIN(const std::string& OwnPassword) {
  AssertMainThread();
  if (!FLoggedIn) return;
  TRawPkt pkt;
  CreateCLI_UNREGUIN(pkt, UIN, OwnPassword, FSeq, FMetaSeq);
  SendMeta(pkt);
}

void TICQClient::SetAuthorization(bool AuthRequired, bool WebAware) {
  AssertMainThread();
  // When logged off, the setting is kept in FPendingAuthorization instead of being sent.
  if (!FLoggedIn) {
    FPendingAuthorization = TAuthorizationSetting{AuthRequired, WebAware};
    return;
  }
  // Sending while logged in clears any kept setting, so an older call cannot later override this
  // one.
  FPendingAuthorization.reset();
  TRawPkt pkt;
  CreateCLI_METASETPERMISSIONS(pkt, UIN, AuthRequired, WebAware, FSeq, FMetaSeq);
  SendMeta(pkt);
}

// ---- Replies ----

void TICQClient::HandleMetaInfo(TRawPkt& Pkt) {
  TFieldReader r(Pkt);
  // Every reply starts with the sequence and the subtype as little-endian words. A packet too
  // short for both raises nothing.
  const std::uint16_t sequence = r.LWord();
  const std::uint16_t subtype = r.LWord();
  if (!r.Ok()) return;

  // Servers of today answer a change of the own details as they answer the
  // authorization setting: the request waiting under the sequence tells them apart.
  std::optional<TInfoType> selfInfo;
  // The waiting entry is erased before dispatch, so each reply consumes at most one entry. This
  // holds even for subtypes such as kGeneral that never look at it.
  if (const auto it = FSelfInfoRequests.find(sequence); it != FSelfInfoRequests.end()) {
    selfInfo = it->second;
    FSelfInfoRequests.erase(it);
  }

  // This first switch covers the subtypes whose replies may lack a result byte.
  switch (subtype) {
    case kSmsRefused:
      Raise(OnSMSRefused);
      return;
    case kAuthDone:
    case kFullInfoDone:
      if (selfInfo) {
        // A result byte, when there is one; none means done.
        const std::uint8_t result = r.Left() > 0 ? r.Byte() : kSuccess;
        Raise(OnInfoChanged, *selfInfo, result == kSuccess);
        return;
      }
      // With no own-details request waiting under the sequence, either subtype counts as the
      // answer to SetAuthorization. That method registers nothing.
      Raise(OnAuthorizationChangedOk);
      return;
    default:
      break;
  }

  // Every remaining subtype needs a result byte. A reply that ends before it raises nothing.
  const std::uint8_t result = r.Byte();
  if (!r.Ok()) return;
  const bool success = result == kSuccess;

  switch (subtype) {
    case kGeneralDone:
    case kMoreDone:
    case kAboutDone:
    case kPasswordDone: {
      // The subtype picks the details set, for example kMoreDone gives INFO_MORE. Every other
      // subtype reaching this case is kPasswordDone.
      const TInfoType type = subtype == kGeneralDone ? INFO_GENERAL
                             : subtype == kMoreDone  ? INFO_MORE
                             : subtype == kAboutDone ? INFO_ABOUT
                                                     : INFO_PASSWORD;
      Raise(OnInfoChanged, type, success);
      return;
    }

    case kSmsAck: {
      if (!success) return;
      // Twelve bytes are skipped, then a little-endian length gives the XML text. Deliverable is
      // true only for the exact entry "Yes".
      r.Skip(12);
      const std::string xml = r.Bytes(r.LWord());
      if (!r.Ok()) return;
      Raise(OnSMSAck, GetXMLEntry("source", xml), GetXMLEntry("network", xml),
            GetXMLEntry("message_id", xml), GetXMLEntry("deliverable", xml) == "Yes");
      return;
    }

    case kUnregistered: {
      if (result == kBadPassword) {
        Raise(OnUnregisterBadPassword);
        return;
      }
      if (!success) return;
      // The goodbye goes out only if the handler returned true and did not move to another
      // session, for example by starting a login or registration.
      const std::uint64_t session = FSession;
      if (!Raise(OnUnregisterOk) || session != FSession) return;
      TRawPkt pkt;
      CreateCLI_GOODBYE(pkt, FSeq);
      Send(pkt);
      return;
    }

    case kGeneral: {
      // FLastInfoUin is set before the success check, so it names this reply's user even when
      // nothing is raised. It is empty when the sequence is unknown.
      FLastInfoUin = TakeUin(FInfoRequests, sequence, false);
      if (!success) return;
      // Eleven texts follow in the order they are passed to OnUserGeneralInfo, with the country
      // word and the time-zone byte after them.
      std::string texts[11];
      for (std::string& text : texts) text = Text(r);
      const std::uint16_t country = r.LWord();
      const std::uint8_t timeZone = r.Byte();
      if (!r.Ok()) return;
      // Then the authorization flag and web-aware; servers of today add the
      // direct-connection permissions before the publish-e-mail flag, older
      // ones end earlier. The flag is inverted, as in the request that sets it
      // (0: published); an absent flag reads as not published.
      std::uint8_t tail[4] = {};
      std::size_t tailLength = 0;
      while (tailLength < 4 && r.Left() > 0) tail[tailLength++] = r.Byte();
      const bool publish = tailLength == 4 ? tail[3] == 0 : tailLength == 3 && tail[2] == 0;
      Raise(OnUserGeneralInfo, FLastInfoUin, texts[0], texts[1], texts[2], texts[3], texts[4],
            texts[5], texts[6], texts[7], texts[8], texts[9], texts[10], CountryToStr(country),
            timeZone, publish);
      return;
    }

    case kWork: {
      FLastInfoUin = TakeUin(FInfoRequests, sequence, false);
      if (!success) return;
      // Six place texts come first, then the country word, the company texts, the occupation code
      // and the home page.
      std::string place[6];
      for (std::string& text : place) text = Text(r);
      const std::uint16_t country = r.LWord();
      const std::string company = Text(r);
      const std::string department = Text(r);
      const std::string position = Text(r);
      const std::uint16_t occupation = r.LWord();
      const std::string homePage = Text(r);
      if (!r.Ok()) return;
      Raise(OnUserWorkInfo, FLastInfoUin, place[0], place[1], place[2], place[3], place[4],
            place[5], CountryToStr(country), company, department, position,
            OccupationToStr(occupation), homePage);
      return;
    }

    case kMore: {
      FLastInfoUin = TakeUin(FInfoRequests, sequence, false);
      if (!success) return;
      const std::uint16_t age = r.LWord();
      const std::uint8_t gender = r.Byte();
      const std::string homePage = Text(r);
      const std::uint16_t birthYear = r.LWord();
      const std::uint8_t birthMonth = r.Byte();
      const std::uint8_t birthDay = r.Byte();
      const std::uint8_t lang1 = r.Byte();
      const std::uint8_t lang2 = r.Byte();
      const std::uint8_t lang3 = r.Byte();
      if (!r.Ok()) return;
      // Month and day are widened to 16-bit values only for the event's parameters.
      Raise(OnUserInfoMore, FLastInfoUin, age, gender, homePage, birthYear,
            std::uint16_t{birthMonth}, std::uint16_t{birthDay}, LanguageToStr(lang1),
            LanguageToStr(lang2), LanguageToStr(lang3));
      return;
    }

    case kAbout: {
      FLastInfoUin = TakeUin(FInfoRequests, sequence, false);
      if (!success) return;
      const std::string about = Text(r);
      if (!r.Ok()) return;
      Raise(OnUserInfoAbout, FLastInfoUin, about);
      return;
    }

    case kEmails: {
      FLastInfoUin = TakeUin(FInfoRequests, sequence, false);
      if (!success) return;
      TStringList emails;
      // Each entry is a flag byte followed by an address. The flag is read and discarded.
      const std::uint8_t count = r.Byte();
      for (std::uint8_t i = 0; i < count && r.Ok(); ++i) {
        r.Byte();  // whether this address is published
        emails.push_back(Text(r));
      }
      if (!r.Ok()) return;
      Raise(OnUserInfoMoreEmails, FLastInfoUin, emails);
      return;
    }

    case kInterests: {
      FLastInfoUin = TakeUin(FInfoRequests, sequence, false);
      if (!success) return;
      TStringList interests;
      const std::uint8_t count = r.Byte();
      // Interests are read like ReadCodedList's entries, but no end code is checked, so any code
      // up to 0xFFFF is named.
      for (std::uint8_t i = 0; i < count && r.Ok(); ++i) {
        const std::uint16_t code = r.LWord();
        const std::string keywords = Text(r);
        interests.push_back(InterestToStr(code) + "=" + keywords);
      }
      if (!r.Ok()) return;
      Raise(OnUserInfoInterests, FLastInfoUin, interests);
      return;
    }

    case kBackground: {
      FLastInfoUin = TakeUin(FInfoRequests, sequence, false);
      if (!success) return;
      TStringList pasts, affiliations;
      // Past and affiliations are read back to back. Either list failing raises nothing at all.
      if (!ReadCodedList(r, PastToStr, pasts)) return;
      if (!ReadCodedList(r, AffiliationToStr, affiliations)) return;
      Raise(OnUserInfoBackground, FLastInfoUin, pasts, affiliations);
      return;
    }

    case kShort: {
      // The short reply is the only one for its request, so its entry is erased here. A failed
      // lookup still raises the event with empty texts and the found flag false.
      FLastShortInfoUin = TakeUin(FShortInfoRequests, sequence, true);
      if (!success) {
        Raise(OnUserInfoShort, FLastShortInfoUin, std::string(), std::string(), std::string(),
              std::string(), false, false);
        return;
      }
      const std::string nick = Text(r);
      const std::string first = Text(r);
      const std::string last = Text(r);
      const std::string email = Text(r);
      const std::uint8_t auth = r.Byte();
      if (!r.Ok()) return;
      // The last flag is true unless the authorization byte is 1: 0 gives true, 1 gives false.
      Raise(OnUserInfoShort, FLastShortInfoUin, nick, first, last, email, true, auth != 1);
      return;
    }

    case kFound:
    case kFoundLast: {
      if (!success) {
        Raise(OnUserNotFound);
        return;
      }
      // The record's length word is skipped. The reader's own bounds check catches a record cut
      // short.
      r.Skip(2);  // the length of what follows
      const std::uint32_t uin = r.LDWord();
      const std::string nick = Text(r);
      const std::string first = Text(r);
      const std::string last = Text(r);
      const std::string email = Text(r);
      const std::uint8_t auth = r.Byte();
      const std::uint16_t status = r.LWord();
      const std::uint8_t gender = r.Byte();
      const std::uint8_t age = r.Byte();
      if (!r.Ok()) return;
      Raise(OnUserFound, IntToStr(uin), nick, first, last, email, status, gender, age,
            subtype == kFoundLast, auth == 0);
      return;
    }

    case kRandomFound: {
      if (!success) {
        Raise(OnUserNotFound);
        return;
      }
      // Only the UIN is read, so every other field goes out empty or zero, with the last-result
      // flag set.
      const std::uint32_t uin = r.LDWord();
      if (!r.Ok()) return;
      Raise(OnUserFound, IntToStr(uin), std::string(), std::string(), std::string(), std::string(),
            std::uint16_t{0}, std::uint8_t{0}, std::uint8_t{0}, true, false);
      return;
    }

    default:
      return;
  }
}

// ---- Registration of a new account ----

void TICQClient::RegisterNewUIN(const std::string& NewPassword) {
  AssertMainThread();
  // The session this drops keeps no service connection behind.
  ResetExtService();
  // Raising the session number makes any handler still running for the old session, and any check
  // against FSession, see that the session ended.
  ++FSession;
  FStage = TStage::Idle;
  FLoginPending = false;
  FLoggedIn = false;
  FRegistering = true;
  FRegAnswered = false;
  FRegPassword = NewPassword;
  // Clearing the connection state resets CookieSent, so SendRegistration runs once on the new
  // connection.
  FConn = {};
  InitNetICQ();
  // The timer acts as the watchdog for the registration answer, in milliseconds; for example a
  // ConnectionTimeout of 30 gives 30000.
  FTimer->SetInterval(static_cast<std::uint32_t>(ConnectionTimeout) * 1000);
  FTimer->SetEnabled(true);
  FMainPacer->Reset();
  FMain->Connect();
}

void TICQClient::SendRegistration() {
  // CookieSent is set before sending, so a failed send is not retried on this connection. An
  // answered registration sends nothing more.
  if (FConn.CookieSent || FRegAnswered) return;
  FConn.CookieSent = true;
  TRawPkt pkt;
  CreateCLI_HELLO(pkt, FSeq);
  // When the hello cannot be sent, the registration request is not tried either.
  if (!Send(pkt)) return;
  CreateCLI_REGISTERUSER(pkt, FRegPassword, FSeq);
  Send(pkt);
}

void TICQClient::HSnac1705(const TFlapHdr&, const TSnacHdr&, TRawPkt& Pkt) {
  // Replies outside a registration, and duplicates after the first answer, are ignored.
  if (!FRegistering || FRegAnswered) return;
  // The answer is in: the watchdog must not turn it into a time-out later.
  FRegAnswered = true;
  FTimer->SetEnabled(false);
  TFieldReader r(Pkt);
  std::uint32_t uin = 0;
  // The reply must start with the word 0x0001 and reach the UIN after kNewUinOffset bytes. A short
  // packet or a UIN of 0 counts as a refusal.
  if (r.Word() == 0x0001 && r.Skip(kNewUinOffset)) uin = r.LDWord();
  if (!r.Ok() || uin == 0) {
    Raise(OnNewUINRefused);
    return;
  }
  Raise(OnNewUINRegistered, IntToStr(uin));
}

void TICQClient::HSnac1701(const TFlapHdr&, const TSnacHdr&, TRawPkt&) {
  // While registering, this error is the server's refusal. It also stops the watchdog, so no
  // time-out follows.
  if (FRegistering) {
    FRegAnswered = true;
    FTimer->SetEnabled(false);
    Raise(OnNewUINRefused);
    return;
  }
  // Outside the login-server stage, this error is reported the same way as a refused registration.
  if (FStage != TStage::LoginServer) {
    Raise(OnNewUINRefused);
    return;
  }
  // The login server refused the identification (typically the MD5 key
  // request for an account it does not know): the login has failed.
  FStage = TStage::Idle;
  FTimer->SetEnabled(false);
  const std::uint64_t session = FSession;
  // Each step stops when its handler returns false or the session moved on. The connection is
  // dropped only after both OnIntError and Fail let it continue.
  if (!OnIntError(this, ERR_LOGIN, kLoginRefused) || session != FSession) return;
  if (!Fail() || session != FSession) return;
  FMain->Disconnect();
}

}  // namespace icq
