// Cost of serving the embedded assets: every request decompresses its file (nothing cached).
#include <benchmark/benchmark.h>

#include <string>

#include "core/assets.hpp"

namespace {

// Times resolve_asset for the root document, for the script with the largest compressed data and
// for a deep path meant to miss. The script is chosen before the timed loop starts, so the search
// is not measured.
std::string largest_script() {
  std::string key;
  size_t size = 0;
  for (const auto& e : listorik::embedded_assets())
    if (e.key.ends_with(".js") && e.compressed.size() > size) {
      size = e.compressed.size();
      key = std::string(e.key);
    }
  return key;
}

void BM_ResolveDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(listorik::resolve_asset(listorik::embedded_assets(), "/"));
}
BENCHMARK(BM_ResolveDocument);

void BM_ResolveScriptModule(benchmark::State& state) {
  const std::string key = largest_script();
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = listorik::resolve_asset(listorik::embedded_assets(), key);
    bytes = r ? r->bytes.size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(key + " (" + std::to_string(bytes) + " bytes)");
  // The size comes from the last pass, so the total relies on each pass returning the same number
  // of bytes; a failed lookup counts as 0.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ResolveScriptModule)->Unit(benchmark::kMicrosecond);

void BM_ResolveMissingPathFallsBackToDocument(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(listorik::resolve_asset(listorik::embedded_assets(), "/a/deep/missing/path.js"));
}
BENCHMARK(BM_ResolveMissingPathFallsBackToDocument);

}  // namespace

BENCHMARK_MAIN();
