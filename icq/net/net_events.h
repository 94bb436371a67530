#pragma once
// Event handler types of the transport. An unassigned handler is skipped; every
// handler takes the sender first.

#include <cstdint>
#include <functional>
#include <string>

#include "icq/codec/errors.h"

namespace icq {

using TNotifyEvent = std::function<void(void* Sender)>;
using TOnError =
    std::function<void(void* Sender, TErrorType ErrorType, const std::string& ErrorMsg)>;
// Spelled as the socket layer has always spelled it.
using TOnRecveive =
    std::function<void(void* Sender, const std::uint8_t* Buffer, std::uint32_t BufLen)>;
using TOnSocketThreadException = std::function<void(void* Sender, const std::string& Text)>;
// Raw dump of a packet in or out: host and port of the peer, the bytes, direction.
using TOnPktParseAdv =
    std::function<void(void* Sender, const std::string& Host, std::uint16_t Port,
                       const std::uint8_t* Buffer, std::uint32_t BufLen, bool Incoming)>;
using TOnAdvPktParse = TOnPktParseAdv;
using TOnRecv =
    std::function<void(void* Sender, int Socket, const std::uint8_t* Buffer, std::uint32_t BufLen)>;

}  // namespace icq
