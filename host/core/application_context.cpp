// Builds the application context: the panel window record, the embedded assets, the default
// icon and the package information.
#include "core/application_context.hpp"

#include <stdexcept>

#include "core/program.hpp"
#include "core/settings.hpp"

namespace listorik {

// Fills one ApplicationContext from fixed values and the given asset table; run_application has it
// run on its worker thread, and an exception thrown here ends up there as the error text of a
// failed start.
ApplicationContext build_application_context(AssetTable assets) {
  ApplicationContext ctx;
  ctx.panel_window = WindowConfig{
      .label = "main",
      .title = "Листорик",
      .url = "index.html",
      .width = 1100,
      .height = 720,
      .min_width = 720,
      .min_height = 460,
      .centered = true,
      .visible = false,
      .decorations = true,
      .resizable = true,
  };
  ctx.assets = assets;
  bool has_document = false;
  // The document must be present because resolve_asset falls back to it for a path that matches
  // nothing else. Checking once here stops the start.
  for (const auto& e : ctx.assets) has_document |= e.key == "/index.html";
  if (!has_document) throw std::runtime_error("the embedded assets hold no /index.html");
  ctx.default_icon = draw_default_icon();
  for (int size : kIconSizes) ctx.icons.emplace(size, draw_icon(size));
  ctx.package = PackageInfo{"Листорик", std::string(kProgramVersion)};
  ctx.app_id = std::string(kApplicationId);
  ctx.permissions = &application_permissions();
  return ctx;
}

}  // namespace listorik
