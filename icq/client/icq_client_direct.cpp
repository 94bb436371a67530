// Direct connections from the client's side: the manager's life from login to
// log-off, messages, contacts and files sent to a peer directly, answers to file
// requests, the decoding of the messages that arrive directly, and the relays of
// the manager's file-transfer events.
#include <filesystem>
#include <system_error>

#include "icq/client/detail/byte_reader.h"
#include "icq/client/detail/client_impl.h"
#include "icq/client/detail/message_texts.h"
#include "icq/codec/conversions.h"
#include "icq/codec/message_packets.h"
#include "icq/direct/direct_manager.h"
#include "icq/net/server_socket.h"

namespace icq {
namespace {

constexpr std::uint16_t kSubMessage = 2030;  // PEER_CMD_MSG
constexpr std::uint16_t kSubAck = 2010;      // PEER_CMD_ACK
constexpr std::uint16_t kSubCancel = 2000;
constexpr std::uint32_t kAwayRequestBits = 0x3E0;  // type 0xE0 and up with flags 3

// The lines of a text, without line ends; blank lines are no file names.
std::vector<std::string> FileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    from = to + 1;
  }
  return lines;
}

// A file reply's plugin block and details, from the status word on; true when it
// is one. Acceptances carry a priority word before the reason, refusals do not.
bool ReadFileReply(TByteReader& r, bool& accepted, std::uint16_t& port) {
  accepted = r.U16Le() == 0;
  if (accepted) r.Skip(2);
  r.Lnts();            // reason
  r.Skip(2 + 16 + 2);  // block length, GUID, word
  if (r.DWStrLe() != "File") return false;
  r.Skip(15 + 4);  // fixed fields, details block length
  r.DWStrLe();     // description
  port = static_cast<std::uint16_t>(r.U16());
  return r.Ok();
}

}  // namespace

// ---- The manager's life ----

void TICQClient::CreateDirectControl() {
  FreeDirectControl();
  if (DisableDirectConnections) return;
  FDirect = std::make_unique<TDirectControl>(UIN);
  TDirectControl& dc = *FDirect;
  dc.OnError = [this](void* sender, TErrorType type, const std::string& text) {
    OnIntError(sender, type, text);
  };
  dc.OnPktDump = [this](void* sender, const void* buffer, std::uint32_t length, bool incoming,
                        std::uint32_t uin) {
    FTOnDirectParse(sender, buffer, length, incoming, uin);
  };
  dc.OnHandle = [this](void* sender, std::uint32_t uin, TRawPkt& pkt, std::uint32_t length) {
    HDirectMsg(sender, uin, pkt, length);
  };
  dc.OnFTInit = [this](void* sender, std::uint32_t uin, std::uint32_t count, std::uint32_t total,
                       std::uint32_t speed, const std::string& nick) {
    OnFTInitProc(sender, uin, count, total, speed, nick);
  };
  dc.OnFTStart = [this](void* sender, const TFTStartRec& rec, const std::string& name,
                        std::uint32_t size,
                        std::uint32_t speed) { OnFTStartProc(sender, rec, name, size, speed); };
  dc.OnFTFileData = [this](void* sender, std::uint32_t uin, const void* data, std::uint32_t length,
                           bool last) { OnFTFileDataProc(sender, uin, data, length, last); };
  dc.OnSendFileStart = [this](void* sender, std::uint32_t uin, const TSendFileRec& rec) {
    OnSendFileStartProc(sender, uin, rec);
  };
  dc.OnSendFileData = [this](void* sender, std::uint32_t uin, void* data, std::uint32_t& length,
                             bool& last) { OnSendFileDataProc(sender, uin, data, length, last); };
  dc.OnSendFileFinish = [this](void* sender, std::uint32_t uin, const TSendFileRec& rec,
                               bool aborted) { OnSendFileFinishProc(sender, uin, rec, aborted); };
  dc.OnFTAborted = [this](void*, std::uint32_t uin) { Raise(OnFTAborted, uin); };
  dc.ProxyType = ProxyType;
  dc.ProxyHost = ProxyHost;
  dc.ProxyPort = ProxyPort;
  dc.ProxyUserID = ProxyUserID;
  dc.ProxyAuth = ProxyAuth;
  dc.ProxyPass = ProxyPass;
  dc.ProxyResolve = ProxyResolve;
}

void TICQClient::FreeDirectControl() {
  if (!FDirect) return;
  // Freeing raises nothing; the handlers go first all the same, so that nothing
  // of a manager on its way out reaches the owner.
  std::unique_ptr<TDirectControl> dc = std::move(FDirect);
  dc->OnError = nullptr;
  dc->OnPktDump = nullptr;
  dc->OnHandle = nullptr;
  dc->OnFTInit = nullptr;
  dc->OnFTStart = nullptr;
  dc->OnFTFileData = nullptr;
  dc->OnSendFileStart = nullptr;
  dc->OnSendFileData = nullptr;
  dc->OnSendFileFinish = nullptr;
  dc->OnFTAborted = nullptr;
  dc.reset();
}

std::uint16_t& TICQClient::DirectSeq() {
  if (FDMSeq == 0) FDMSeq = 1;
  return FDMSeq;
}

// ---- Sending ----

std::uint16_t TICQClient::SendMessageDirect(std::uint32_t DestUIN, const std::string& Msg,
                                            bool RTFFormat) {
  AssertMainThread();
  if (!FDirect) return 0;
  TRawPkt pkt;
  const std::uint16_t seq = CreatePEER_MSG(pkt, Msg, RTFFormat, DirectSeq(), *FRandom);
  return FDirect->SendData(DestUIN, pkt) ? seq : 0;
}

std::uint16_t TICQClient::SendContactsDC(std::uint32_t DestUIN, const TStringList& Contacts) {
  AssertMainThread();
  if (!FDirect) return 0;
  TRawPkt pkt;
  const std::uint16_t seq = CreatePEER_CONTACTS(pkt, Contacts, DirectSeq(), *FRandom);
  return FDirect->SendData(DestUIN, pkt) ? seq : 0;
}

std::uint16_t TICQClient::RequestContactsDC(std::uint32_t DestUIN, const std::string& Reason) {
  AssertMainThread();
  if (!FDirect) return 0;
  TRawPkt pkt;
  const std::uint16_t seq = CreatePEER_CONTACTREQ(pkt, Reason, DirectSeq(), *FRandom);
  return FDirect->SendData(DestUIN, pkt) ? seq : 0;
}

std::uint16_t TICQClient::SendFileDC(std::uint32_t DestUIN, const std::string& Files,
                                     const std::string& Description) {
  AssertMainThread();
  std::vector<std::string> lines = FileLines(Files);
  if (lines.empty() || !FDirect) return 0;
  // Registered only when the offer can go out at once.
  const TDirectUser* user = FDirect->GetUser(DestUIN);
  if (user == nullptr || !user->Established || user->NormalSession == nullptr) return 0;

  TSendFileRec rec;
  std::uint64_t total = 0;
  for (const std::string& line : lines) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(line, error);
    if (error) return 0;
    total += size;
    if (size > 0xFFFFFFFFu || total > 0xFFFFFFFFu) return 0;  // sizes are 32-bit on the wire
    if (rec.Files.empty()) rec.FileSize = static_cast<std::uint32_t>(size);
    rec.Files.push_back(line);
  }
  const std::filesystem::path first(lines.front());
  rec.UIN = DestUIN;
  rec.CurrentFile = 0;
  rec.FileCount = static_cast<std::uint32_t>(rec.Files.size());
  rec.FilePath = first.parent_path().string();
  rec.FileName = first.filename().string();
  rec.Description = Description;
  rec.TotalSize = static_cast<std::uint32_t>(total);
  rec.Port = FindBindPort();
  rec.Speed = 100;
  FDirect->SetFileRecord(DestUIN, rec);

  TRawPkt pkt;
  const std::uint16_t seq = CreatePEER_MSG_FILE(pkt, rec, DirectSeq(), *FRandom);
  // The builder leaves the counter alone; moving on keeps the acknowledgements of
  // the offer and of the next message apart.
  ++FDMSeq;
  return FDirect->SendData(DestUIN, pkt) ? seq : 0;
}

bool TICQClient::DirectConnectionEstabilished(std::uint32_t DestUIN) {
  AssertMainThread();
  if (!FDirect) return false;
  return FDirect->ConnectionEstabilished(DestUIN);
}

// ---- File requests and transfers ----

bool TICQClient::FTResponse(const TFTRequestRec& RequestRec, bool Accept,
                            const std::string& Reason) {
  AssertMainThread();
  if (DisableDirectConnections) return false;
  const bool throughServer = RequestRec.ReqType != 0;
  if (throughServer && !FLoggedIn) return false;
  TRawPkt pkt;
  if (!Accept && throughServer) {
    CreateCLI_SENDMSG_FILEDECLINE(pkt, RequestRec.Seq, RequestRec.ITime, RequestRec.IRandomID,
                                  RequestRec.UIN, RequestRec.FileSize, RequestRec.Description,
                                  RequestRec.FileName, Reason, RequestRec.Port, FSeq);
    Send(pkt);
    return true;
  }
  if (!FDirect) return false;
  std::uint16_t port = 0;
  if (!Accept) {
    // A refusal opens nothing: the peer learns no port to connect to.
    if (FDirect->GetUser(RequestRec.UIN) == nullptr) {
      OnIntError(this, ERR_WARNING, ErrorText(ERRMSG_FT_ADD_USER));
      return false;
    }
  } else if (!FDirect->AddFileUser(RequestRec.UIN, port, &RequestRec)) {
    OnIntError(this, ERR_WARNING, ErrorText(ERRMSG_FT_ADD_USER));
    return false;
  }
  if (throughServer) {
    CreateCLI_SENDMSG_FILEACK(pkt, FStatus, RequestRec.Seq,
                              static_cast<std::uint16_t>(RequestRec.IRandomID), RequestRec.UIN,
                              RequestRec.FileSize, Reason, RequestRec.FileName, port, FSeq);
    Send(pkt);
    return true;
  }
  CreatePEER_FILEINIT(pkt, true, RequestRec.Description, RequestRec.FileName, port,
                      RequestRec.FileSize, RequestRec.Seq, Reason, Accept, *FRandom);
  return FDirect->SendData(RequestRec.UIN, pkt);
}

bool TICQClient::FTStartResponse(const TFTStartRec& StartRec) {
  AssertMainThread();
  if (!FDirect) return false;
  TRawPkt pkt;
  // The offset to resume from (the record's third field, left 0) and the speed.
  CreatePEER_FILE_INIT2(pkt, StartRec.Speed, StartRec.Reserved, 0);
  return FDirect->SendDataFile(StartRec.UIN, pkt);
}

bool TICQClient::FTCancel(std::uint32_t DestUIN) {
  AssertMainThread();
  return FDirect && FDirect->StopFileReceiving(DestUIN);
}

void TICQClient::SendFileCancel(std::uint32_t DestUIN) {
  AssertMainThread();
  if (FDirect) FDirect->StopFileSending(DestUIN);
}

// ---- Incoming ----

void TICQClient::FTOnDirectParse(void* Sender, const void* Buffer, std::uint32_t BufLen,
                                 bool Incoming, std::uint32_t DestUIN) {
  if (!OnPktDirectParse) return;
  const TOnParseDirectPkt handler = OnPktDirectParse;  // the handler may reassign its slot
  handler(Sender, Buffer, BufLen, Incoming, DestUIN);
}

void TICQClient::HDirectMsg(void*, std::uint32_t DestUIN, TRawPkt& Pkt, std::uint32_t Length) {
  AssertMainThread();
  std::size_t size = std::min<std::size_t>(Length, kRawPktSize);
  if (Pkt.DataLen != 0) size = std::min<std::size_t>(size, Pkt.DataLen);
  if (size < 3 || !DecryptPak(Pkt.Bytes.data() + 2, size - 2, kPeerProtocolVersion)) return;
  TByteReader r(Pkt.Bytes.data(), size);
  r.Skip(2);
  if (r.U8() != 0x02) return;
  r.Skip(4);
  const auto sub = static_cast<std::uint16_t>(r.U16Le());
  r.Skip(2);
  const auto seq = static_cast<std::uint16_t>(r.U16Le());
  r.Skip(12);
  const std::uint32_t typeWord = r.U16Le();
  if (!r.Ok()) return;

  TDirectControl* const manager = FDirect.get();
  const std::weak_ptr<bool> alive = FAlive;
  const std::uint64_t session = FSession;
  // False once the owner freed the client or ended the session (and its manager).
  const auto still = [&] {
    return !alive.expired() && session == FSession && FDirect.get() == manager;
  };
  const std::string from = IntToStr(DestUIN);

  if (sub == kSubAck) {
    if ((typeWord & 0xFF) == kMsgPlugin && manager != nullptr) {
      TByteReader reply = r;
      bool accepted = false;
      std::uint16_t port = 0;
      if (ReadFileReply(reply, accepted, port)) {
        if (accepted) {
          // The number the old reader took from offset 10 straddles two fields;
          // the header's own sequence is what the session keeps.
          std::uint16_t ackSeq = seq;
          manager->AddSendFileUser(DestUIN, port, ackSeq);
        } else {
          manager->StopFileSending(DestUIN);  // the offer waits for nothing now
        }
        if (!still()) return;
      }
    }
    Raise(OnDirectPacketAck, seq);
    return;
  }
  if (sub == kSubCancel) return;

  if (sub != kSubMessage) {
    // Acknowledged like any message, so the peer does not wait for an answer.
  } else if (typeWord == kMsgPlain) {
    r.Skip(4);
    std::string text = r.Lnts();
    if (!r.Ok()) return;
    if (ConvertToPlaintext) text = RTF2Plain(text);
    // Texts go out as given on direct connections, so they come in 8-bit too.
    if (!text.empty()) FIncomingForm = MF_8BIT;
    if (!text.empty() && (!Raise(OnMessageRecv, text, from) || !still())) return;
  } else if ((typeWord & kAwayRequestBits) == kAwayRequestBits) {
    TRawPkt pkt;
    CreatePEER_AUTOMSG_ACK(pkt, AutoAwayMessage, static_cast<std::uint16_t>(typeWord), seq,
                           *FRandom);
    if (manager != nullptr) manager->SendData(DestUIN, pkt);
    return;
  } else if (typeWord == kMsgPlugin) {
    r.Skip(27);
    const std::string name = r.DWStrLe();
    if (name == "Contacts") {
      r.Skip(19);
      const std::string text = r.DWStrLe();
      if (!r.Ok()) return;
      if (!Raise(OnContactListRecv, from, ParseContacts(text)) || !still()) return;
    } else if (name.find("Web Page Address") != std::string::npos) {
      r.Skip(19);
      const std::string text = r.DWStrLe();
      if (!r.Ok()) return;
      std::string description, url;
      SplitUrl(text, description, url);
      if (!Raise(OnURLRecv, description, url, from) || !still()) return;
    } else if (name.find("Request For Contacts") != std::string::npos) {
      r.Skip(19);
      const std::string reason = r.DWStrLe();
      if (!r.Ok()) return;
      if (!Raise(OnContactListRequest, from, reason) || !still()) return;
    } else if (name == "File") {
      r.Skip(19);
      TFTRequestRec request;
      request.ReqType = 0;
      request.UIN = DestUIN;
      request.Description = r.DWStrLe();
      request.Port = static_cast<std::uint16_t>(r.U16());
      r.Skip(2);
      request.FileName = r.Lnts();
      request.FileSize = r.U32Le();
      request.Seq = seq;
      if (!r.Ok()) return;
      // Answered by the owner's FTResponse.
      Raise(OnFTRequest, request);
      return;
    } else if (!r.Ok()) {
      return;
    }
  }
  if (manager == nullptr) return;
  TRawPkt ack;
  CreatePEER_MSGACK(ack, seq, *FRandom);
  manager->SendData(DestUIN, ack);
}

// ---- Relays of the manager's file-transfer events ----

void TICQClient::OnFTInitProc(void*, std::uint32_t DestUIN, std::uint32_t FileCount,
                              std::uint32_t TotalBytes, std::uint32_t Speed,
                              const std::string& NickName) {
  Raise(OnFTInit, DestUIN, FileCount, TotalBytes, Speed, NickName);
}

void TICQClient::OnFTStartProc(void*, const TFTStartRec& StartRec, const std::string& FileName,
                               std::uint32_t FileSize, std::uint32_t Speed) {
  Raise(OnFTStart, StartRec, FileName, FileSize, Speed);
}

void TICQClient::OnFTFileDataProc(void*, std::uint32_t DestUIN, const void* Data,
                                  std::uint32_t DataLen, bool LastPacket) {
  Raise(OnFTFileData, DestUIN, Data, DataLen, LastPacket);
}

void TICQClient::OnSendFileStartProc(void* Sender, std::uint32_t DestUIN,
                                     const TSendFileRec& SendFileRec) {
  if (!OnSendFileStart) return;
  const TOnSendFileStart handler = OnSendFileStart;
  handler(Sender, DestUIN, SendFileRec);
}

void TICQClient::OnSendFileDataProc(void* Sender, std::uint32_t DestUIN, void* Data,
                                    std::uint32_t& DataLen, bool& IsLastPacket) {
  if (!OnSendFileData) {
    // Without an owner that supplies the bytes the file cannot go: end the
    // transfer rather than announce bytes that never come.
    DataLen = 0;
    if (FDirect) FDirect->StopFileSending(DestUIN);
    return;
  }
  const TOnSendFileData handler = OnSendFileData;
  handler(Sender, DestUIN, Data, DataLen, IsLastPacket);
}

void TICQClient::OnSendFileFinishProc(void* Sender, std::uint32_t DestUIN,
                                      const TSendFileRec& SendFileRec, bool Aborted) {
  if (!OnSendFileFinish) return;
  const TOnSendFileFinish handler = OnSendFileFinish;
  handler(Sender, DestUIN, SendFileRec, Aborted);
}

}  // namespace icq
