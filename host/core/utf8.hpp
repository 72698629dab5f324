// UTF-8 checks shared by the asset resolver and the settings reader.
#pragma once

#include <string>
#include <string_view>

namespace listorik {

bool is_valid_utf8(std::string_view bytes);
// Replaces every maximal invalid subsequence with U+FFFD, as lossy decoders do.
std::string utf8_lossy(std::string_view bytes);

}  // namespace listorik
