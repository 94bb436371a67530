#pragma once
// Records and event handler types of direct (peer-to-peer) connections, shared by
// the direct-connection manager, its sessions and the client that relays their
// events. Every handler takes the sender first; an unassigned one is skipped.
// Texts are 8-bit (Windows-1251) and valid during the call only.

#include <cstdint>
#include <functional>
#include <string>

#include "icq/codec/peer_packets.h"
#include "icq/codec/raw_packet.h"

namespace icq {

class TicqBaseDC;

// A file offered by a peer. FileName is the peer's name reduced to its last
// component (SafeFileName): no path separators, never "." or "..", so an owner
// may put it in a folder of its own; RawFileName is the name as sent, for
// display only.
struct TFTRequestRec {
  std::uint8_t ReqType = 0;  // 1 through the server, 0 over a direct connection
  std::uint32_t ITime = 0;   // first half of the message cookie
  std::uint32_t IRandomID = 0;
  std::uint32_t UIN = 0;
  std::string Description;
  std::string FileName;
  std::string RawFileName;
  std::uint32_t FileSize = 0;
  std::uint16_t Seq = 0;
  std::uint16_t Port = 0;
};

// What OnFTStart hands out and what the owner gives back to start the data.
struct TFTStartRec {
  std::uint32_t UIN = 0;
  std::uint32_t FilesCount = 0;
  std::uint32_t Reserved = 0;  // left 0 by the session
  std::uint32_t Speed = 0;
};

// One known peer. Addresses are IPv4 in host order (0x7F000001 is 127.0.0.1).
// The slots name sessions owned by the manager, or are null; ChatSession is never
// filled. A record lives in the manager's table at a fixed address until the peer
// is deleted, so sessions may point at it.
struct TDirectUser {
  std::uint32_t UIN = 0;
  std::uint32_t Cookie = 0;  // checked in the handshake
  std::uint32_t ExtIP = 0;   // outgoing connections go here
  std::uint32_t IntIP = 0;
  std::uint16_t Port = 0;  // the peer's listening port
  bool Established = false;
  std::uint32_t LastActivity = 0;  // tick of the last packet in or out, ms
  TicqBaseDC* NormalSession = nullptr;
  TicqBaseDC* RecvFileSession = nullptr;
  TicqBaseDC* SendFileSession = nullptr;
  TicqBaseDC* ChatSession = nullptr;
};

// Every peer packet sent or received, length field first.
using TOnParseDirectPkt = std::function<void(void* Sender, const void* Buffer, std::uint32_t BufLen,
                                             bool Incoming, std::uint32_t UIN)>;
// A packet no session consumed (messages, acks). `Packet` holds the frame from its
// length field on (cut at 8192 bytes) and may be read and changed in place;
// `Length` is how far the session read it (a message's whole frame length).
using TOnHandle =
    std::function<void(void* Sender, std::uint32_t UIN, TRawPkt& Packet, std::uint32_t Length)>;
// A session's file-transfer event; the kind lies in the session's EventKind.
using TicqDCEvent = std::function<void(TicqBaseDC* Sender)>;

using TOnFTInit =
    std::function<void(void* Sender, std::uint32_t UIN, std::uint32_t FileCount,
                       std::uint32_t TotalBytes, std::uint32_t Speed, const std::string& NickName)>;
// FileName is reduced as TFTRequestRec's is; the name as sent stays in the
// receive session's RequestRec.RawFileName.
using TOnFTStart =
    std::function<void(void* Sender, const TFTStartRec& StartRec, const std::string& FileName,
                       std::uint32_t FileSize, std::uint32_t Speed)>;
// `Data` points into the receive buffer: valid during the call only.
using TOnFTFileData = std::function<void(void* Sender, std::uint32_t UIN, const void* Data,
                                         std::uint32_t DataLen, bool LastPacket)>;
using TOnSendFileStart =
    std::function<void(void* Sender, std::uint32_t UIN, const TSendFileRec& SendFileRec)>;
// The handler fills Data (up to DataLen bytes), sets DataLen to what it wrote and
// IsLastPacket on the last piece.
using TOnSendFileData = std::function<void(void* Sender, std::uint32_t UIN, void* Data,
                                           std::uint32_t& DataLen, bool& IsLastPacket)>;
using TOnSendFileFinish = std::function<void(void* Sender, std::uint32_t UIN,
                                             const TSendFileRec& SendFileRec, bool Aborted)>;
// A receive session ended before its last file was complete: no connection
// passed the checks within the manager's HandshakeTimeout of the acceptance, the
// sender went silent that long or went away, sent more than the file's size, the
// connection failed, a new offer from the same peer was accepted, or the peer's
// record was replaced (AddUser). Not raised for the owner's own stop. Where the
// sender is at fault, OnError has told why just before.
using TOnFTAborted = std::function<void(void* Sender, std::uint32_t UIN)>;

// Session event kinds (EventKind).
inline constexpr std::uint32_t DC_EVENT_FT_INIT = 2;
inline constexpr std::uint32_t DC_EVENT_FT_START = 4;
inline constexpr std::uint32_t DC_EVENT_FT_DATA = 8;
inline constexpr std::uint32_t DC_EVENT_SEND_START = 32;
inline constexpr std::uint32_t DC_EVENT_SEND_DATA = 64;
inline constexpr std::uint32_t DC_EVENT_SEND_FINISH = 128;

// Body bytes of one peer packet at most (the 2-byte length field not counted).
inline constexpr std::uint32_t kPeerMaxBody = 8192;
// File data bytes that one data packet carries at most (its command byte first).
inline constexpr std::uint32_t kFileDataMax = kPeerMaxBody - 1;

}  // namespace icq
