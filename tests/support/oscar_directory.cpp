// The test OSCAR service's directory (meta command 2000), new-account registration and SMS,
// written from the wire layouts like the rest of the service.
#include <algorithm>
#include <string>

#include "support/oscar_bytes.h"
#include "support/oscar_server.h"

namespace pelnor::testing {
using namespace oscar;

namespace {

// Status bytes that lead a reply's data: success, failure, and the refusal of a deletion.
constexpr std::uint8_t kSuccess = 0x0A;
constexpr std::uint8_t kFailure = 0x32;
constexpr std::uint8_t kBadPassword = 0x14;
// New accounts are numbered from here, moving up one per registration and skipping numbers already
// taken.
constexpr std::uint32_t kFirstNewUin = 700001;

using Entries = std::vector<std::pair<std::uint16_t, std::string>>;

// Body of a (15,03) reply 0x07DA.
std::string MetaReply(std::uint32_t uin, std::uint16_t sequence, std::uint16_t subtype,
                      const std::string& data) {
  // The inner part is little-endian: the UIN, the reply command, the request's sequence, the
  // subtype, then the data. It is prefixed with its own little-endian length and wrapped in
  // big-endian TLV 1.
  const std::string rest = U32Le(uin) + U16Le(0x07DA) + U16Le(sequence) + U16Le(subtype) + data;
  return Tlv(1, U16Le(static_cast<std::uint16_t>(rest.size())) + rest);
}

std::string CodedList(const Entries& entries) {
  // A count byte, then for each entry a little-endian code and its text. One entry {5, "x"} gives
  // 01 05 00 02 00 'x' 00.
  std::string out = U8(static_cast<std::uint8_t>(entries.size()));
  for (const auto& [code, keywords] : entries) out += U16Le(code) + Lnts(keywords);
  return out;
}

// The seven replies to a full-information request: (subtype, data).
Entries FullInfo(const DirectoryProfile& p) {
  // Every block starts with the success byte. The text fields follow in this fixed order, which
  // fixes where each field falls in the reply.
  std::string general = U8(kSuccess);
  for (const auto* text : {&p.nick, &p.first, &p.last, &p.email, &p.city, &p.state, &p.phone,
                           &p.fax, &p.street, &p.cellular, &p.zip}) {
    general += Lnts(*text);
  }
  // After the time zone, as servers of today send it: authorization (1: not
  // required), web-aware, direct-connection permissions, publish e-mail (0:
  // published, inverted as in the request that sets it).
  general += U16Le(p.country) + U8(p.timeZone) + U8(1) + U8(0) + U8(0) + U8(p.publishEmail ? 0 : 1);
  std::string work = U8(kSuccess);
  for (const auto* text :
       {&p.workCity, &p.workState, &p.workPhone, &p.workFax, &p.workAddress, &p.workZip}) {
    work += Lnts(*text);
  }
  work += U16Le(p.workCountry) + Lnts(p.company) + Lnts(p.department) + Lnts(p.position) +
          U16Le(p.occupation) + Lnts(p.workHomePage);
  const std::string more = U8(kSuccess) + U16Le(p.age) + U8(p.gender) + Lnts(p.homePage) +
                           U16Le(p.birthYear) + U8(p.birthMonth) + U8(p.birthDay) +
                           U8(p.languages[0]) + U8(p.languages[1]) + U8(p.languages[2]);
  std::string emails = U8(kSuccess) + U8(static_cast<std::uint8_t>(p.moreEmails.size()));
  // A zero byte comes before each extra address.
  for (const auto& email : p.moreEmails) emails += U8(0) + Lnts(email);
  // Replies are sent in this order. The last one, 0x00FA, carries two coded lists back to back.
  return {{0x00C8, general},
          {0x00D2, work},
          {0x00DC, more},
          {0x00E6, U8(kSuccess) + Lnts(p.about)},
          {0x00EB, emails},
          {0x00F0, U8(kSuccess) + CodedList(p.interests)},
          {0x00FA, U8(kSuccess) + CodedList(p.pasts) + CodedList(p.affiliations)}};
}

// One search result: the length of what follows, then the account.
std::string Found(std::uint32_t uin, const DirectoryProfile& p, bool online) {
  // The authorization byte is inverted, so it is 0 when authorization is required. The online flag
  // goes as a 16-bit 1 or 0, and the age is cut to one byte.
  const std::string data = U32Le(uin) + Lnts(p.nick) + Lnts(p.first) + Lnts(p.last) +
                           Lnts(p.email) + U8(p.authRequired ? 0 : 1) + U16Le(online ? 1 : 0) +
                           U8(p.gender) + U8(static_cast<std::uint8_t>(p.age));
  // The 16-bit prefix counts the data bytes that follow it.
  return U8(kSuccess) + U16Le(static_cast<std::uint16_t>(data.size())) + data;
}

// The little-endian TLVs of a directory request after its subcommand.
Entries LeTlvs(Reader& r) {
  Entries out;
  while (!r.AtEnd()) {
    // Types and lengths are little-endian here, unlike the big-endian TLVs of ParseTlvs. A value
    // cut short ends the list, and the entries before it are kept.
    const std::uint16_t type = r.U16Le();
    std::string value = r.Bytes(r.U16Le());
    if (!r.Ok()) break;
    out.emplace_back(type, std::move(value));
  }
  return out;
}

// A text or keyword TLV value: length (counting the zero), the text, the zero.
std::string TlvText(const std::string& value) {
  Reader r(value);
  // A value too short for its own length prefix yields an empty text.
  return r.Lnts();
}

std::uint16_t TlvWord(const std::string& value) {
  Reader r(value);
  return r.U16Le();
}

std::uint8_t TlvByte(const std::string& value) {
  Reader r(value);
  return r.U8();
}

// A phone number: digits, a "+" before them allowed.
bool IsPhoneNumber(const std::string& text) {
  // Skips one leading plus, then requires at least one digit and nothing else. So "" and "+" fail,
  // while "+4912" passes.
  const std::size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
  return text.size() > from && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                           text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The element's text with the entities &amp; &lt; &gt; &quot; &apos; read back.
std::string XmlEntry(const std::string& xml, const std::string& tag) {
  const std::size_t start = xml.find("<" + tag + ">");
  if (start == std::string::npos) return {};
  // The text starts after "<tag>", that is, after the tag's length plus its two angle brackets.
  // Only the first element with that tag is read, and any nested markup is copied as text.
  const std::size_t from = start + tag.size() + 2;
  const std::size_t end = xml.find("</" + tag + ">", from);
  if (end == std::string::npos) return {};
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // Each entity is tried at each position, and any other character, including an unknown '&', is
  // copied as is. The decoded '&' is not scanned again, so "a&amp;lt;" becomes "a&lt;".
  for (std::size_t at = from; at < end;) {
    bool entity = false;
    for (const auto& [name, c] : kEntities) {
      if (xml.compare(at, std::char_traits<char>::length(name), name) == 0) {
        out += c;
        at += std::char_traits<char>::length(name);
        entity = true;
        break;
      }
    }
    if (!entity) out += xml[at++];
  }
  return out;
}

// Applies the TLVs of an own-details request; answers the reply subtype they call for.
std::uint16_t ApplyOwnDetails(DirectoryProfile& p, const Entries& tlvs) {
  // These flags record which reply groups the request touched.
  bool general = false, more = false, about = false, permissions = false;
  int languages = 0;
  for (const auto& [type, value] : tlvs) {
    switch (type) {
      case 0x0154:
        p.nick = TlvText(value), general = true;
        break;
      case 0x0140:
        p.first = TlvText(value), general = true;
        break;
      case 0x014A:
        p.last = TlvText(value), general = true;
        break;
      case 0x015E: {
        Reader r(value);
        p.email = r.Lnts();
        p.publishEmail = r.U8() == 0;  // sent inverted
        general = true;
        break;
      }
      case 0x0190:
        p.city = TlvText(value), general = true;
        break;
      case 0x019A:
        p.state = TlvText(value), general = true;
        break;
      case 0x0276:
        p.phone = TlvText(value), general = true;
        break;
      case 0x0280:
        p.fax = TlvText(value), general = true;
        break;
      case 0x0262:
        p.street = TlvText(value), general = true;
        break;
      case 0x028A:
        p.cellular = TlvText(value), general = true;
        break;
      case 0x026C:
        p.zip = TlvText(value), general = true;
        break;
      case 0x01A4:
        p.country = TlvWord(value), general = true;
        break;
      case 0x0316:
        p.timeZone = TlvByte(value), general = true;
        break;
      case 0x0172:
        p.age = TlvWord(value), more = true;
        break;
      case 0x023A: {
        Reader r(value);
        p.birthYear = r.U16Le();
        // Year, month and day each come as 16-bit values, and month and day are cut to one byte.
        p.birthMonth = static_cast<std::uint8_t>(r.U16Le());
        p.birthDay = static_cast<std::uint8_t>(r.U16Le());
        more = true;
        break;
      }
      case 0x0186:
        // Up to three language TLVs fill the slots in order. Further ones are dropped but still
        // mark the group.
        if (languages < 3) p.languages[languages++] = static_cast<std::uint8_t>(TlvWord(value));
        more = true;
        break;
      case 0x0213:
        p.homePage = TlvText(value), more = true;
        break;
      case 0x017C:
        p.gender = TlvByte(value), more = true;
        break;
      case 0x0258:
        p.about = TlvText(value), about = true;
        break;
      case 0x02F8:
        // Stored inverted, so a 0 on the wire means authorization is required.
        p.authRequired = TlvByte(value) == 0, permissions = true;
        break;
      case 0x030C:
        p.webAware = TlvByte(value) == 1, permissions = true;
        break;
      default:
        break;
    }
  }
  // A request must touch exactly one group. None, or several, answer 0x0C3F instead of a group's
  // subtype.
  const int kinds = (general ? 1 : 0) + (more ? 1 : 0) + (about ? 1 : 0) + (permissions ? 1 : 0);
  if (kinds != 1) return 0x0C3F;
  // For example, a request holding only 0x0258 sets just about, so it answers 0x0082.
  return general ? 0x0064 : more ? 0x0078 : about ? 0x0082 : 0x00A0;
}

}  // namespace

std::vector<std::string> OscarServer::DirectoryReplies(std::uint32_t uin, std::uint16_t sequence,
                                                       const std::string& payload) {
  // The payload starts with a little-endian subcommand, and a payload too short for it gets no
  // replies.
  Reader r(payload);
  const std::uint16_t subcommand = r.U16Le();
  if (!r.Ok()) return {};
  const std::string uinText = std::to_string(uin);
  std::vector<std::string> replies;
  // Every reply repeats the requester's UIN and the request's sequence.
  auto reply = [&](std::uint16_t subtype, const std::string& data) {
    replies.push_back(MetaReply(uin, sequence, subtype, data));
  };
  // One 0x01A4 per match, the last one as 0x01AE.
  auto search = [&](const std::function<bool(std::uint32_t, const DirectoryProfile&)>& match) {
    // Matches are copied while the lock is held and formatted only after it is released.
    std::vector<std::pair<std::uint32_t, DirectoryProfile>> matches;
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : profiles_) {
        if (match(entry.first, entry.second)) matches.push_back(entry);
      }
    }
    std::vector<std::string> results;
    for (const auto& [who, profile] : matches)
      results.push_back(Found(who, profile, IsOnline(who)));
    for (std::size_t i = 0; i < results.size(); ++i) {
      // Three matches give the subtypes 0x01A4, 0x01A4 and 0x01AE. No match gives a single 0x01AE
      // holding the failure byte.
      reply(i + 1 == results.size() ? 0x01AE : 0x01A4, results[i]);
    }
    if (results.empty()) reply(0x01AE, U8(kFailure));
    Note("bos " + uinText + ": search found " + std::to_string(results.size()));
  };

  switch (subcommand) {
    case 0x04B2:
    case 0x04BA: {
      // Both subcommands read a little-endian target UIN, and a missing target reads as 0.
      const std::uint32_t target = r.U32Le();
      std::optional<DirectoryProfile> profile;
      {
        std::lock_guard lock(mutex_);
        const auto it = profiles_.find(target);
        if (it != profiles_.end()) profile = it->second;
      }
      Note("bos " + uinText + ": " + (subcommand == 0x04B2 ? "full" : "short") +
           " information on " + std::to_string(target) + (profile ? "" : " (none)"));
      if (subcommand == 0x04BA) {
        // The short reply ends with the same inverted authorization byte as a search result.
        reply(0x0104, profile ? U8(kSuccess) + Lnts(profile->nick) + Lnts(profile->first) +
                                    Lnts(profile->last) + Lnts(profile->email) +
                                    U8(profile->authRequired ? 0 : 1)
                              : U8(kFailure));
      } else if (!profile) {
        reply(0x00C8, U8(kFailure));
      } else {
        for (const auto& [subtype, data] : FullInfo(*profile)) reply(subtype, data);
      }
      return replies;
    }

    case 0x0569: {
      const Entries tlvs = LeTlvs(r);
      std::uint32_t target = 0;
      for (const auto& [type, value] : tlvs) {
        // The last 0x0136 TLV wins. Without one, target stays 0, and only an account numbered 0
        // could match.
        if (type == 0x0136) target = Reader(value).U32Le();
      }
      search([&](std::uint32_t who, const DirectoryProfile&) { return who == target; });
      return replies;
    }

    case 0x0573:
    case 0x055F: {
      // The keyword TLVs asked for; an empty search matches nothing.
      std::map<std::uint16_t, std::string> wanted;
      for (const auto& [type, value] : LeTlvs(r)) {
        if (type == 0x0140 || type == 0x014A || type == 0x0154 || type == 0x015E) {
          wanted[type] = TlvText(value);
        }
      }
      search([&](std::uint32_t, const DirectoryProfile& p) {
        if (wanted.empty()) return false;
        for (const auto& [type, text] : wanted) {
          const std::string& have = type == 0x0140   ? p.first
                                    : type == 0x014A ? p.last
                                    : type == 0x0154 ? p.nick
                                                     : p.email;
          if (have != text) return false;
        }
        return true;
      });
      return replies;
    }

    case 0x074E: {
      // Picks the first profile in the iteration order of profiles_ that is not the requester's
      // own.
      std::optional<std::uint32_t> other;
      {
        std::lock_guard lock(mutex_);
        for (const auto& entry : profiles_) {
          if (entry.first != uin) {
            other = entry.first;
            break;
          }
        }
      }
      reply(0x0366, other ? U8(kSuccess) + U32Le(*other) : U8(kFailure));
      return replies;
    }

    case 0x0C3A: {
      const Entries tlvs = LeTlvs(r);
      std::uint16_t subtype;
      {
        std::lock_guard lock(mutex_);
        // profiles_[uin] creates a default profile for a requester without one before the changes
        // are applied.
        subtype = ApplyOwnDetails(profiles_[uin], tlvs);
        changed_.notify_all();
      }
      Note("bos " + uinText + ": own details changed");
      reply(subtype, U8(kSuccess));
      return replies;
    }

    case 0x042E: {
      // A payload cut short stores an empty password.
      const std::string password = r.Lnts();
      {
        std::lock_guard lock(mutex_);
        accounts_[uin] = password;
        changed_.notify_all();
      }
      Note("bos " + uinText + ": password changed");
      reply(0x00AA, U8(kSuccess));
      return replies;
    }

    case 0x04C4: {
      const std::uint32_t target = r.U32Le();
      const std::string password = r.Lnts();
      bool deleted = false;
      {
        std::lock_guard lock(mutex_);
        const auto it = accounts_.find(target);
        // Deletion needs a complete read, a requester deleting its own account, and a matching
        // stored password. Anything else answers the bad-password byte and changes nothing.
        if (r.Ok() && target == uin && it != accounts_.end() && it->second == password) {
          accounts_.erase(it);
          profiles_.erase(target);
          deleted = true;
        }
        changed_.notify_all();
      }
      Note("bos " + uinText + (deleted ? ": account deleted" : ": deletion refused"));
      reply(0x00B4, U8(deleted ? kSuccess : kBadPassword));
      return replies;
    }

    case 0x1482: {
      // 00 01 00 16, 16 zero bytes, then a big-endian TLV 0 with the XML.
      r.Skip(4 + 16);
      r.U16();
      const std::string xml = r.Wstr();
      SmsRecord sms;
      sms.from = uin;
      sms.destination = XmlEntry(xml, "destination");
      sms.text = XmlEntry(xml, "text");
      sms.codepage = XmlEntry(xml, "codepage");
      sms.time = XmlEntry(xml, "time");
      // A failed read leaves the XML empty, so the destination is empty and the SMS is refused.
      const bool accepted = r.Ok() && IsPhoneNumber(sms.destination);
      std::size_t serial;
      {
        std::lock_guard lock(mutex_);
        if (accepted) sms_.push_back(sms);
        // serial counts accepted messages, so the first accepted one gets the message id sms-1. A
        // refused message does not advance it.
        serial = sms_.size();
        changed_.notify_all();
      }
      Note("bos " + uinText + ": SMS to " + sms.destination + (accepted ? "" : " refused"));
      if (!accepted) {
        reply(0x0001, "");
        return replies;
      }
      const std::string receipt =
          "<sms_response><source>test-gateway</source>"
          "<deliverable>Yes</deliverable><network>Test Net</network>"
          "<message_id>sms-" +
          std::to_string(serial) + "</message_id></sms_response>";
      // Twelve zero bytes follow the success byte, then the receipt's little-endian length and the
      // receipt text.
      reply(0x0096, U8(kSuccess) + std::string(12, '\0') +
                        U16Le(static_cast<std::uint16_t>(receipt.size())) + receipt);
      return replies;
    }

    default:
      // Unknown subcommands are logged and answered with nothing.
      Note("bos " + uinText + ": directory request " + std::to_string(subcommand) + " ignored");
      return replies;
  }
}

std::pair<std::uint16_t, std::string> OscarServer::Registration(const std::string& body) {
  // TLV 1: 8 + 8 + 4 + 4 + 16 bytes, then the password (length counting the zero, text, zero).
  const auto tlvs = ParseTlvs(body);
  // A body that is not valid TLVs, or that lacks TLV 1, reads as empty. The 40-byte skip then
  // fails, and the registration is refused.
  const auto data = tlvs ? FindTlv(*tlvs, 1) : std::nullopt;
  Reader r(data.value_or(""));
  r.Skip(40);
  const std::string password = r.Lnts();
  std::uint32_t uin = 0;
  {
    std::lock_guard lock(mutex_);
    // The refusal switch from RefuseRegistrations, an empty password, or a failed read each
    // refuse, leaving uin at 0.
    if (!refuseRegistrations_ && data && r.Ok() && !password.empty()) {
      // Starts from kFirstNewUin plus the number registered so far, then steps past numbers
      // already taken. With none registered and 700001 already an account, the new account is
      // 700002.
      uin = kFirstNewUin + static_cast<std::uint32_t>(registered_.size());
      while (accounts_.count(uin) != 0) ++uin;
      accounts_[uin] = password;
      registered_.push_back(uin);
    }
    changed_.notify_all();
  }
  if (uin == 0) {
    Note("login: registration refused");
    // A refusal answers with the first value 0x01 and the payload 00 02. A success answers with
    // 0x05 and TLV 1.
    return {0x01, U16(0x0002)};
  }
  Note("login: registered " + std::to_string(uin));
  // TLV 1 as the old servers sent it: 42 bytes, then the UIN (little-endian).
  const std::string reply = U32(0) + U8(0x2D) + U8(0) + U8(3) + U8(0) + std::string(8, '\0') +
                            U32Le(0x279E) + U32Le(0x279E) + std::string(18, '\0') + U32Le(uin) +
                            U32Le(0x279E);
  return {0x05, Tlv(1, reply)};
}

void OscarServer::SetProfile(std::uint32_t uin, DirectoryProfile profile) {
  std::lock_guard lock(mutex_);
  profiles_[uin] = std::move(profile);
}

DirectoryProfile OscarServer::ProfileOf(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  const auto it = profiles_.find(uin);
  // An unknown UIN gives a default profile rather than failing.
  return it == profiles_.end() ? DirectoryProfile{} : it->second;
}

void OscarServer::RefuseRegistrations(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseRegistrations_ = refuse;
}

std::vector<std::uint32_t> OscarServer::Registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool OscarServer::HasAccount(std::uint32_t uin) const {
  std::lock_guard lock(mutex_);
  return accounts_.count(uin) != 0;
}

std::vector<SmsRecord> OscarServer::SmsSent() const {
  std::lock_guard lock(mutex_);
  return sms_;
}

}  // namespace pelnor::testing
