// SPDX-License-Identifier: MIT
#include "fd_support.h"
#include "platform/runtime/sysutils.h"
#include "platform/widgets/events.h"
#include "platform/widgets/forms.h"
#include "slicing_support.h"
#include "system_support.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Drives the real main window through the Window fixture, with key presses, mouse clicks and the
// clipboard, and checks what the user would see. GO works while the event loop runs, so the poem
// is read after press_go or finish_work has waited for the end. Tests that expect a dialog set up
// a ModalScript beforehand, because the box opens inside that wait and has to be answered there.
// The last tests need no window: they check the wording and title of the error box, and the report
// on standard error when there is no box.
TEST_F(Window, StartsWithTheStoredLayout) {
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_EQ(ui.author->text(), default_author_text);
    EXPECT_EQ(ui.verses->text(), default_verses_text);
    EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(focused(), ui.Memo1);
    EXPECT_EQ(form.frameGeometry(), QRect(128, 55, 544, 465));

    struct Control {
        QWidget* widget;
        QRect geometry;
        QString text;
        QString family;
        int pixels;
        bool bold;
    } controls[] = {
        {ui.Memo1, {32, 120, 457, 289}, {}, "Times New Roman", 16, false},
        {ui.author, {40, 64, 145, 21}, default_author_text, "MS Sans Serif", 11, false},
        {ui.verses, {200, 64, 57, 21}, default_verses_text, "MS Sans Serif", 11, false},
        {ui.Go_Button, {328, 48, 73, 41}, "GO !!!", "MS Sans Serif", 16, true},
        {ui.Save_button, {424, 48, 73, 41}, "Save", "MS Sans Serif", 16, true},
        // Labels size themselves to their captions: only where they start is stored.
        {ui.Author_label, {40, 48, 0, 0}, "Author's Name:", "MS Sans Serif", 11, true},
        {ui.Label1, {200, 48, 0, 0}, "Number of Verses:", "MS Sans Serif", 11, true},
        {ui.Label2, {160, 8, 0, 0}, "Glumquill", "Arial", 19, true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        // A rectangle of zero size counts as empty, which picks out the labels: their position is
        // compared and their size is left to the font.
        if (c.geometry.isEmpty()) {
            EXPECT_EQ(c.widget->pos(), c.geometry.topLeft());
        } else {
            EXPECT_EQ(c.widget->geometry(), c.geometry);
        }
        if (!c.text.isEmpty()) {
            // Read by property name, because the edits, the buttons and the labels share no text()
            // through QWidget.
            EXPECT_EQ(c.widget->property("text").toString(), c.text);
        }
        EXPECT_EQ(c.widget->font().family(), c.family);
        EXPECT_EQ(c.widget->font().pixelSize(), c.pixels);
        EXPECT_EQ(c.widget->font().bold(), c.bold);
    }
    // A screen reader names each field by its caption.
    EXPECT_EQ(ui.Author_label->buddy(), ui.author);
    EXPECT_EQ(ui.Label1->buddy(), ui.verses);
    // The author label sizes itself from x = 40 and Label1 starts at x = 200, so a caption wider
    // than 161 pixels would run into it.
    EXPECT_LE(ui.Author_label->geometry().right(), ui.Label1->x());
}

TEST_F(Window, TabVisitsTheControlsInOrder) {
    // The first Tab is pressed inside the text area, where it could be typed as a character
    // instead of moving the focus. The text shows which of the two happened.
    ui.Memo1->setPlainText("kept");
    std::vector<QWidget*> visited;
    for (int i = 0; i < 5; ++i) {
        // The key goes to whichever control has the focus now, so the five presses walk the whole
        // ring and end where they began.
        QTest::keyClick(focused(), Qt::Key_Tab);
        visited.push_back(focused());
    }
    EXPECT_EQ(visited, (std::vector<QWidget*>{ui.author, ui.verses, ui.Go_Button, ui.Save_button,
                                              ui.Memo1}));
    EXPECT_EQ(ui.Memo1->toPlainText(), "kept") << "Tab typed into the text area";
}

TEST_F(Window, EnterBreaksALineInTheTextAreaAndPressesNoButtonInAField) {
    QTest::keyClicks(ui.Memo1, "ab");
    QTest::keyClick(ui.Memo1, Qt::Key_Return);
    QTest::keyClicks(ui.Memo1, "cd");
    EXPECT_EQ(lines_of(ui.Memo1->Lines()), (Lines{"ab", "cd"}));

    for (TEdit* field : {ui.author, ui.verses}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Escape);
    }
    // Had Return or Escape pressed GO, the typed lines would have been replaced by a poem or
    // cleared by a failed run.
    EXPECT_EQ(lines_of(ui.Memo1->Lines()), (Lines{"ab", "cd"}));
}

TEST_F(Window, GoWritesThePoemIntoTheTextArea) {
    // Old text is put in first, to show that a run replaces it and does not add to it.
    ui.Memo1->setPlainText("an earlier poem, edited");
    press_go("3");
    EXPECT_EQ(lines_of(ui.Memo1->Lines()), noon_poem);
    // Three verses give nine lines: an empty one, the three phrase lines, an empty one, the
    // signature and three empty ones. In general a poem has verses + 6 lines, with the signature
    // at index verses + 2.
    EXPECT_EQ(ui.Memo1->toPlainText().toStdString(),
              "\nIn the beggar's lair, Imagining \neating me\naway to her flower\n\n"
              "--- Dr.Wobbleton\n\n\n\n");
    EXPECT_EQ(ui.author->text(), default_author_text);
    EXPECT_EQ(ui.verses->text(), default_verses_text);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy pointer left behind";
}

TEST_F(Window, ErrorsShowInTheErrorBoxAndTheWindowGoesOn) {
    struct Case {
        const char* verses;
        QString shown;
        // What the text area holds after the failure. The lowest integer is a valid number, so
        // that run starts and writes its first lines before the countdown overflows; the other
        // cases fail before a line is written.
        Lines kept;
    } cases[] = {
        {"abc", "'abc' is not a valid integer value.", {}},
        {"", "'' is not a valid integer value.", {}},
        {"-2147483648", "Integer overflow.", {"", "In the beggar's lair, Imagining "}},
        {"1000001", "Too many verses: '1000001' (at most 1000000)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verses);
        // Shows that even a run which fails at once clears the earlier text.
        ui.Memo1->setPlainText("old");
        BoxSeen seen;
        Lines behind_the_box;
        {
            ModalScript script{[&](QWidget* w) {
                // Read before the helper deals with the box, so these are the lines the user sees
                // while the message is still open.
                behind_the_box = lines_of(ui.Memo1->Lines());
                error_box (&seen)(w);
            }};
            press_go(c.verses);
        }
        EXPECT_EQ(seen.text, c.shown);
        EXPECT_EQ(seen.title, Application->Title);
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.buttons.size(), 1);
        EXPECT_TRUE(seen.placement.belongs_to(form));
        // Centring a box may leave half a pixel over, so one pixel of difference is allowed.
        EXPECT_LE(seen.placement.off_centre, 1);
        EXPECT_EQ(behind_the_box, c.kept);
        EXPECT_EQ(lines_of(ui.Memo1->Lines()), c.kept);
    }
    // A normal run after four failures: one verse gives 1 + 6 = 7 lines and puts the signature at
    // index 3.
    press_go("1", "Poe");
    EXPECT_EQ(ui.Memo1->Lines().Count(), 7);
    EXPECT_EQ(ui.Memo1->Lines().Strings(3), "--- Poe");
}

// The largest count a run takes, and the first it refuses, from an empty text area.
TEST_F(Window, TheLargestCountFitsAndALargerOneIsRefused) {
    press_go("1000000");
    TMemoStrings& lines = ui.Memo1->Lines();
    // 1,000,000 phrase lines and the six lines around them; the signature follows at index
    // 1,000,002.
    ASSERT_EQ(lines.Count(), 1'000'006);
    EXPECT_EQ(lines.Strings(1'000'002).substr(0, 4), "--- ");
    // VmHWM is the highest resident memory of the whole process so far, so tests run earlier in
    // the same process count towards it. The bound is 1 GiB, written in KiB.
    const long peak = status_kib("VmHWM");
    EXPECT_LT(peak, 1024 * 1024) << "peak memory (KiB)";
    std::cout << "peak memory after the run: " << peak << " KiB\n";

    QString shown;
    {
        ModalScript script{error_box(&shown)};
        press_go("2147483647");
    }
    EXPECT_EQ(shown, "Too many verses: '2147483647' (at most 1000000)");
    // The refused run has emptied the text area too: nothing of the million lines is left.
    EXPECT_EQ(lines.Count(), 0);
}

// GO under an address-space limit: the poem shows, or the error box says "Out of memory."
// over an empty text area. The toolkit's document never meets a failed allocation, and the
// window goes on.
TEST_F(Window, GoUnderAMemoryLimitShowsThePoemOrSaysOutOfMemory) {
    if (address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
    struct Case {
        const char* what;
        // Address space left above what the process already uses, in MiB.
        long spare_mib;
        bool fits;
    } cases[] = {
        {"the run itself runs out", 16, false},
        {"the run ends, the text area cannot take the poem", 96, false},
        {"room for all", 4096, true},
    };
    const SlicingForTest no_progress_dialog(never);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Memo1->setPlainText("old");
        QString shown;
        // A marker that differs from an empty text area, so a box that did not appear cannot pass
        // for one shown over no lines.
        Lines behind_the_box{"none shown"};
        {
            // RLIMIT_AS covers the whole address space in bytes, so the spare room is added to the
            // present size. VmSize is in KiB: 16 MiB becomes 16384 KiB, and the outer shift turns
            // the sum into bytes.
            LoweredLimit limit(
                RLIMIT_AS, static_cast<rlim_t>(status_kib("VmSize") + (c.spare_mib << 10)) << 10);
            std::vector<ModalScript::Act> acts;
            if (!c.fits)
                acts.push_back([&](QWidget* w) {
                    behind_the_box = lines_of(ui.Memo1->Lines());
                    // Lifted before the helper touches the box, so that its own allocations do not
                    // fail under the limit.
                    limit.restore();
                    error_box (&shown)(w);
                });
            ModalScript script(acts);
            press_go("1000000");
        }
        if (c.fits) {
            EXPECT_EQ(ui.Memo1->Lines().Count(), 1'000'006);
        } else {
            EXPECT_EQ(shown, "Out of memory.");
            EXPECT_EQ(behind_the_box, Lines{});
        }
        // The block above has ended and the limit with it. A short poem must now come out whole,
        // also after a run that failed for lack of memory.
        press_go("3");
        EXPECT_EQ(lines_of(ui.Memo1->Lines()), noon_poem);
    }
}

// Copy and cut put the selected text on the clipboard as plain text alone, in UTF-8, each line
// break a line feed and every other character as it is.
TEST_F(Window, CopyAndCutOfferThePlainTextAlone) {
    // U+2029 marks the paragraph breaks here and U+2028 a line break inside a paragraph, which
    // lets the expected text tell the two apart.
    const char* text = "a\u00A0b\tc \u00E9\u2029d\u2028e\u2029\u2029last \U0001D50A";
    struct Case {
        const char* what;
        // A negative end means the end of the text. For the cut, characters 11 to 14 are two
        // paragraph breaks, "l" and "a", so the "e" before them joins the "st" behind them and
        // leaves "est".
        int from, to; // the selection, in characters of the text
        Qt::Key key;
        const char* copied;
        const char* left; // the text after the key, as the text area holds it
    } cases[] = {
        {"all, copied", 0, -1, Qt::Key_C, "a\u00A0b\tc \u00E9\nd\ne\n\nlast \U0001D50A", text},
        {"within a line", 2, 5, Qt::Key_C, "b\tc", text},
        {"over empty lines, cut", 11, 15, Qt::Key_X, "\n\nla",
         "a\u00A0b\tc \u00E9\nd\u2028est \U0001D50A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString plain = QString::fromUtf8(text);
        // Paragraph breaks go in as line feeds, while U+2028 stays as it is. Both must come out of
        // a copy as line feeds.
        plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        ui.Memo1->setPlainText(plain);
        select(*ui.Memo1, c.from, c.to < 0 ? ui.Memo1->Store().Size() : c.to);
        ui.Memo1->setFocus();
        // Otherwise a key press that copies nothing could pass on what the case before left
        // behind.
        QApplication::clipboard()->clear();
        QTest::keyClick(ui.Memo1, c.key, Qt::ControlModifier);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // The list must match exactly, so a rich text format offered beside the plain text fails
        // the test.
        EXPECT_EQ(data->formats(), (QStringList{"text/plain", "text/plain;charset=utf-8"}));
        EXPECT_EQ(data->data("text/plain"), QByteArray(c.copied));
        EXPECT_EQ(data->text(), QString::fromUtf8(c.copied));
        // The text area keeps its U+2028 even though the copy turned it into a line feed.
        EXPECT_TRUE(ui.Memo1->toPlainText() ==
                    QString::fromUtf8(c.left).replace(QChar::ParagraphSeparator, u'\n'))
            << ui.Memo1->toPlainText().toStdString();
    }
}

// A pasted text stays whole in either field, however long; the signature carries all of it.
TEST_F(Window, FieldsTakeATextOfAnyLength) {
    // 200,000 characters, one outside the basic plane where Qt's default limit would cut it.
    const QString name = QString(32766, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9D\x94\x8A") +
                         QString(200'000 - 32767, QLatin1Char('z'));
    // The character after the 32,766 letters takes two UTF-16 units, at indexes 32766 and 32767. A
    // limit of 32767 units would cut it in half, so a shortened paste cannot go unnoticed.
    QApplication::clipboard()->setText(name);
    for (TEdit* field : {ui.verses, ui.author}) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->setFocus();
        // The paste then replaces the default text instead of being inserted into it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(field->text() == name) << field->text().size() << " of " << name.size();
    }
    ui.verses->setText("1");
    // Clicked directly, because press_go would set the author field itself and the pasted name
    // would be lost.
    QTest::mouseClick(ui.Go_Button, Qt::LeftButton);
    finish_work();
    ASSERT_EQ(ui.Memo1->Lines().Count(), 7);
    // Compared inside EXPECT_TRUE, so that a failure does not print 200,000 characters twice.
    EXPECT_TRUE(ui.Memo1->Lines().Strings(3) == "--- " + name.toStdString());
}

// A field is one line: of a pasted text with line breaks only the first line goes in, where
// the cursor is, and what the field shows signs the poem.
TEST_F(Window, AFieldTakesTheFirstLineOfAPastedText) {
    struct Case {
        const char* held;
        // With "ab" and the cursor at 1, the "x" before the first break goes between the letters
        // and gives "axb". A text that starts with a break has an empty first line and changes
        // nothing.
        int cursor;
        const char* pasted;
        const char* shown;
    } cases[] = {
        {"", 0, "Line1\nLine2", "Line1"}, {"ab", 1, "x\r\ny\nz", "axb"},
        {"ab", 2, "\nrest", "ab"},        {"ab", 0, "first\u2029second", "firstab"},
        {"", 0, "one\rtwo", "one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        ui.author->setFocus();
        ui.author->setText(QString::fromUtf8(c.held));
        ui.author->setCursorPosition(c.cursor);
        QTest::keyClick(ui.author, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(ui.author->text(), QString::fromUtf8(c.shown));
    }
    // Setting the text from code follows the same rule as a paste: it ends at the first break.
    ui.author->setText("Edgar\nAllan");
    EXPECT_EQ(ui.author->text(), "Edgar");
    ui.verses->setText("1");
    QTest::mouseClick(ui.Go_Button, Qt::LeftButton);
    finish_work();
    EXPECT_EQ(lines_of(ui.Memo1->Lines()).at(3), "--- Edgar");
}

TEST_F(Window, EnlargingMovesNothing) {
    std::vector<QRect> before;
    for (QWidget* w : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        before.push_back(w->geometry());
    form.resize(900, 700);
    // Lets pending resize events run, since a layout could move the controls only then.
    QTest::qWait(1);
    std::vector<QRect> after;
    for (QWidget* w : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        after.push_back(w->geometry());
    EXPECT_EQ(after, before);
}

TEST_F(Window, ClosesWithoutAQuestion) {
    press_go("3");
    // The poem has not been saved, yet the script holds no answer for a dialog, as none is
    // expected.
    ModalScript no_dialogs{};
    EXPECT_TRUE(form.close());
}

// The text area's lines follow its text: a line break at the very end starts no further
// line, and every character stays as it is.
TEST_F(Window, LinesAreAViewOfTheText) {
    struct Case {
        QString text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n\n", {"a", ""}},
        {"\n\nz", {"", "", "z"}},
        {"tab\there", {"tab\there"}},
        {QString::fromUtf8("a\u00A0b \u00E9"),
         {"a\xC2\xA0"
          "b \xC3\xA9"}},
        {QString(5000, 'w'), {std::string(5000, 'w')}},
    };
    // One reference serves for all the cases, although the text is replaced underneath it each
    // time.
    TMemoStrings& lines = ui.Memo1->Lines();
    for (const Case& c : cases) {
        ui.Memo1->setPlainText(c.text);
        EXPECT_EQ(lines_of(lines), c.lines) << c.text.left(20).toStdString();
    }

    lines.Clear();
    for (const char* s : {"x", "", "y"})
        lines.Add(s);
    EXPECT_EQ(lines.Count(), 3);
    // Add ends its line with a break, so the empty string in the middle leaves a line of its own.
    EXPECT_EQ(ui.Memo1->toPlainText(), "x\n\ny\n");

    ui.Memo1->setPlainText("a\nb");
    // The last line, "b", has no break yet. Add has to end it first, or the two would run together
    // as "bc".
    lines.Add("c");
    EXPECT_EQ(lines.Count(), 3);
    EXPECT_EQ(ui.Memo1->toPlainText(), "a\nb\nc\n");
    // Three lines have the indexes 0 to 2, so the count itself is already out of range.
    EXPECT_THROW(lines.Strings(3), Exception);
    EXPECT_THROW(lines.Strings(-1), Exception);
}

TEST_F(Window, LinesFollowEditsAfterBeingRead) {
    TMemoStrings& lines = ui.Memo1->Lines();
    press_go("1");
    ASSERT_EQ(lines.Count(), 7);
    // The poem ends with a break, so the cursor stands on an empty line that is not counted.
    // Typing there makes it the eighth line, at index 7.
    to_the_end(*ui.Memo1);
    QTest::keyClicks(ui.Memo1, "by hand");
    EXPECT_EQ(lines.Count(), 8);
    EXPECT_EQ(lines.Strings(7), "by hand");
    QTest::keyClick(ui.Memo1, Qt::Key_Backspace);
    EXPECT_EQ(lines.Strings(7), "by han");

    // Lines added outside a handler reach the widget once events run.
    lines.Add("later");
    QApplication::processEvents();
    EXPECT_TRUE(ui.Memo1->toPlainText().endsWith("by han\nlater\n"));
}

// A window manager cuts a caption that does not fit beside its title bar's buttons.
TEST_F(Window, TheErrorBoxIsWideEnoughForItsTitle) {
    struct Width {
        int box = 0;
        int caption = 0; // the title in the desktop's title font, in bold
        int bar = 0;
    };
    const auto shown = [this](const QString& title, const char* message) {
        Width w;
        // The title belongs to the whole application, so the old one is kept here and put back
        // below for the tests that follow.
        const QString program = std::exchange(Application->Title, title);
        {
            ModalScript script{[&](QWidget* box) {
                QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
                font.setBold(true);
                // Measured while the box is open, since the widget is within reach only during the
                // script.
                w = {box->width(), QFontMetrics(font).horizontalAdvance(box->windowTitle()),
                     box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box)};
                error_box()(box);
            }};
            Application->ShowException(std::make_exception_ptr(std::runtime_error(message)), &form);
        }
        Application->Title = program;
        return w;
    };
    const QString long_title = "Glumquill, the writer of gloomy verses";
    const char* wide = "A message wider than the title of its box, with a path: /tmp/a/b/c/d/e";
    // Room for an icon and at least two buttons beside the caption.
    const Width short_message = shown(long_title, "Done");
    // The height of the title bar stands in for the width of one icon or button, as the style
    // gives no figure for those of the window manager.
    EXPECT_GE(short_message.box, short_message.caption + 3 * short_message.bar);
    // The message is the same in both boxes, so only the title can account for the extra width.
    EXPECT_GT(short_message.box, shown("x", "Done").box);
    // A message wider than its caption alone decides the width.
    EXPECT_EQ(shown("glumquill", wide).box, shown("x", wide).box);
}

TEST(StandardErrorBox, AddsAFullStopAfterACharacterAboveIt) {
    // The rule compares the last character with the full stop by character code. An apostrophe, a
    // closing bracket and an exclamation mark come before it and stay as they are; digits and
    // letters, accented ones too, come after it and get a full stop. An empty message stays empty.
    struct Case {
        std::string message;
        QString shown;
    } cases[] = {
        {"Integer overflow", "Integer overflow."},
        {"Done.", "Done."},
        {"Heaven!", "Heaven!"},
        {"(at most 5)", "(at most 5)"},
        {"'x'", "'x'"},
        {"ends in 7", "ends in 7."},
        {"", ""},
        {"caf\xC3\xA9", QString::fromUtf8("caf\u00E9.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(StandardErrorBox, TitleComesFromTheProgramFile) {
    // The title is the file name up to its first dot, with the first letter kept and the rest in
    // lower case: "GlumQuill.bin.old" gives "Glumquill". A dot in a folder name does not count.
    struct Case {
        QString file;
        QString title;
    } cases[] = {
        {"/usr/bin/glumquill", "glumquill"},
        {"/opt/GlumQuill.bin.old", "Glumquill"},
        {"relative/MY_POEMS", "My_poems"},
        {"/a.b/x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationTitle(c.file), c.title) << c.file.toStdString();
}

} // namespace

namespace {

// Where no box can show a handler's error, it is one line on standard error, as the program
// reports everything it cannot show.
TEST(Events, AnErrorNoBoxCanShowIsOneLineOnStandardError) {
    const std::filesystem::path file = fresh_folder("events") / "stderr";
    // Text still buffered must leave before the switch, or it would end up in the file.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int to_file = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // This check can end the test early, so it stands before standard error is redirected.
    ASSERT_GE(to_file, 0);
    ::dup2(to_file, STDERR_FILENO);
    ::close(to_file);
    // With no box set, HandleEvent has to catch the exception and report it in another way.
    SetErrorBox(nullptr);
    HandleEvent([](TObject*) { throw Exception("the ink ran dry"); }, nullptr);
    // Puts a working box back, so that later tests in the same process see their errors in a
    // dialog again.
    SetErrorBox([](std::exception_ptr error, QWidget* owner) {
        Application->ShowException(std::move(error), owner);
    });
    // Flushed while the descriptor still points to the file; later the text would go to the
    // restored stream.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The program's name stands in front, and the message gets its full stop as it does in the
    // box.
    EXPECT_EQ(file_bytes(file), "glumquill: the ink ran dry.\n");
    std::filesystem::remove_all(file.parent_path());
}

} // namespace
