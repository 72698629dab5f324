// Strict, bounded JSON parsing and the one formatting of operating-system errors.
#include "core/json_util.hpp"

#include <system_error>
#include <unordered_set>
#include <vector>

namespace listorik {

// One pass over the bytes, with two flags that keep brackets inside strings from counting:
// `{"a":["]"]}` gives 2. The text need not be valid JSON; mismatched brackets are left for the
// parser to report.
int json_nesting_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        if (deepest > limit) return limit + 1;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not push the count below zero, or later opening ones would
        // be undercounted.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

Status check_message_size(std::size_t bytes) {
  if (bytes > kMaxMessageBytes)
    return fail("сообщение больше " + std::to_string(kMaxMessageBytes / (1024 * 1024)) + " МиБ");
  return success();
}

Result<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
  if (auto size = check_message_size(text.size()); !size) return fail(size.error());
  // Checked on the text, before the parser builds anything: a value nested deeper than the
  // limit would later be copied or dumped by recursion, and enough levels exhaust the stack.
  if (json_nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth)
    return fail("вложенность JSON глубже " + std::to_string(kMaxJsonDepth) + " уровней");
  // One set per open object, pushed at its start and popped at its end, so a key may recur in
  // nested or sibling objects but not within one.
  std::vector<std::unordered_set<std::string>> keys;
  bool duplicate = false;
  auto callback = [&](int /*depth*/, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
    using E = nlohmann::ordered_json::parse_event_t;
    if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == E::key && !keys.empty()) {
      // Only a flag is set here: a false return would make the parser drop the value instead of
      // failing, so the refusal waits until parsing ends.
      if (!keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  try {
    // The last two arguments make syntax errors throw, which the catch turns into a failed Result,
    // and refuse comments.
    auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), callback, true, false);
    if (duplicate) return fail("повторяющийся ключ в JSON");
    return value;
  } catch (const nlohmann::ordered_json::exception& e) {
    return fail(e.what());
  }
}

std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace listorik
