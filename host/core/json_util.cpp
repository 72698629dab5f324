// Strict JSON parsing and the one formatting of operating-system errors.
#include "core/json_util.hpp"

#include <system_error>
#include <unordered_set>
#include <vector>

namespace listorik {

Result<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
  std::vector<std::unordered_set<std::string>> keys;
  bool duplicate = false;
  auto callback = [&](int /*depth*/, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
    using E = nlohmann::ordered_json::parse_event_t;
    if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == E::key && !keys.empty()) {
      if (!keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  try {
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
