// SPDX-License-Identifier: MIT
// Saving a short poem into a folder of many files costs what it costs into an empty one: the
// sweep for what killed saves left, which lists the folder, comes after the save.
#include "file_calls.h"
#include "platform/runtime/strays.h"
#include "platform/runtime/textfile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path folder_path(std::int64_t files) {
    return fs::temp_directory_path() /
           ("glumquill-saving-bench-" + std::to_string(::getpid()) + "-" + std::to_string(files));
}

// A folder of `files` empty files, made once for each size.
fs::path folder_of(std::int64_t files) {
    const fs::path dir = folder_path(files);
    if (fs::exists(dir))
        return dir;
    fs::create_directories(dir);
    for (std::int64_t i = 0; i < files; ++i) {
        const std::string name = (dir / ("other-" + std::to_string(i) + ".txt")).string();
        ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    return dir;
}

TStringList twenty_lines() {
    TStringList lines;
    for (int i = 0; i < 20; ++i)
        lines.Add("verse " + std::to_string(i) + ": the raven weeps upon the frozen grave");
    return lines;
}

// A save over a poem already there, as the window makes it, with hidden names (as on a file
// system without unnamed files, where strays can be): range(0) other files in the folder.
void BM_Save(benchmark::State& state) {
    testing_support::no_unnamed_files = true;
    const fs::path dir = folder_of(state.range(0));
    const std::string name = (dir / "poem.txt").string();
    const TStringList lines = twenty_lines();
    for (auto _ : state) {
        TextFile file;
        file.Rewrite(name, WrittenSize(lines));
        WriteLines(file, lines);
        file.Close();
    }
    testing_support::no_unnamed_files = false;
}
BENCHMARK(BM_Save)->Arg(0)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sweep that follows such a save, off the window's thread.
void BM_SweepStrays(benchmark::State& state) {
    const fs::path dir = folder_of(state.range(0));
    for (auto _ : state)
        SweepStrays(dir);
}
BENCHMARK(BM_SweepStrays)->Arg(0)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folders go once every run is over.
struct RemoveFolders {
    ~RemoveFolders() {
        for (std::int64_t files : {0, 200'000})
            fs::remove_all(folder_path(files));
    }
} remove_folders;

} // namespace
