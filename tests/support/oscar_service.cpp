// The test OSCAR service's side of the extension service: the redirect to it and the request
// for an avatar picture after the client stored its avatar item.
#include "support/oscar_bytes.h"
#include "support/oscar_server.h"

namespace pelnor::testing {
using namespace oscar;

namespace {

constexpr std::uint16_t kAvatarFamily = 0x0010;
constexpr std::uint16_t kAvatarItem = 20;

// The version block that flag 0x8000 announces.
std::string VersionBlock() {
  return U16(6) + Tlv(1, U16(2));
}

}  // namespace

void OscarServer::SetServiceRedirect(ServiceRedirect redirect) {
  std::lock_guard lock(mutex_);
  redirect_ = std::move(redirect);
}

std::optional<std::string> OscarServer::RedirectBody(std::uint32_t uin, const std::string& body) {
  Reader r(body);
  const std::uint16_t family = r.U16();
  ServiceRedirect redirect;
  {
    std::lock_guard lock(mutex_);
    redirect = redirect_;
  }
  if (!r.Ok() || family != kAvatarFamily || !redirect) return std::nullopt;
  const auto target = redirect(uin);
  if (!target) return std::nullopt;
  Note("bos " + std::to_string(uin) + ": redirected to " + target->first);
  return VersionBlock() + Tlv(0x0D, U16(kAvatarFamily)) + Tlv(5, target->first) +
         Tlv(6, target->second);
}

std::optional<std::string> OscarServer::AvatarUploadRequest(const SsiItem& item) {
  if (item.type != kAvatarItem) return std::nullopt;
  const auto tlvs = ParseTlvs(item.data);
  const auto hash = tlvs ? FindTlv(*tlvs, 0xD5) : std::nullopt;
  // 01, the hash length 16, the MD5 of the picture.
  if (!hash || hash->size() != 18) return std::nullopt;
  return VersionBlock() + U16(1) + U8(0x41) + hash->substr(1);
}

}  // namespace pelnor::testing
