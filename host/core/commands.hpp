// The host command table: the five named operations documents invoke, with their argument
// keys. Commands run on the main thread and answer a value or an error text.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace listorik {

struct CommandCall {
  shell::Application& app;
  std::shared_ptr<shell::Window> caller;  // the window whose document asked; may be gone
  const shell::json& args;
};

using CommandHandler = Result<shell::json> (*)(CommandCall& call);

struct CommandSpec {
  std::string_view name;
  std::span<const std::string_view> argument_keys;
  CommandHandler handler;
};

std::span<const CommandSpec> command_table();

// Looks the name up (exact, case-sensitive) and runs it. Never throws.
Result<shell::json> run_command(shell::Application& app, std::shared_ptr<shell::Window> caller,
                                std::string_view name, const shell::json& args);

}  // namespace listorik
