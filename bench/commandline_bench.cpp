// SPDX-License-Identifier: MIT
// `glumquill --print` end to end: start the program, write the poem, wait for it to end.
// Compare with BM_PoemRun in generator_bench, which makes the same poem into a list.
#include "system_support.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts the program with its standard output on `out_fd`; returns its process id.
pid_t start_print(int verses, int out_fd) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out_fd, STDOUT_FILENO);
    const pid_t pid = testing_support::spawn(
        {GLUMQUILL_PROGRAM, "--print", "--time", "12:00:00", "--verses", std::to_string(verses)},
        &files, environ);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

bool ended_well(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BM_PrintToDevNull(benchmark::State& state) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state)
        if (!ended_well(start_print(static_cast<int>(state.range(0)), null)))
            state.SkipWithError("the program failed");
    ::close(null);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.range(0) + 6),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PrintToDevNull)
    ->Arg(1'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// As in a shell pipeline: the reader drains a pipe while the program writes into it.
void BM_PrintToPipe(benchmark::State& state) {
    std::vector<char> buffer(1 << 16);
    std::size_t bytes = 0;
    for (auto _ : state) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t pid = start_print(static_cast<int>(state.range(0)), ends[1]);
        ::close(ends[1]);
        bytes = 0;
        for (ssize_t n; (n = ::read(ends[0], buffer.data(), buffer.size())) > 0;)
            bytes += static_cast<std::size_t>(n);
        ::close(ends[0]);
        if (!ended_well(pid))
            state.SkipWithError("the program failed");
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PrintToPipe)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
