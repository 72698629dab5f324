// In-memory stand-ins for the window shell, for tests of the platform-free host logic.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "core/application_context.hpp"
#include "platform/linux/posix_files.hpp"
#include "shell/shell.hpp"

namespace listorik::testing {

// A fresh directory under the system's temporary folder, removed at the end of the test.
class TempDir {
 public:
  // The process id keeps test programs running side by side apart, and the counter keeps
  // directories within one process apart: the third one in process 4242 is listorik-test-4242-2.
  // Process ids get reused, so a directory left by a run that died is removed before the new one
  // is created.
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("listorik-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // The error_code overloads keep a failed cleanup from throwing out of a destructor. Owner
  // permissions come back first, because a test may have made the directory read-only and its
  // entries could not be deleted then. This restores the top directory alone, not folders inside
  // it.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The public fields are the inputs: a test assigns them and the overrides hand them back.
// Autostart keeps no state, so it still reads as disabled after enable_autostart() succeeds.
class FakeServices : public shell::Services {
 public:
  // Unset by default, which stands for a system without a configuration folder. Tests that store
  // settings point it at a TempDir, so that real_files works inside that directory.
  std::optional<std::filesystem::path> config_dir;
  // The default is a success holding an empty path, not a failure; assign an error to test the
  // failing case.
  Result<std::string> wallpaper = std::string();

  // The real file operations: the settings rules are tested against a real folder.
  posix::PosixFiles real_files;

  std::optional<std::filesystem::path> user_config_dir() override { return config_dir; }
  shell::Files& files() override { return real_files; }
  Result<std::string> wallpaper_path() override { return wallpaper; }
  // The three bytes are a marker to compare, not a decodable picture. Reset the optional to act
  // out a missing image.
  std::optional<shell::EncodedImage> glass = shell::EncodedImage{"image/jpeg", {'j', 'p', 'g'}};
  // Counts requests, including those answered with no image, so a test can tell a repeated request
  // from a reused result.
  int glass_calls = 0;
  std::optional<shell::EncodedImage> glass_image(const std::string&) override {
    ++glass_calls;
    return glass;
  }
  Status enable_autostart() override { return success(); }
  Status disable_autostart() override { return success(); }
  Result<bool> autostart_enabled() override { return false; }
};

// Setters report success but leave the readable state alone: after set_size(), inner_size() and
// frame still give their old values. Assign scale or frame directly to change what the code under
// test reads, or to make that read fail.
class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label_;
  Result<double> scale = 1.0;
  Result<shell::Rect> frame = shell::Rect{0, 0, 320, 380};
  // Holds the region from the latest set_shape() call. It stays unset until the first call, which
  // tells "never shaped" from "shaped with an empty region".
  std::optional<shell::Region> shape;
  int shape_calls = 0;

  const std::string& label() const override { return label_; }
  bool alive() const override { return true; }
  Result<bool> is_visible() override { return true; }
  Result<bool> is_minimized() override { return false; }
  Status show() override { return success(); }
  Status hide() override { return success(); }
  Status unminimize() override { return success(); }
  Status minimize() override { return success(); }
  Status set_focus() override { return success(); }
  Status close() override { return success(); }
  Result<double> scale_factor() override { return scale; }
  Result<shell::Position> outer_position() override { return shell::Position{}; }
  Result<shell::Size> inner_size() override { return shell::Size{}; }
  Result<shell::Rect> frame_rect() override { return frame; }
  Status set_size(double, double) override { return success(); }
  Status set_position(double, double) override { return success(); }
  Status set_always_on_top(bool) override { return success(); }
  Status start_dragging() override { return success(); }
  Result<std::string> theme() override { return std::string("light"); }
  // A success with an empty optional inside: the query worked and there is no monitor, which is a
  // different case from an error.
  Result<std::optional<shell::MonitorInfo>> current_monitor() override {
    return std::optional<shell::MonitorInfo>{};
  }
  Status set_shape(const shell::Region& region) override {
    shape = region;
    ++shape_calls;
    return success();
  }
  std::string document_origin() override { return "app://localhost"; }
};

// An application without windows: find_window() gives null for any label, and create_window()
// succeeds without adding one. Events go nowhere, since listen() drops its handler and emit()
// calls nothing. Set up services_ before running a command against it.
class FakeApplication : public shell::Application {
 public:
  FakeServices services_;
  ApplicationContext context_;

  const ApplicationContext& context() const override { return context_; }
  shell::Services& services() override { return services_; }
  std::shared_ptr<shell::Window> find_window(std::string_view) override { return nullptr; }
  std::vector<std::string> window_labels() override { return {}; }
  Status create_window(const shell::WindowOptions&) override { return success(); }
  Status emit(std::string_view, const shell::json&) override { return success(); }
  Status emit_to(std::string_view, std::string_view, const shell::json&) override { return success(); }
  shell::ListenerId listen(std::string, std::function<void(const shell::json&)>) override { return 0; }
  void unlisten(shell::ListenerId) override {}
  void request_exit(int) override {}
  void set_activate_remote_handler(std::function<void()>) override {}
};

}  // namespace listorik::testing
