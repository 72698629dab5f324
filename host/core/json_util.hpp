// Strict JSON parsing for messages from documents: duplicate keys anywhere are an error
// rather than "last one wins".
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.hpp"

namespace listorik {

Result<nlohmann::ordered_json> parse_json_strict(std::string_view text);

// "<OS message> (os error N)" for an errno value.
std::string os_error_text(int error_number);

}  // namespace listorik
