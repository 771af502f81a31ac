// SPDX-License-Identifier: MIT
#include "controls.h"
#include "generator/poemrun.h"
#include "generator_support.h"
#include "platform/widgets/slices.h"
#include "platform/widgets/startup.h"
#include "system_support.h"
#include "window/glumquillunit.h"
#include "window/saving.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace testing_support;

TForm1& window() {
    static glumquill::GeneratorState generator = state_at(noon);
    static TForm1 form(generator);
    // Shown, as a user sees it: the text area lays out what it shows.
    form.show();
    return form;
}

// Lets the event loop run until the window's long work is over.
void finish_work() {
    while (SliceRun::Busy(window()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void report_lines(benchmark::State& state) {
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.range(0) + 6),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The process's peak resident memory; run one benchmark a process to compare them.
void report_peak(benchmark::State& state) {
    if (const long kib = status_kib("VmHWM"); kib >= 0)
        state.counters["peak_MiB"] = static_cast<double>(kib) / 1024;
}

QString poem_text(std::int64_t verses) {
    glumquill::GeneratorState g = state_at(noon);
    TStringList lines;
    glumquill::poem_run(g, glumquill::random_author, std::to_string(verses), lines);
    std::string text;
    for (const std::string& line : lines.Lines())
        text.append(line).append(1, '\n');
    return QString::fromStdString(text);
}

// The longest time the event loop waits for a turn while it lives, in milliseconds.
class LongestWait {
public:
    LongestWait() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(0);
    }
    double Milliseconds() const {
        return std::chrono::duration<double, std::milli>(
                   std::max(longest_, std::chrono::steady_clock::now() - last_))
            .count();
    }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_{};
};

// A click of "GO !!!": the poem run and the text area showing the poem, a slice at a time.
// Budget at 1,000,000 verses: at most 1.2 x BM_SetPlainText, in time and in peak memory (run
// each in a process of its own). longest_slice_ms is the longest the event loop waited for a
// turn, the poem run's own time included.
void BM_GoClick(benchmark::State& state) {
    const Controls ui(window());
    ui.verses->setText(QString::number(state.range(0)));
    double longest = 0;
    for (auto _ : state) {
        const LongestWait wait;
        ui.Go_Button->click();
        finish_work();
        longest = std::max(longest, wait.Milliseconds());
    }
    state.counters["longest_slice_ms"] = longest;
    report_lines(state);
    report_peak(state);
}

// What the click is measured against: the same text handed to the text area in one call.
void BM_SetPlainText(benchmark::State& state) {
    const Controls ui(window());
    const QString text = poem_text(state.range(0));
    for (auto _ : state)
        ui.Memo1->setPlainText(text);
    report_lines(state);
    report_peak(state);
}

std::string scratch_file() {
    return (std::filesystem::temp_directory_path() / "glumquill-bench.txt").string();
}

Controls window_with_poem(std::int64_t verses) {
    const Controls ui(window());
    ui.verses->setText(QString::number(verses));
    ui.Go_Button->click();
    finish_work();
    return ui;
}

// Saving a poem: the text area's lines, read as saving reads them, to a file.
void BM_Save(benchmark::State& state) {
    const Controls ui = window_with_poem(state.range(0));
    const std::string file = scratch_file();
    for (auto _ : state) {
        ui.Memo1->Lines().TextChanged(); // as after an edit: nothing kept for reading
        SaveLines(ui.Memo1->Lines(), file);
    }
    report_lines(state);
}

// What saving is measured against: the widget's whole text once, written with one call and,
// with a second argument of 1, synced with one more, as a save is (the sync's share).
void BM_PlainTextWrite(benchmark::State& state) {
    const Controls ui = window_with_poem(state.range(0));
    const std::string file = scratch_file();
    for (auto _ : state) {
        const QByteArray bytes = ui.Memo1->toPlainText().toUtf8();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), static_cast<size_t>(bytes.size())));
        if (state.range(1))
            ::fdatasync(fd);
        ::close(fd);
    }
    report_lines(state);
}

BENCHMARK(BM_Save)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextWrite)
    ->ArgsProduct({{1'000, 1'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GoClick)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetPlainText)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(StartToolkit(argc, argv));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
