// SPDX-License-Identifier: MIT
// `glumquill --print` end to end: start the program, write the poem, wait for it to end.
// Compare with BM_PoemRun in generator_bench, which makes the same poem into a list, and with
// the floor in BM_PrintAgainstFloor.
#include "system_support.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// What the kernel counted for one process: its CPU time and its peak resident set.
struct Usage {
    bool ended_well = false;
    double cpu_ms = 0;
    double peak_mib = 0;
};

Usage run_counted(const std::vector<std::string>& args, int out_fd) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out_fd, STDOUT_FILENO);
    const pid_t pid = testing_support::spawn(args, &files, environ);
    posix_spawn_file_actions_destroy(&files);
    Usage usage;
    int status = 0;
    rusage counted{};
    if (pid <= 0 || ::wait4(pid, &status, 0, &counted) != pid)
        return usage;
    usage.ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    usage.cpu_ms = ms(counted.ru_utime) + ms(counted.ru_stime);
    usage.peak_mib = static_cast<double>(counted.ru_maxrss) / 1024; // ru_maxrss is in KiB
    return usage;
}

// --print against its floor, a program that makes the same poem with the same generator into one
// buffer, each line followed by CR LF, and writes it once (print_floor.cpp). The goals at a
// million verses: the CPU time within 1.3 times the floor's, the peak at most 25 MiB.
void BM_PrintAgainstFloor(benchmark::State& state) {
    const std::string verses = std::to_string(state.range(0));
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Usage print_total, floor_total;
    for (auto _ : state) {
        const Usage print = run_counted(
            {GLUMQUILL_PROGRAM, "--print", "--time", "12:00:00", "--verses", verses}, null);
        const Usage floor = run_counted({PRINT_FLOOR, verses}, null);
        if (!print.ended_well || !floor.ended_well) {
            state.SkipWithError("a program failed");
            break;
        }
        print_total.cpu_ms += print.cpu_ms;
        floor_total.cpu_ms += floor.cpu_ms;
        print_total.peak_mib = std::max(print_total.peak_mib, print.peak_mib);
        floor_total.peak_mib = std::max(floor_total.peak_mib, floor.peak_mib);
    }
    ::close(null);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["print_cpu_ms"] = print_total.cpu_ms / runs;
    state.counters["floor_cpu_ms"] = floor_total.cpu_ms / runs;
    state.counters["cpu_vs_floor"] = print_total.cpu_ms / floor_total.cpu_ms;
    state.counters["print_peak_MiB"] = print_total.peak_mib;
    state.counters["floor_peak_MiB"] = floor_total.peak_mib;
}
BENCHMARK(BM_PrintAgainstFloor)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
