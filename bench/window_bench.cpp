// SPDX-License-Identifier: MIT
#include "atspi_client.h"
#include "controls.h"
#include "file_calls.h"
#include "generator/poemrun.h"
#include "generator_support.h"
#include "platform/widgets/longtext.h"
#include "platform/widgets/slices.h"
#include "platform/widgets/startup.h"
#include "platform/widgets/textview.h"
#include "platform/widgets/utf16.h"
#include "system_support.h"
#include "window/glumquillunit.h"
#include "window/saving.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

// Clicks "GO !!!" once an iteration, each run to its end; the longest the event loop waited.
double timed_go_clicks(benchmark::State& state, const Controls& ui) {
    double longest = 0;
    for (auto _ : state) {
        const LongestWait wait;
        ui.Go_Button->click();
        finish_work();
        longest = std::max(longest, wait.Milliseconds());
    }
    return longest;
}

// A click of "GO !!!": the poem run and the text area showing the poem, a slice at a time.
// Budget at 1,000,000 verses: at most 1.2 x BM_SetPlainText of the toolkit's (range 1: 1), in time
// and in peak memory (run each in a process of its own). longest_slice_ms is the longest the event
// loop waited for a turn, the poem run's own time included.
void BM_GoClick(benchmark::State& state) {
    const Controls ui(window());
    ui.verses->setText(QString::number(state.range(0)));
    const double longest = timed_go_clicks(state, ui);
    state.counters["longest_slice_ms"] = longest;
    report_lines(state);
    report_peak(state);
}

// Whether `done` comes true, the event loop turning, within `at_most`.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds at_most) {
    const auto end = std::chrono::steady_clock::now() + at_most;
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The same click while a screen reader walks the window, round after round of 100 calls, each
// waiting for its answer; round_ms is what 100 calls take while the text area fills, and
// other_round_ms the same at other times (before the click, and while the poem is made): on a
// desktop with an accessibility bus (run it under dbus-run-session, with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). Budget at 1,000,000 verses: each call answered within 50 ms,
// a round within 2 s; the click itself not much slower than without the reader.
void BM_GoClickWithScreenReader(benchmark::State& state) {
    using namespace std::chrono_literals;
    const Controls ui(window());
    const QString bus = accessibility_bus();
    if (bus.isEmpty() || !wait_for([] { return QAccessible::isActive(); }, 10s))
        return state.SkipWithError("no accessibility bus, or the toolkit does not use it");
    ui.verses->setText(QString::number(state.range(0)));
    // The second argument 0 keeps the slices as long as with nobody listening, for comparison.
    const SliceSettings saved = Slicing();
    if (state.range(1) == 0)
        Slicing().listened_slice = Slicing().slice;
    std::atomic<bool> filling{false};
    AccessibilityClient reader(bus, QCoreApplication::applicationName(), 100,
                               [&] { return filling.load(); });
    if (!wait_for([&] { return reader.Ready(); }, 20s))
        return state.SkipWithError("the reader found no window");
    // While the text area fills, after the poem is made.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        filling = SliceRun::Busy(window()) && ui.Memo1->Store().LineCount() > 1;
    });
    watch.start(0);
    const double longest = timed_go_clicks(state, ui);
    filling = false;
    Slicing() = saved;
    const AccessibilityClient::Answers seen = reader.Seen();
    state.counters["longest_slice_ms"] = longest;
    state.counters["calls_filling"] = seen.during;
    state.counters["slowest_call_ms"] = static_cast<double>(seen.slowest_during_ns) / 1e6;
    if (seen.during > 0)
        state.counters["round_ms"] = static_cast<double>(seen.during_ns) / 1e6 / seen.during * 100;
    if (const int others = seen.calls - seen.during; others > 0)
        state.counters["other_round_ms"] = static_cast<double>(seen.other_ns) / 1e6 / others * 100;
    report_lines(state);
}

// What the click and the edits are measured against: the same text handed in one call to the
// toolkit's own plain text area, in the text area's place, with its font and size (range 1: 1),
// or to the text area itself (0).
void BM_SetPlainText(benchmark::State& state) {
    const Controls ui(window());
    const QString text = poem_text(state.range(0));
    QPlainTextEdit toolkits(ui.Memo1->parentWidget());
    toolkits.setLineWrapMode(QPlainTextEdit::NoWrap);
    toolkits.setFont(ui.Memo1->font());
    toolkits.setGeometry(ui.Memo1->geometry());
    toolkits.setVisible(state.range(1) == 1);
    for (auto _ : state) {
        if (state.range(1) == 1)
            toolkits.setPlainText(text);
        else
            ui.Memo1->setPlainText(text);
        // Until it is shown, as a user sees it.
        QCoreApplication::processEvents();
    }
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

// Writing a poem to a file as a save's worker does: the lines of the text as the text area
// kept it, written. BM_SlowSave measures the window meanwhile.
void BM_Save(benchmark::State& state) {
    const Controls ui = window_with_poem(state.range(0));
    const std::string file = scratch_file();
    for (auto _ : state)
        SaveLines(LinesOfText(ui.Memo1->Kept()), file);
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

// A key on the text area, as a user presses it.
void press(QWidget* memo, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier,
           const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(memo, &down);
    QApplication::sendEvent(memo, &up);
}

// The edits of a long poem, each measured from the key to the end of its work, with the
// longest wait of the event loop for a turn meanwhile. Budgets at 1,000,000 verses, against
// the toolkit's BM_SetPlainText of the same text (each in a process of its own): Ctrl+A, Ctrl+C and
// another client reading the clipboard 0.1 x; deleting the whole selection 0.1 x; undoing that 0.8
// x; pasting the poem over the whole 0.8 x, and peak memory 1.5 x that of BM_GoClick; the longest
// wait 100 ms in each. Once each: every long edit adds to the history.
// Typing a letter at the end stays a small edit: 16 ms at the most. A dead key over the whole
// selection (an input method's commit, as compose and IBus send it) is a long edit as a key is:
// the longest wait 100 ms.
enum class LongEdit {
    CopyAll,
    DeleteAll,
    UndoDeleteAll,
    PasteOverAll,
    TypeAtTheEnd,
    DeadKeyOverAll
};

void BM_LongEdit(benchmark::State& state, LongEdit edit) {
    const Controls ui = window_with_poem(state.range(0));
    TMemo* memo = ui.Memo1;
    memo->setFocus();
    const QString poem = memo->toPlainText();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (edit != LongEdit::TypeAtTheEnd && memo->toPlainText().size() != poem.size())
            memo->setPlainText(poem);
        if (edit == LongEdit::PasteOverAll)
            QApplication::clipboard()->setText(poem);
        if (edit == LongEdit::TypeAtTheEnd)
            memo->SetCursor({memo->Store().Size(), memo->Store().Size()});
        else
            press(memo, Qt::Key_A);
        if (edit == LongEdit::UndoDeleteAll) {
            press(memo, Qt::Key_Delete, Qt::NoModifier);
            finish_work();
        }
        state.ResumeTiming();
        const LongestWait wait;
        switch (edit) {
        case LongEdit::CopyAll:
            press(memo, Qt::Key_C);
            finish_work();
            benchmark::DoNotOptimize(QApplication::clipboard()->mimeData()->data("text/plain"));
            break;
        case LongEdit::DeleteAll:
            press(memo, Qt::Key_Delete, Qt::NoModifier);
            break;
        case LongEdit::UndoDeleteAll:
            press(memo, Qt::Key_Z);
            break;
        case LongEdit::PasteOverAll:
            press(memo, Qt::Key_V);
            break;
        case LongEdit::TypeAtTheEnd:
            press(memo, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            break;
        case LongEdit::DeadKeyOverAll: {
            QInputMethodEvent composed;
            composed.setCommitString(QStringLiteral("\u00E9"));
            QApplication::sendEvent(memo, &composed);
            break;
        }
        }
        finish_work();
        longest = std::max(longest, wait.Milliseconds());
        if (edit == LongEdit::DeadKeyOverAll && memo->toPlainText() != QStringLiteral("\u00E9"))
            state.SkipWithError("the commit did not replace the selection");
    }
    state.counters["longest_wait_ms"] = longest;
    report_peak(state);
}

// Pastes over the whole, one after another, each of another text: what each keeps for undo.
// Budget at 1,000,000 verses: 48 MiB a paste; the texts kept stay within the history's budget
// whatever the count.
void BM_PastesOverAll(benchmark::State& state) {
    const Controls ui = window_with_poem(state.range(0));
    TMemo* memo = ui.Memo1;
    memo->setFocus();
    const QString poem = memo->toPlainText();
    const long start = status_kib("VmRSS");
    long last = start;
    double longest = 0;
    for (auto _ : state) {
        for (int paste = 1; paste <= 6; ++paste) {
            QApplication::clipboard()->setText(QString::number(paste) + poem);
            press(memo, Qt::Key_A);
            const LongestWait wait;
            press(memo, Qt::Key_V);
            finish_work();
            if (memo->HistoryCost() == 0)
                state.SkipWithError("the paste left nothing to undo");
            longest = std::max(longest, wait.Milliseconds());
            const long now = status_kib("VmRSS");
            state.counters["added_MiB_" + std::to_string(paste)] =
                static_cast<double>(now - last) / 1024;
            last = now;
        }
    }
    state.counters["added_MiB_all"] = static_cast<double>(last - start) / 1024;
    state.counters["history_MiB"] = static_cast<double>(memo->HistoryCost()) / (1 << 20);
    state.counters["longest_wait_ms"] = longest;
    report_peak(state);
}

// A paste over the whole, its undo, redo and undo again, each from the key to the end of its
// work: one history walked both ways. Budgets at 1,000,000 verses, against the toolkit's
// BM_SetPlainText: each 0.8 x, undo again 0.2 x; the longest wait 100 ms.
void BM_PasteUndoRedo(benchmark::State& state) {
    const Controls ui = window_with_poem(state.range(0));
    TMemo* memo = ui.Memo1;
    memo->setFocus();
    QApplication::clipboard()->setText(memo->toPlainText());
    double longest = 0;
    for (auto _ : state) {
        press(memo, Qt::Key_A);
        const std::pair<std::string, Qt::Key> keys[] = {{"paste", Qt::Key_V},
                                                        {"undo", Qt::Key_Z},
                                                        {"redo", Qt::Key_Y},
                                                        {"undo_again", Qt::Key_Z}};
        for (const auto& [name, key] : keys) {
            const LongestWait wait;
            const auto start = std::chrono::steady_clock::now();
            press(memo, key);
            finish_work();
            state.counters[name + "_ms"] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            state.counters[name + "_wait_ms"] = wait.Milliseconds();
            longest = std::max(longest, wait.Milliseconds());
        }
    }
    state.counters["longest_wait_ms"] = longest;
    report_peak(state);
}

// The same walk on a text view of the store alone, each step with the view repainted, and one
// QPlainTextEdit::setPlainText of the same text shown (setplaintext_ms) to compare it with: the
// view lays out the lines it shows, the toolkit every line.
void BM_TextViewPasteUndoRedo(benchmark::State& state) {
    const QString poem = poem_text(state.range(0));
    QString other = poem;
    other.replace(QLatin1Char('e'), QLatin1Char('o'));
    TextStore store;
    store.SetText(Utf16(poem));
    TextView view(store);
    view.resize(640, 480);
    view.show();
    view.setFocus();
    // Painted only once the window is exposed.
    while (!view.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view.viewport()->repaint();
    QApplication::clipboard()->setText(other);
    const auto timed = [&](const std::string& name, const std::function<void()>& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        state.counters[name + "_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    };
    for (auto _ : state) {
        press(&view, Qt::Key_A);
        view.viewport()->repaint();
        const std::pair<std::string, Qt::Key> keys[] = {{"paste", Qt::Key_V},
                                                        {"undo", Qt::Key_Z},
                                                        {"redo", Qt::Key_Y},
                                                        {"undo_again", Qt::Key_Z}};
        for (const auto& [name, key] : keys)
            timed(name, [&, key = key] {
                press(&view, key);
                view.viewport()->repaint();
            });
    }
    state.counters["lines_laid_out"] = static_cast<double>(view.LayoutsMade());
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(640, 480);
    edit.show();
    while (!edit.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timed("setplaintext", [&] {
        edit.setPlainText(poem);
        edit.viewport()->repaint();
    });
    report_peak(state);
}

// What the toolkit does in one call, which the text area's long work avoids: showing a document
// again lays out every line (range 1: 0), and its undo of a paste over the whole made in one
// edit is one step, inside the key (range 1: 1).
void BM_ToolkitFloor(benchmark::State& state) {
    // The documents outlive the text area, which frees only a document of its own.
    QTextDocument kept, other;
    for (QTextDocument* document : {&kept, &other})
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setDocument(&kept);
    edit.show();
    const QString poem = poem_text(state.range(0));
    edit.setPlainText(poem);
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(1) == 0) {
            edit.setDocument(&other);
            QCoreApplication::processEvents();
        } else {
            edit.selectAll();
            edit.insertPlainText(poem);
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
        if (state.range(1) == 0)
            edit.setDocument(&kept);
        else
            edit.undo();
    }
    report_peak(state);
}

// A long selection on the selection clipboard, as Ctrl+A puts it there, and another program
// reading it. The text is made ready on a worker: read_ahead_ms until it is ready,
// longest_wait_ms the longest the event loop waited for a turn meanwhile (budget 100 ms); the
// time measured is a program's read once it is ready (budget 100 ms). asked_at_once_ms is a
// read that comes before the worker has begun, which makes it all inside the request (so the
// window does where the platform cannot have the request wait: Wayland).
void BM_SelectionRead(benchmark::State& state) {
    const Controls ui = window_with_poem(state.range(0));
    // The text area's own store, as it holds a text set whole.
    TextStore store;
    store.SetText(Utf16(ui.Memo1->toPlainText()));
    const QString utf8 = QStringLiteral("text/plain;charset=utf-8");
    double ahead = 0, longest = 0, at_once = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const auto start = std::chrono::steady_clock::now();
            const SelectionData asked(store.Keep(0, store.Size()));
            benchmark::DoNotOptimize(asked.data(utf8));
            at_once =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
        }
        const SelectionData selection(store.Keep(0, store.Size()));
        const auto start = std::chrono::steady_clock::now();
        {
            const LongestWait wait;
            while (!selection.Ready())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = std::max(longest, wait.Milliseconds());
        }
        ahead = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
        state.ResumeTiming();
        benchmark::DoNotOptimize(selection.data(utf8));
    }
    state.counters["read_ahead_ms"] = ahead;
    state.counters["longest_wait_ms"] = longest;
    state.counters["asked_at_once_ms"] = at_once;
}

// A save whose syncs take 3 s each, as on a slow stick: the longest the event loop waits for
// a turn meanwhile, at most 100 ms.
void BM_SlowSave(benchmark::State& state) {
    const Controls ui = window_with_poem(state.range(0));
    const std::string file = scratch_file();
    const auto window_thread = std::this_thread::get_id();
    testing_support::before_sync = [window_thread](const char*, int) {
        if (std::this_thread::get_id() != window_thread)
            std::this_thread::sleep_for(std::chrono::seconds(3));
    };
    double longest = 0;
    TSaveDialog* dialog = window().findChild<TSaveDialog*>();
    for (auto _ : state) {
        QFile::remove(QString::fromStdString(file));
        // The dialog answers at once with the file.
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->done(QDialog::Accepted);
        });
        dialog->setFileName(QString::fromStdString(file));
        const LongestWait wait;
        ui.Save_button->click();
        finish_work();
        longest = std::max(longest, wait.Milliseconds());
    }
    testing_support::before_sync = nullptr;
    state.counters["longest_wait_ms"] = longest;
}

BENCHMARK(BM_Save)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowSave)->Arg(1'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongEdit, CopyAll, LongEdit::CopyAll)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongEdit, DeleteAll, LongEdit::DeleteAll)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongEdit, UndoDeleteAll, LongEdit::UndoDeleteAll)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongEdit, TypeAtTheEnd, LongEdit::TypeAtTheEnd)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongEdit, DeadKeyOverAll, LongEdit::DeadKeyOverAll)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongEdit, PasteOverAll, LongEdit::PasteOverAll)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PastesOverAll)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteUndoRedo)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextViewPasteUndoRedo)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitFloor)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionRead)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextWrite)
    ->ArgsProduct({{1'000, 1'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GoClick)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoClickWithScreenReader)
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetPlainText)
    ->ArgsProduct({{1'000, 100'000, 1'000'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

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
