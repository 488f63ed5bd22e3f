// Median wall time of one whole generation into a temporary store. Key
// generation dominates and varies with the primes found, hence repetitions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "generate.h"
#include "hostbase_sample.h"

namespace {

namespace fs = std::filesystem;

void GenerateIntoTemporaryStore(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("certgen-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string module_dir = dir.string() + "/";
    HostbaseSetDirectory(module_dir.c_str());
    for (auto _ : state) {
        int result = GenerateServerCertificateIn(module_dir.c_str(), "DE", "Bavaria", "Munich",
                                                 "Example Mail", "IT", "mail.example.com",
                                                 "postmaster@example.com", "secret");
        if (result != 1) state.SkipWithError("generation failed");
    }
    HostbaseSetDirectory(nullptr);
    fs::remove_all(dir);
}

BENCHMARK(GenerateIntoTemporaryStore)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);  // mean, median, stddev over the repetitions

}  // namespace

BENCHMARK_MAIN();
