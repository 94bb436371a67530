/*
 * Builds the file-transfer packet bodies of a direct connection by hand, with Le for integers and
 * Lnts for texts. RawSenderUpToData chains them with PeerFrame and WirePeer reads into a fixed
 * handshake.
 */
#include "support/peer_file_wire.h"

#include "support/oscar_bytes.h"

namespace pelnor::testing {

using oscar::Lnts;

std::string FileInitBody(std::uint32_t count, std::uint32_t total, const std::string& nick) {
  // Command byte 0, then a zero 32-bit field before the count.
  return std::string(1, '\x00') + Le(0, 4) + Le(count, 4) + Le(total, 4) + Le(100, 4) +
         Lnts(nick);
}

std::string FileInitAckBody() {
  return "\x01" + Le(100, 4) + Lnts("");
}

std::string FileStartBody(const std::string& name, std::uint32_t size) {
  // Command 2 is followed by one zero byte.
  return std::string("\x02\x00", 2) + Lnts(name) + Lnts("") + Le(size, 4) + Le(0x3D60ACDF, 4) +
         Le(100, 4);
}

std::string FileInit2Body(std::uint32_t first, std::uint32_t second) {
  return "\x03" + Le(first, 4) + Le(second, 4) + Le(0, 4) + Le(100, 4);
}

std::string DataBody(std::size_t count, char fill) {
  return "\x06" + std::string(count, fill);
}

std::optional<std::string> RawSenderUpToData(WirePeer& raw, const PeerInitFields& init,
                                             const std::string& name, std::uint32_t size) {
  // Each read only has to succeed. The frames it reads are dropped and only the last one is
  // returned.
  if (!raw.Write(PeerFrame(PeerInitBody(init))) || !raw.ReadFrame() || !raw.ReadFrame() ||
      !raw.Write(PeerFrame(FileInitBody(1, size))) || !raw.ReadFrame() ||
      !raw.Write(PeerFrame(FileStartBody(name, size)))) {
    return std::nullopt;
  }
  return raw.ReadFrame();
}

}  // namespace pelnor::testing
