// Operations and handlers of the session features that later work builds
// (presence, directory, extension service). They are here so that the login and
// the dispatch can call them; for now they do nothing and answer "not done".
#include "icq/client/detail/client_impl.h"

namespace icq {

void TICQClient::SetMyStatus(std::uint32_t) {}
void TICQClient::SetXStatus(std::uint8_t XStatus) {
  FXStatus = XStatus;
}
void TICQClient::SetNewXStatus(T_NewXStatus, const std::string&) {}
void TICQClient::SetNewXStatusByICQMoodNum(std::uint8_t, const std::string&) {}
void TICQClient::UpdateCapabilities() {}
void TICQClient::UpdateInfoAndStatusTimes() {}
void TICQClient::MaskIntoQIP(std::uint32_t) {}

void TICQClient::RegisterNewUIN(const std::string&) {}
void TICQClient::RequestInfo(std::uint32_t) {}
void TICQClient::RequestInfoShort(std::uint32_t) {}
void TICQClient::SearchByMail(const std::string&) {}
void TICQClient::SearchByUIN(std::uint32_t) {}
void TICQClient::SearchByName(const std::string&, const std::string&, const std::string&,
                              const std::string&) {}
void TICQClient::SearchRandom(std::uint16_t) {}
void TICQClient::SetSelfInfoAbout(const std::string&) {}
void TICQClient::ChangePassword(const std::string&) {}
void TICQClient::ChangePasswordPtr(const void*, std::uint16_t) {}
void TICQClient::UnregisterUIN(const std::string&) {}
void TICQClient::SetAuthorization(bool, bool) {}

void TICQClient::RequestExtService() {}
void TICQClient::RequestAvatar(const std::string&, std::uint16_t, std::uint8_t,
                               const std::string&) {}
std::uint16_t TICQClient::UploadAvatar(const std::string&) {
  return 0;
}
bool TICQClient::DeleteAvatar(std::uint16_t) {
  return true;
}
void TICQClient::SendSMS(const std::string&, const std::string&) {}

void TICQClient::HSnac0105(const TFlapHdr&, const TSnacHdr&, TRawPkt&) {}
void TICQClient::HSnac0121(const TFlapHdr&, const TSnacHdr&, TRawPkt&) {}
void TICQClient::HSnac1705(const TFlapHdr&, const TSnacHdr&, TRawPkt&) {}
void TICQClient::HSnac1007(const TFlapHdr&, const TSnacHdr&, TRawPkt&) {}

}  // namespace icq
