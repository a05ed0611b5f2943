// How close MARSEAL and pgp2gpg run to the machine's limits: each piece of their work against
// the plainest program that does the same amount of it, side by side in one run, as ratios,
// and against the programs a user would reach for instead.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/pairs.h"
#include "bench/parts.h"
#include "common/screen_image.h"
#include "screens/images.h"

namespace {

void BM_EncodeMenu(benchmark::State& state) {
  for (auto _ : state) {
    const std::string frame = encode_image(MENU_PAUSING_OFF, 25, 80);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_EncodeMenu)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  TempDir temp;
  scratch = &temp;
  // --only=filter, startup, decrypt, adapter, folders or memory: that part of the ratios alone.
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--only=", 0) != 0) continue;
    only = argv[i] + 7;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    --i;
  }
  const auto wanted = [&](const char* part) { return only.empty() || only == part; };
  benchmark::Initialize(&argc, argv);
  if (only.empty()) benchmark::RunSpecifiedBenchmarks();
  const int rounds = 21;

  std::printf(
      "\nRatios, each the median of pairs run in turn (%d unless said), lowest to "
      "highest pair in brackets:\n",
      rounds);
  if (wanted("filter")) filter_part(rounds);
  if (wanted("startup")) startup_part(rounds);
  if (wanted("decrypt")) decrypt_part();
  if (wanted("adapter")) adapter_part(rounds);
  if (wanted("folders")) folders_part(rounds);
  if (wanted("memory")) memory_part();
  benchmark::Shutdown();
  return 0;
}
