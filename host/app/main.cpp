// Process entry of Листорик. The one argument read is "--version", answered without a display;
// every other command line starts the program as usual.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/assembly.hpp"
#include "core/program.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (listorik::asks_for_version(args)) {
    std::printf("%s\n", listorik::version_text().c_str());
    return 0;
  }
  return listorik::run_application();
}
