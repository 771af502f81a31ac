// SPDX-License-Identifier: MIT
#include "platform/widgets/textstore.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kLines = 1'000'000;

// A million lines of 16 characters with their line breaks: "Gloom No.000001\n"; `letter`
// stands first, so that two texts differ everywhere.
const std::u16string& poem(char16_t letter) {
    static std::u16string texts[2];
    std::u16string& text = texts[letter == u'G' ? 0 : 1];
    if (text.empty()) {
        text.reserve(static_cast<std::size_t>(kLines) * 16);
        char digits[8];
        for (int i = 1; i <= kLines; ++i) {
            std::snprintf(digits, sizeof digits, "%06d", i);
            text += letter;
            text += u"loom No.";
            for (const char* d = digits; *d; ++d)
                text += static_cast<char16_t>(*d);
            text += u'\n';
        }
    }
    return text;
}

// Fills a store as GO does, a line at a time.
void fill(TextStore& store) {
    const std::u16string_view text = poem(u'G');
    for (std::size_t at = 0; at < text.size(); at += 16)
        store.Append(text.substr(at, 16));
}

double resident_mib() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

template <typename F> double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AppendMillionLines(benchmark::State& state) {
    poem(u'G');
    std::size_t pieces = 0;
    for (auto _ : state) {
        TextStore store;
        fill(store);
        pieces = store.PieceCount();
        benchmark::DoNotOptimize(store.Size());
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kLines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AppendMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// A paste over the whole text, its undo, its redo and the undo again, each timed alone; the
// time reported is the four together.
void BM_PasteUndoRedoUndo(benchmark::State& state) {
    const std::u16string& paste = poem(u'P');
    double paste_s = 0, undo_s = 0, redo_s = 0, again_s = 0;
    for (auto _ : state) {
        TextStore store;
        fill(store);
        double p = seconds([&] { store.Replace(0, store.Size(), paste); });
        double u = seconds([&] { store.Undo(); });
        double r = seconds([&] { store.Redo(); });
        double a = seconds([&] { store.Undo(); });
        if (store.Text(0, 16) != u"Gloom No.000001\n")
            state.SkipWithError("the undo again gave another text");
        state.SetIterationTime(p + u + r + a);
        paste_s += p, undo_s += u, redo_s += r, again_s += a;
    }
    const auto mean = [&](double s, double unit) {
        return s / unit / static_cast<double>(state.iterations());
    };
    state.counters["paste_ms"] = mean(paste_s, 1e-3);
    state.counters["undo_us"] = mean(undo_s, 1e-6);
    state.counters["redo_us"] = mean(redo_s, 1e-6);
    state.counters["undo_again_us"] = mean(again_s, 1e-6);
}
BENCHMARK(BM_PasteUndoRedoUndo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// An undo and a redo of a paste over the whole, again and again.
void BM_UndoRedoOfPaste(benchmark::State& state) {
    TextStore store;
    fill(store);
    store.Replace(0, store.Size(), poem(u'P'));
    for (auto _ : state) {
        store.Undo();
        store.Redo();
    }
}
BENCHMARK(BM_UndoRedoOfPaste)->Unit(benchmark::kMicrosecond);

// What four pastes over the whole in a row add to the resident memory, each, with the history
// keeping what they replaced.
void BM_MemoryPerPaste(benchmark::State& state) {
    const std::u16string& paste = poem(u'P');
    for (auto _ : state) {
        TextStore store;
        fill(store);
        double before = resident_mib(), most = 0;
        for (int i = 1; i <= 4; ++i) {
            store.Replace(0, store.Size(), paste);
            const double now = resident_mib();
            state.counters["paste" + std::to_string(i) + "_MiB"] = now - before;
            most = std::max(most, now - before);
            before = now;
        }
        state.counters["most_MiB"] = most;
        state.counters["history_MiB"] = static_cast<double>(store.HistoryCost()) / (1 << 20);
    }
}
BENCHMARK(BM_MemoryPerPaste)->Unit(benchmark::kMillisecond)->Iterations(1);

// A store of a million lines, as GO leaves it or after `state.range(0)` single insertions at
// scattered places, each a step of its own.
TextStore& store_with_edits(std::int64_t edits) {
    static TextStore store;
    static std::int64_t made = -1;
    if (made != edits) {
        store.Clear();
        fill(store);
        std::mt19937 random(7);
        for (std::int64_t i = 0; i < edits; ++i) {
            const auto at = std::uniform_int_distribution<TextStore::Pos>(0, store.Size())(random);
            store.BreakGroup();
            store.Replace(at, at, u"x");
        }
        made = edits;
    }
    return store;
}

void BM_LineStart(benchmark::State& state) {
    TextStore& store = store_with_edits(state.range(0));
    std::mt19937 random(1);
    std::uniform_int_distribution<TextStore::Pos> line(0, store.LineCount() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.LineStart(line(random)));
    state.counters["pieces"] = static_cast<double>(store.PieceCount());
}
BENCHMARK(BM_LineStart)->Arg(0)->Arg(100'000);

void BM_LineOfPosition(benchmark::State& state) {
    TextStore& store = store_with_edits(state.range(0));
    std::mt19937 random(2);
    std::uniform_int_distribution<TextStore::Pos> pos(0, store.Size());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.LineOfPosition(pos(random)));
    state.counters["pieces"] = static_cast<double>(store.PieceCount());
}
BENCHMARK(BM_LineOfPosition)->Arg(0)->Arg(100'000);

// One keystroke in the middle of the text, which joins the step of the keystrokes before it.
void BM_Typing(benchmark::State& state) {
    TextStore& store = store_with_edits(state.range(0));
    store.BreakGroup();
    TextStore::Pos at = store.LineStart(store.LineCount() / 2);
    for (auto _ : state) {
        store.Replace(at, at, u"y");
        ++at;
    }
    store.Undo();
}
BENCHMARK(BM_Typing)->Arg(0)->Arg(100'000);

// The whole text read span by span, as a save or a copy does in batches.
void BM_ReadAllSpans(benchmark::State& state) {
    TextStore& store = store_with_edits(state.range(0));
    for (auto _ : state) {
        std::size_t spans = 0;
        char16_t last = 0;
        TextStore::Reader reader = store.Read(0, store.Size());
        for (std::u16string_view span = reader.Next(); !span.empty(); span = reader.Next()) {
            ++spans;
            last ^= span.back();
        }
        benchmark::DoNotOptimize(last);
        state.counters["spans"] = static_cast<double>(spans);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * store.Size() * 2);
}
BENCHMARK(BM_ReadAllSpans)->Arg(0)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace
