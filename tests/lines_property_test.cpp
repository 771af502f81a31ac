// SPDX-License-Identifier: MIT
#include "window/saving.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <string>

using namespace testing_support;

namespace {

// The text as the lines rules see it: '\n' for every line break.
struct TextModel {
    // Lines added by the handler and characters typed by hand go into this one string, so a line
    // left unfinished by typing is still open when the next add comes.
    std::string text;

    void add(const std::string& line) {
        // An added line never joins an unfinished one: "rain" and then an add of "x" gives
        // "rain\nx\n". After Enter the break is already there and no second one goes in.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += line + '\n';
    }

    void backspace() {
        // UTF-8 continuation bytes have the form 10xxxxxx. For "caf\xC3\xA9" this loop drops A9
        // and the pop below it drops C3, so one Backspace takes one whole character. Empty text
        // stays empty.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back(); // the rest of a multi-byte character
        if (!text.empty())
            text.pop_back();
    }

    // A line break ends a line and does not start another: "a\n" is one line, "a\n\nb" is three
    // with an empty one in the middle, and empty text has none.
    Lines lines() const {
        Lines result;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                result.push_back(text.substr(start));
                break;
            }
            result.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }

    // Built from the lines, so "a" and "a\n" are expected to save as the same bytes.
    QByteArray saved() const { return QByteArray::fromStdString(with_crlf(lines())); }
};

// Joins 0 to `most` pieces, both included, so the result may be empty. `pieces` must not be empty,
// as its size is the divisor.
std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces, int most) {
    std::string s;
    for (int n = static_cast<int>(rng() % static_cast<unsigned>(most + 1)); n > 0; --n)
        s += pieces[rng() % pieces.size()];
    return s;
}

// Random runs of what a handler and a person do to the text area, each step checked against
// the model: the count, every line, and the bytes a save writes.
TEST_F(Window, LinesFollowAnyMixOfAddsAndEditing) {
    // No piece holds a line break, so each Add is one line in the model too.
    const std::vector<std::string> line_pieces{"gloom", " ", "\t", "caf\xC3\xA9", "!", ",", ""};
    const std::vector<std::string> typed_pieces{"rain", " ", "x", "Ash", "."};
    const std::vector<std::string> pasted_pieces{"one", "\n", "two ", "\r\n", "\n\n", "t\xC3\xA9"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("saved.txt").toStdString();
    TMemoStrings& lines = ui.Memo1->Lines();

    for (unsigned seed = 1; seed <= 6; ++seed) {
        // A fixed seed makes the run repeatable: the seed and step in a failure's trace lead back
        // to the same actions.
        std::mt19937 rng(seed);
        TextModel model;
        lines.Clear();
        for (int step = 0; step < 120; ++step) {
            // Both 5 and 6 fall through to Backspace, which makes it twice as likely as each other
            // action.
            const unsigned action = rng() % 7;
            std::string what;
            if (action == 0) {
                what = "handler adds";
                HandleEvent(
                    [&](TObject*) {
                        if (rng() % 3 == 0) {
                            lines.Clear();
                            model.text.clear();
                        }
                        for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
                            const std::string line = random_text(rng, line_pieces, 3);
                            lines.Add(line);
                            model.add(line);
                        }
                    },
                    ui.Go_Button);
            } else {
                // The model edits only at its end, so the cursor has to be there before each key
                // or paste.
                to_the_end(*ui.Memo1);
                if (action == 1) {
                    const std::string typed = random_text(rng, typed_pieces, 3);
                    what = "types '" + typed + "'";
                    QTest::keyClicks(ui.Memo1, QString::fromStdString(typed));
                    model.text += typed;
                } else if (action == 2) {
                    what = "Enter";
                    QTest::keyClick(ui.Memo1, Qt::Key_Return);
                    model.text += '\n';
                } else if (action == 3) {
                    what = "Shift+Enter";
                    QTest::keyClick(ui.Memo1, Qt::Key_Return, Qt::ShiftModifier);
                    model.text += '\n';
                } else if (action == 4) {
                    std::string pasted = random_text(rng, pasted_pieces, 4);
                    what = "pastes '" + pasted + "'";
                    QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));
                    ui.Memo1->Paste();
                    // The clipboard got the text with its "\r\n"; the model keeps only '\n', so
                    // "one\r\n" becomes "one\n" here.
                    for (std::size_t p; (p = pasted.find("\r\n")) != std::string::npos;)
                        pasted.erase(p, 1);
                    model.text += pasted;
                } else {
                    what = "Backspace";
                    QTest::keyClick(ui.Memo1, Qt::Key_Backspace);
                    model.backspace();
                }
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " +
                         what);
            ASSERT_EQ(lines_of(lines), model.lines());
            // Steps 9, 19 and so on to 119 save over the same file, so bytes left from a longer
            // earlier save would show.
            if (step % 10 == 9) {
                SaveLines(lines, file);
                QFile saved(QString::fromStdString(file));
                // Opened without the Text flag, which would turn "\r\n" into '\n' and hide the
                // line ends being compared.
                ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
                ASSERT_EQ(saved.readAll(), model.saved());
            }
        }
    }
}

} // namespace
