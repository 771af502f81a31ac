// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QTextDocument;

// How much memory a text area's history may take: the smaller of 512 MiB and a quarter of the
// machine's memory. Tests make it small.
std::size_t& HistoryBudget();

// A text area's one history: the document's own steps of undo and redo. A long edit is made of
// many of the toolkit's steps, a batch each, which undo and redo take as one step, a slice at a
// time. The toolkit records what each of its steps changed, the text removed staying where the
// document already holds it, so that a step costs about its own text.
class TextHistory {
public:
    struct Cursor {
        int anchor = 0, position = 0;
    };
    // A long edit: the toolkit's steps from `before` to `after`, counted from the oldest kept.
    struct Step {
        int before = 0, after = 0;
        Cursor cursor_before, cursor_after;
        std::size_t cost = 0;
    };

    explicit TextHistory(QTextDocument& document);
    ~TextHistory();
    TextHistory(const TextHistory&) = delete;
    TextHistory& operator=(const TextHistory&) = delete;

    // What a long edit costs that removes and inserts so many lines and characters.
    static std::size_t CostOf(qint64 lines, qint64 inserted_characters);

    // A long edit of about `cost` begins with the cursor at `cursor`. What it could redo goes,
    // and where the history would pass its budget with it, all the steps before it go: the
    // toolkit lets none go but all together.
    void Begin(Cursor cursor, std::size_t cost);
    // The long edit is done, with `inserted` characters put in: one step from here on.
    void End(Cursor cursor, qint64 inserted);
    // The long edit stopped and was taken back: what it did is no step to redo.
    void Abandon();

    // The long step that undo, or redo, takes next; none where the next is the toolkit's own.
    std::optional<Step> ToUndo() const;
    std::optional<Step> ToRedo() const;
    // Undoes, or redoes, the toolkit's steps one at a time, to where `to` of them are behind,
    // while `more` says so; true once there.
    bool Walk(int to, const std::function<bool()>& more);

    // The steps behind: the toolkit's count.
    int Done() const;
    std::size_t Cost() const;
    // The text is all there is: GO, or a text set whole.
    void Forget();

private:
    void Changed();
    // The long steps that the toolkit can no longer redo go.
    void DropStepsAhead();

    QTextDocument& document_;
    std::vector<Step> steps_;
    std::optional<Step> open_;
    QMetaObject::Connection changed_;
};
