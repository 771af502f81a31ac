// SPDX-License-Identifier: MIT
// The real program, started: `glumquill --print` end to end (start the program, write the poem,
// wait for it to end), and the window's start to its first frame. Compare with BM_PoemRun in
// generator_bench, which makes the same poem into a list, and with the floor and fortune in
// BM_PrintAgainstFloor.
#include "system_support.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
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

double milliseconds(timeval t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// What the kernel counted for one process: its CPU time and its peak resident set; or for
// several, their total CPU time and highest peak.
struct Usage {
    bool ended_well = false;
    double cpu_ms = 0;
    double peak_mib = 0;

    void add(const Usage& run) {
        cpu_ms += run.cpu_ms;
        peak_mib = std::max(peak_mib, run.peak_mib);
    }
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
    usage.cpu_ms = milliseconds(counted.ru_utime) + milliseconds(counted.ru_stime);
    usage.peak_mib = static_cast<double>(counted.ru_maxrss) / 1024; // ru_maxrss is in KiB
    return usage;
}

// --print against its floor, a program that makes the same poem with the same generator into one
// buffer, each line followed by CR LF, and writes it once (print_floor.cpp), and, for a short
// poem, against fortune (fortune-mod), which people start from their shell's start-up for a line
// at login. Each iteration runs each program once, so that a busy machine weighs on them alike.
// The goals: 3 verses within 1.5 times the floor's CPU time and below fortune's; a million
// verses within 1.3 times the floor's, with a peak of at most 25 MiB. The label says whether
// they hold.
void BM_PrintAgainstFloor(benchmark::State& state) {
    const std::int64_t verses = state.range(0);
    const bool short_poem = verses <= 3;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Usage print_total, floor_total, fortune_total;
    for (auto _ : state) {
        const Usage print = run_counted({GLUMQUILL_PROGRAM, "--print", "--time", "12:00:00",
                                         "--verses", std::to_string(verses)},
                                        null);
        const Usage floor = run_counted({PRINT_FLOOR, std::to_string(verses)}, null);
        if (!print.ended_well || !floor.ended_well) {
            state.SkipWithError("a program failed");
            break;
        }
        print_total.add(print);
        floor_total.add(floor);
#ifdef FORTUNE
        if (short_poem)
            fortune_total.add(run_counted({FORTUNE}, null));
#endif
    }
    ::close(null);
    const auto runs = static_cast<double>(state.iterations());
    const double vs_floor = print_total.cpu_ms / floor_total.cpu_ms;
    state.counters["print_cpu_ms"] = print_total.cpu_ms / runs;
    state.counters["floor_cpu_ms"] = floor_total.cpu_ms / runs;
    state.counters["cpu_vs_floor"] = vs_floor;
    state.counters["print_peak_MiB"] = print_total.peak_mib;
    state.counters["floor_peak_MiB"] = floor_total.peak_mib;
    std::string over;
    if (short_poem) {
        if (vs_floor > 1.5)
            over += " cpu_vs_floor>1.5";
        if (fortune_total.cpu_ms > 0) {
            state.counters["fortune_cpu_ms"] = fortune_total.cpu_ms / runs;
            state.counters["cpu_vs_fortune"] = print_total.cpu_ms / fortune_total.cpu_ms;
            if (print_total.cpu_ms >= fortune_total.cpu_ms)
                over += " cpu_vs_fortune>=1";
        }
    } else {
        if (vs_floor > 1.3)
            over += " cpu_vs_floor>1.3";
        if (print_total.peak_mib > 25)
            over += " peak>25MiB";
    }
    state.SetLabel(over.empty() ? "goals hold" : "over:" + over);
}
BENCHMARK(BM_PrintAgainstFloor)
    ->Arg(3)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The window's start, from the program's start to its first frame on an X server (DISPLAY;
// run it under tests/desktop/on_xvfb.sh), which first_frame_probe, preloaded, reports; then the
// program is ended. cpu_ms is the CPU time it took, from wait4. The goal: at most 1.05 times the
// figures of the program that linked the toolkit itself.
void BM_WindowToFirstFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X server: DISPLAY is not set");
        return;
    }
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    variables.insert(variables.end(), {"QT_QPA_PLATFORM=xcb", "LD_PRELOAD=" FIRST_FRAME_PROBE,
                                       "GLUMQUILL_FIRST_FRAME_FD=3"});
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);

    double cpu_ms = 0;
    for (auto _ : state) {
        int frame[2];
        if (::pipe2(frame, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, frame[1], 3);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = testing_support::spawn({GLUMQUILL_PROGRAM}, &files, env.data());
        posix_spawn_file_actions_destroy(&files);
        ::close(frame[1]);
        char byte;
        const bool drawn = pid > 0 && ::read(frame[0], &byte, 1) == 1;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(frame[0]);
        if (pid > 0)
            ::kill(pid, SIGKILL);
        int status = 0;
        rusage counted{};
        if (pid <= 0 || ::wait4(pid, &status, 0, &counted) != pid || !drawn) {
            state.SkipWithError("the program drew no frame");
            break;
        }
        cpu_ms += milliseconds(counted.ru_utime) + milliseconds(counted.ru_stime);
    }
    state.counters["cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WindowToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
