#pragma once
// The file packets of a direct connection, written byte by byte from their
// layouts (little-endian integers, texts with a 2-byte length that counts their
// terminating zero), and a raw sender's side of a transfer up to its data.
// Independent of the codec's peer builders.

#include <cstdint>
#include <optional>
#include <string>

#include "support/peer_wire.h"

namespace pelnor::testing {

// Command 0: file count, total size, speed 100, the sender's nick.
std::string FileInitBody(std::uint32_t count, std::uint32_t total,
                         const std::string& nick = "raw");
// Command 1: speed 100, an empty nick.
std::string FileInitAckBody();
// Command 2: the file's name, an empty second text, its size.
std::string FileStartBody(const std::string& name, std::uint32_t size);
// Command 3, then four 32-bit fields; published layouts put the resume position
// in the first, this client's peers in the second.
std::string FileInit2Body(std::uint32_t first = 0, std::uint32_t second = 0);
// Command 6 and `count` bytes of file data.
std::string DataBody(std::size_t count, char fill = 'd');

// The raw sender's side on a connection to the receiver's port: its init,
// the receiver's ack and init read, a one-file announcement of `size` bytes
// named `name`, the ack read, the file start; answers the receiver's next
// frame (its owner's file init 2), nullopt when a step failed. Blocking: run it
// off the main thread.
std::optional<std::string> RawSenderUpToData(WirePeer& raw, const PeerInitFields& init,
                                             const std::string& name, std::uint32_t size);

}  // namespace pelnor::testing
