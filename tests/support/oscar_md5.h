#pragma once
// The MD5 message digest (RFC 1321) of the test OSCAR service, kept apart from the client's own.

#include <string>
#include <string_view>

namespace pelnor::testing::oscar {

// The 16 raw digest bytes.
std::string Md5(std::string_view bytes);

}  // namespace pelnor::testing::oscar
