// SPDX-License-Identifier: MIT
#include "history.h"

#include <QTextDocument>

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// What the toolkit keeps for a step of undo (Qt 6.4 to 6.8): 32 bytes, and two of them for each
// line removed or inserted, its text and its line break.
constexpr std::size_t step_bytes = 32;

} // namespace

std::size_t& HistoryBudget() {
    static std::size_t budget = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
        const std::size_t quarter = pages > 0 && page > 0 ? static_cast<std::size_t>(pages) *
                                                                static_cast<std::size_t>(page) / 4
                                                          : std::numeric_limits<std::size_t>::max();
        return std::min(std::size_t{512} << 20, quarter);
    }();
    return budget;
}

TextHistory::TextHistory(QTextDocument& document) : document_(document) {
    changed_ = QObject::connect(&document, &QTextDocument::contentsChanged, &document,
                                [this] { Changed(); });
}

TextHistory::~TextHistory() {
    QObject::disconnect(changed_);
}

std::size_t TextHistory::CostOf(qint64 lines, qint64 inserted_characters) {
    return 2 * step_bytes * static_cast<std::size_t>(std::max<qint64>(lines, 0)) +
           sizeof(QChar) * static_cast<std::size_t>(std::max<qint64>(inserted_characters, 0));
}

int TextHistory::Done() const {
    return document_.availableUndoSteps();
}

std::size_t TextHistory::Cost() const {
    return std::accumulate(steps_.begin(), steps_.end(), std::size_t{0},
                           [](std::size_t sum, const Step& s) { return sum + s.cost; });
}

// An edit of the user's own ends the way forward: the toolkit has dropped what it could redo,
// and the long steps there go with it.
void TextHistory::Changed() {
    if (!open_ && !document_.isRedoAvailable())
        DropStepsAhead();
}

void TextHistory::DropStepsAhead() {
    const int done = Done();
    std::erase_if(steps_, [done](const Step& s) { return s.after > done; });
}

void TextHistory::Begin(Cursor cursor, std::size_t cost) {
    if (document_.isRedoAvailable())
        document_.clearUndoRedoStacks(QTextDocument::RedoStack);
    DropStepsAhead();
    // See docs/workarounds.md, "The history's older steps go together".
    if (Cost() + cost > HistoryBudget()) {
        document_.clearUndoRedoStacks(QTextDocument::UndoAndRedoStacks);
        steps_.clear();
    }
    open_ = Step{Done(), 0, cursor, {}, cost};
}

void TextHistory::End(Cursor cursor, qint64 inserted) {
    if (!open_)
        return;
    Step step = *std::exchange(open_, std::nullopt);
    step.after = Done();
    step.cursor_after = cursor;
    step.cost = step_bytes * static_cast<std::size_t>(step.after - step.before) +
                sizeof(QChar) * static_cast<std::size_t>(std::max<qint64>(inserted, 0));
    if (step.after > step.before)
        steps_.push_back(step);
}

void TextHistory::Abandon() {
    open_.reset();
    if (document_.isRedoAvailable())
        document_.clearUndoRedoStacks(QTextDocument::RedoStack);
}

std::optional<TextHistory::Step> TextHistory::ToUndo() const {
    const int done = Done();
    for (const Step& s : steps_)
        if (s.after == done)
            return s;
    return std::nullopt;
}

std::optional<TextHistory::Step> TextHistory::ToRedo() const {
    const int done = Done();
    for (const Step& s : steps_)
        if (s.before == done)
            return s;
    return std::nullopt;
}

bool TextHistory::Walk(int to, const std::function<bool()>& more) {
    while (Done() != to) {
        const int was = Done();
        if (to < was)
            document_.undo();
        else
            document_.redo();
        if (Done() == was)
            return true; // nothing left to walk: the toolkit's history ends here
        if (!more())
            return Done() == to;
    }
    return true;
}

void TextHistory::Forget() {
    open_.reset();
    steps_.clear();
}
