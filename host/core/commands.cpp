// The command table and the handlers of "get_settings", "set_settings", "desktop_wallpaper",
// "apply_window_effect" and "round_window_corners".
#include "core/commands.hpp"

#include <array>
#include <exception>
#include <string>

#include "core/corners.hpp"
#include "core/settings.hpp"
#include "core/wallpaper.hpp"

namespace listorik {
namespace {

using shell::json;

// Runs the commands that documents invoke by name. run_command finds the entry in kCommands and
// passes its handler a CommandCall with the application, the calling window and the arguments; the
// handler answers a JSON value, null when there is nothing to report, or an error text. The
// handlers keep no state of their own: settings are read from and written to the file on each
// call.
Result<json> get_settings(CommandCall& call) {
  return settings_answer(read_settings_file(call.app.services()));
}

Result<json> set_settings(CommandCall& call) {
  auto bad_argument = [](const std::string& reason) {
    return fail("недопустимый аргумент `settings` команды set_settings: " + reason);
  };
  if (!call.args.is_object() || !call.args.contains("settings"))
    return bad_argument("отсутствует обязательный ключ settings");
  auto settings = settings_from_json(call.args.at("settings"));
  if (!settings) return bad_argument(settings.error());
  // Writing starts only once the whole value has been accepted, so a rejected argument leaves the
  // settings file alone.
  auto written = write_settings_file(call.app.services(), *settings);
  if (!written) return fail(written.error());
  return json(nullptr);
}

Result<json> desktop_wallpaper_command(CommandCall& call) {
  auto url = desktop_wallpaper(call.app.services());
  if (!url) return fail(url.error());
  return json(std::move(*url));
}

Result<json> round_window_corners(CommandCall& call) {
  if (!call.caller || !call.caller->alive()) return fail("окно не найдено");
  auto scale = call.caller->scale_factor();
  // An unknown scale counts as 1.0 and gives a diameter of 9; a scale of 1.5 gives 13.5, rounded
  // to 14.
  const int d = scale ? corner_diameter(*scale) : corner_diameter(1.0);
  auto rect = call.caller->frame_rect();
  if (!rect) return fail("GetWindowRect не сработал");
  // A window without an area has nothing to cut, so this is a success and not an error.
  if (rect->width <= 0 || rect->height <= 0) return json(nullptr);
  // The right and bottom edges are exclusive: a 300 × 200 frame gets a 301 × 201 region, covering
  // columns 0 to 300.
  auto region = round_rect_region(rect->width + 1, rect->height + 1, d);
  if (!region) return fail("CreateRoundRectRgn не сработал");
  // As with the system call it stands for, the result of applying the shape is not checked.
  (void)call.caller->set_shape(*region);
  return json(nullptr);
}

// The system backdrop material has no counterpart on this desktop: the request is accepted
// and has no visible effect.
Result<json> apply_window_effect(CommandCall&) { return json(nullptr); }

constexpr std::array<std::string_view, 0> kNoArguments{};
constexpr std::array<std::string_view, 1> kSettingsArgument{"settings"};

// The argument keys are published through command_table(); run_command does not compare them with
// the arguments, so a handler has to check its own.
const std::array<CommandSpec, 5> kCommands{{
    {"get_settings", kNoArguments, &get_settings},
    {"set_settings", kSettingsArgument, &set_settings},
    {"desktop_wallpaper", kNoArguments, &desktop_wallpaper_command},
    {"apply_window_effect", kNoArguments, &apply_window_effect},
    {"round_window_corners", kNoArguments, &round_window_corners},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

Result<json> run_command(shell::Application& app, std::shared_ptr<shell::Window> caller, std::string_view name,
                         const json& args) {
  for (const auto& spec : kCommands) {
    if (spec.name != name) continue;
    // The call holds references to `app` and `args`, so a handler must not keep it after
    // returning. Moving `caller` inside the loop is fine because this iteration always returns.
    CommandCall call{app, std::move(caller), args};
    try {
      return spec.handler(call);
    } catch (const std::exception& e) {
      return fail(std::string("команда ") + std::string(name) + " завершилась ошибкой: " + e.what());
    }
  }
  return fail("команда «" + std::string(name) + "» не существует");
}

}  // namespace listorik
