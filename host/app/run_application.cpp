// Process start: the application context is built on a worker thread with an 8 MiB stack
// while the main thread waits, then the window shell runs the assembled application.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/assembly.hpp"
#include "core/application_context.hpp"
#include "platform/linux/entry.hpp"

namespace listorik {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<ApplicationContext> context;
  std::string error;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_application_context(embedded_assets());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "листорик: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

int run_application() {
  gtk::prepare_environment();
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, &build_context, &job) != 0)
    fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);

  // While the context is built, the shell starts what does not need it: the toolkit, the
  // single-instance check and WebKit's network process.
  const auto prepared = gtk::prepare();
  pthread_join(thread, nullptr);
  if (prepared.is_remote) return 0;  // another instance runs and has been asked to show itself
  if (!job.context) fatal("building the application context failed: " + job.error);

  Assembly assembly{&setup_application, &handle_close_request};
  auto status = gtk::run(std::move(*job.context), std::move(assembly));
  if (!status) fatal("running the application failed: " + status.error());
  return *status;
}

}  // namespace listorik
