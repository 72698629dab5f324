// Strict JSON parsing for messages from documents: duplicate keys anywhere are an error
// rather than "last one wins", and size and nesting are bounded before anything is built.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.hpp"

namespace listorik {

// A message from a document is never larger than this (bytes of JSON text). Nothing the
// program sends comes near it; a note body of 1 MB, escaped, still fits.
inline constexpr std::size_t kMaxMessageBytes = 8 * 1024 * 1024;
// Nor nested deeper than this (arrays and objects, the outermost counting as 1). Every value
// that passes can be copied, dumped and destroyed without deep recursion.
inline constexpr int kMaxJsonDepth = 64;

// The nesting depth of the JSON text's containers, counted without parsing (strings and their
// escapes are skipped); stops counting, and answers `limit + 1`, as soon as `limit` is passed.
int json_nesting_depth(std::string_view text, int limit);

// A message of `bytes` bytes is refused when it is over kMaxMessageBytes. A reader that takes
// a message in pieces asks this as it goes, so it never holds more than the limit.
Status check_message_size(std::size_t bytes);

// Parses a document's message: over kMaxMessageBytes or kMaxJsonDepth, or holding a duplicate
// key at any level, it is refused before a value is built.
Result<nlohmann::ordered_json> parse_json_strict(std::string_view text);

// "<OS message> (os error N)" for an errno value.
std::string os_error_text(int error_number);

}  // namespace listorik
