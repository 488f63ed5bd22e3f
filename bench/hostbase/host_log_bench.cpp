// One host log line per iteration, as the module writes its cipher line on
// every connection, into a temporary host directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "hostbase_sample.h"

namespace {

std::string& Directory() {
    static std::string directory = [] {
        char name[] = "/tmp/host-log-bench-XXXXXX";
        return std::string(mkdtemp(name));
    }();
    return directory;
}

void WriteLogLine(benchmark::State& state) {
    if (state.thread_index() == 0) HostbaseSetDirectory(Directory().c_str());
    const char* line = "SSL:  Cipher is TLSv1.3 TLS_AES_256_GCM_SHA384";
    for (auto _ : state) WriteLog(-1, line);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(WriteLogLine)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string log = Directory() + "/" + kHostLogFile;
    unlink(log.c_str());
    rmdir(Directory().c_str());
    return 0;
}
