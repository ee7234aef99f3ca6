#pragma once

#include <string>
#include <string_view>

namespace nookery {

// The bytes as valid UTF-8: every sequence that is not UTF-8 becomes U+FFFD, the rest is kept as it is. Names the
// system hands out (network names, computer names, file names) are bytes; texts shown or stored are UTF-8.
std::string validUTF8(std::string_view bytes);

}  // namespace nookery
