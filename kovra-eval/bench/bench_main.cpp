// The one entry point of the engine's benchmarks; each family's benchmarks sit in their own file.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
