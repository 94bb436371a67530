/*
 * Declares the handler signatures and the server-side-list records that TICQClient's public event
 * fields use. The client keeps one std::function per event and raises it through Raise, which
 * skips an unassigned handler, calls a copy of it and reports whether the client survived the
 * call. Scalars go by value, texts and lists by const reference. Only TOnServerListRecv hands
 * something over, moving the whole TSSLList through its unique_ptr. TDateTime is a plain double
 * counted in days, so 2.25 means two days after the base at six in the morning.
 */
#pragma once
// Event handler types and the records that events of TICQClient hand out. Every
// handler takes the sender first; texts are 8-bit (Windows-1251) and valid
// during the call only; UINs are decimal text unless the type says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icq/codec/errors.h"
#include "icq/codec/peer_packets.h"
#include "icq/direct/direct_types.h"  // file-transfer records and handler types
#include "icq/net/net_events.h"

namespace icq {

using TStringList = std::vector<std::string>;
// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// One item of the server-side list.
struct TSSLItem {
  std::uint32_t Id = 0;  // group id for a group, otherwise the UIN (0 if not a number)
  std::string Name;      // at most 255 bytes
  // The SSL* operations of TICQClient take GroupId and ItemId words of the same width, so a
  // received item's values can be passed back to them.
  std::uint16_t ItemType = 0;
  std::uint16_t ItemId = 0;
  std::uint16_t GroupId = 0;
  std::string SecondText;  // at most 255 bytes
  // Starts true, so an item whose record never clears it counts as authorized.
  bool Authorized = true;
};
using TSSLList = std::vector<TSSLItem>;

// The kind of own-details change that TOnInfoChanged reports. The client keeps one per pending
// meta sequence, so each answer names the change it belongs to.
enum TInfoType : std::uint8_t { INFO_GENERAL, INFO_MORE, INFO_ABOUT, INFO_PASSWORD };

using TOnServerDisconnect =
    std::function<void(void* Sender, std::int32_t Reason, const std::string& Description)>;
using TOnMsgProc =
    std::function<void(void* Sender, const std::string& Msg, const std::string& UIN)>;
using TOnWPagerProc =
    std::function<void(void* Sender, const std::string& PSender, const std::string& PEmail,
                       const std::string& PSenderIP, const std::string& Msg)>;
using TOnURLProc = std::function<void(void* Sender, const std::string& Description,
                                      const std::string& URL, const std::string& UIN)>;
using TOnOffMsgProc = std::function<void(void* Sender, TDateTime DateTime, const std::string& Msg,
                                         const std::string& UIN)>;
using TOnOffURLProc =
    std::function<void(void* Sender, TDateTime DateTime, const std::string& Description,
                       const std::string& URL, const std::string& UIN)>;
using TOnStatusChange =
    std::function<void(void* Sender, const std::string& UIN, std::uint32_t Status)>;
using TOnUserEvent = std::function<void(void* Sender, const std::string& UIN)>;
using TOnUserGeneralInfo = std::function<void(
    void* Sender, const std::string& UIN, const std::string& NickName, const std::string& FirstName,
    const std::string& LastName, const std::string& Email, const std::string& City,
    const std::string& State, const std::string& Phone, const std::string& Fax,
    const std::string& Street, const std::string& Cellular, const std::string& Zip,
    const std::string& Country, std::uint8_t TimeZone, bool PublishEmail)>;
using TOnUserWorkInfo = std::function<void(
    void* Sender, const std::string& UIN, const std::string& WCity, const std::string& WState,
    const std::string& WPhone, const std::string& WFax, const std::string& WAddress,
    const std::string& WZip, const std::string& WCountry, const std::string& WCompany,
    const std::string& WDepartment, const std::string& WPosition, const std::string& WOccupation,
    const std::string& WHomePage)>;
using TOnUserInfoMore = std::function<void(
    void* Sender, const std::string& UIN, std::uint16_t Age, std::uint8_t Gender,
    const std::string& HomePage, std::uint16_t BirthYear, std::uint16_t BirthMonth,
    std::uint16_t BirthDay, const std::string& Lang1, const std::string& Lang2,
    const std::string& Lang3)>;
using TOnUserInfoAbout =
    std::function<void(void* Sender, const std::string& UIN, const std::string& About)>;
using TOnUserInfoInterests =
    std::function<void(void* Sender, const std::string& UIN, const TStringList& Interests)>;
using TOnUserInfoMoreEmails =
    std::function<void(void* Sender, const std::string& UIN, const TStringList& Emails)>;
using TOnUserInfoBackground =
    std::function<void(void* Sender, const std::string& UIN, const TStringList& Pasts,
                       const TStringList& Affiliations)>;
using TOnUserFound = std::function<void(
    void* Sender, const std::string& UIN, const std::string& Nick, const std::string& FirstName,
    const std::string& LastName, const std::string& Email, std::uint16_t Status,
    std::uint8_t Gender, std::uint8_t Age, bool SearchComplete, bool Authorize)>;
// The list is the handler's from then on.
using TOnServerListRecv =
    std::function<void(void* Sender, std::unique_ptr<TSSLList> SrvContactList)>;
using TOnAdvMsgAck =
    std::function<void(void* Sender, const std::string& UIN, std::uint16_t ID,
                       std::uint8_t AcceptType, const std::string& AcceptMsg)>;
using TOnMsgAck = std::function<void(void* Sender, const std::string& UIN, std::uint16_t ID)>;
using TOnAutoMsgResponse =
    std::function<void(void* Sender, const std::string& UIN, std::uint16_t ID,
                       std::uint8_t RespStatus, const std::string& Msg)>;
// The UINs whose presence the server refused to tell (most often because they
// require authorization first); they stay in the contact list.
using TOnContactsRefused = std::function<void(void* Sender, const TStringList& UINs)>;
using TOnContactListRecv =
    std::function<void(void* Sender, const std::string& UIN, const TStringList& ContactList)>;
using TOnContactListReq =
    std::function<void(void* Sender, const std::string& UIN, const std::string& Reason)>;
using TOnDirectPktAck = std::function<void(void* Sender, std::uint16_t ID)>;
using TOnSMSAck = std::function<void(void* Sender, const std::string& Source,
                                     const std::string& Network, const std::string& MsgId,
                                     bool Deliverable)>;
using TOnOnlineInfo = std::function<void(
    void* Sender, const std::string& UIN, std::uint16_t Port, const std::string& InternalIP,
    const std::string& ExternalIP, TDateTime OnlineTime, std::uint16_t IdleTime,
    std::uint32_t ICQVersion, std::uint32_t MirandaVersion, std::uint8_t ProtoVer,
    const std::string& UserCaps, std::uint16_t AvatarId, std::uint8_t AvatarFlags,
    const std::string& AvatarHash, bool NewXStatusSet, std::uint8_t NewXStatusMoodNum,
    const std::string& NewXStatusNote)>;
using TOnSMSReply =
    std::function<void(void* Sender, const std::string& Source, const std::string& SmsSender,
                       const std::string& Time, const std::string& Text)>;
using TOnInfoChanged = std::function<void(void* Sender, TInfoType InfoType, bool ChangedOk)>;
using TOnAuthResponse = std::function<void(void* Sender, const std::string& UIN, bool Granted,
                                           const std::string& Reason)>;
using TOnAuthRequest =
    std::function<void(void* Sender, const std::string& UIN, const std::string& Reason)>;
using TOnChangeResponse =
    std::function<void(void* Sender, std::uint32_t Id, std::uint16_t ErrorCode)>;
using TOnUploadAvatarFailed = std::function<void(void* Sender, std::uint16_t ErrorCode)>;
using TOnUploadAvatarOk =
    std::function<void(void* Sender, std::uint32_t AvatarId, const std::string& Hash)>;
using TOnFTRequest = std::function<void(void* Sender, const TFTRequestRec& RequestRec)>;
using TOnUserInfoShort = std::function<void(
    void* Sender, const std::string& UIN, const std::string& NickName, const std::string& FirstName,
    const std::string& LastName, const std::string& Email, bool UserFound, bool AuthRequired)>;
using TOnICBMError = std::function<void(void* Sender, std::uint16_t ErrorCode)>;
using TOnTypingNotification =
    std::function<void(void* Sender, const std::string& UIN, std::uint16_t NotificationType)>;
using TOnAvatarReceive = std::function<void(
    void* Sender, const std::string& UIN, std::uint16_t AvatarId, std::uint8_t AvatarFlags,
    const std::string& AvatarHash, const std::string& AvatarData, const std::string& AvatarExt)>;
using TOnExtServiceReady = std::function<void(void* Sender)>;

}  // namespace icq
