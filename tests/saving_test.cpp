// SPDX-License-Identifier: MIT
#include "fd_support.h"
#include "saving_fixture.h"
#include "slicing_support.h"
#include "window/saving.h"

#include <QClipboard>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <memory>

#include <unistd.h>

using namespace testing_support;

namespace {

// A catalogue with a translation for every text: "[text]".
class EveryText final : public QTranslator {
public:
    // The catalogue is in use exactly as long as the object lives, so a test reads its
    // untranslated texts before declaring one. Copying is deleted because a copy would never
    // install itself, yet its destructor would still remove a translator.
    EveryText() { QCoreApplication::installTranslator(this); }
    ~EveryText() override { QCoreApplication::removeTranslator(this); }
    EveryText(const EveryText&) = delete;
    EveryText& operator=(const EveryText&) = delete;

    // A QTranslator with no file loaded counts as empty, and Qt does not announce a language
    // change for an empty one. Answering false makes Qt treat this one as a loaded catalogue.
    bool isEmpty() const override { return false; }
    // Context, disambiguation and plural count are ignored, so each lookup succeeds. The brackets
    // tell a text that went through the translator from one that did not.
    QString translate(const char*, const char* source, const char*, int) const override {
        return QLatin1Char('[') + QString::fromUtf8(source) + QLatin1Char(']');
    }
};

// The order is fixed, because the German test compares the list with literals position by
// position; a new entry has to be added there too. The two fields give their contents, so typing
// into them changes the list, while Memo1 gives only its accessible name and its text does not
// count.
QStringList texts_of(const TForm1& f) {
    const Controls c(f);
    return {f.windowTitle(),  c.Author_label->text(), c.Label1->text(),
            c.Label2->text(), c.Go_Button->text(),    c.Save_button->text(),
            c.author->text(), c.verses->text(),       c.Memo1->accessibleName()};
}

// Captures what the save dialog shows, then chooses `name`.
ModalScript::Act look_and_choose(const QString& name, QString* title, QString* accept) {
    // The lambda copies the name and the two pointers, so the strings pointed to must outlive the
    // script that runs it.
    return [=](QWidget* w) {
        *title = w->windowTitle();
        // Without a button box in the dialog, `accept` keeps its old value.
        if (auto* buttons = w->findChild<QDialogButtonBox*>())
            *accept = buttons->button(QDialogButtonBox::Save)->text();
        choose(name)(w);
    };
}

// Each case goes through the real save dialog and compares the whole file, so a missing line end
// fails as surely as an extra one.
TEST_F(Saving, WritesEveryLineWithCrLf) {
    struct Case {
        const char* name;
        // Runs on a cleared text area. Filling by "x\ny" and by "x\ny\n" has to give the same
        // file, "x\r\ny\r\n": a final line break ends the last line and does not start an empty
        // one.
        std::function<void(TForm1&)> fill;
        QByteArray bytes;
    } cases[] = {
        {"lines",
         [](TForm1& f) {
             // The empty string in the middle must come out as a bare line end, giving "a", an
             // empty line and "b".
             for (const char* s : {"a", "", "b"})
                 Controls(f).Memo1->Lines().Add(s);
         },
         QByteArray("a\r\n\r\nb\r\n")},
        {"no final line break", [](TForm1& f) { Controls(f).Memo1->setPlainText("x\ny"); },
         "x\r\ny\r\n"},
        {"one final line break", [](TForm1& f) { Controls(f).Memo1->setPlainText("x\ny\n"); },
         "x\r\ny\r\n"},
        {"tab and UTF-8",
         [](TForm1& f) { Controls(f).Memo1->setPlainText(QString::fromUtf8("\tcaf\u00E9")); },
         "\tcaf\xC3\xA9\r\n"},
        {"long line", [](TForm1& f) { Controls(f).Memo1->setPlainText(QString(5000, 'w')); },
         QByteArray(5000, 'w') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one form, and a case that adds lines would otherwise append to the text
        // of the case before it.
        ui.Memo1->Lines().Clear();
        c.fill(form);
        // Each case gets its own file, such as "no-final-line-break.txt". A name used twice would
        // bring up the overwrite question, for which the script below has no answer.
        const QString file = path(QString::fromUtf8(c.name).replace(' ', '-') + ".txt");
        {
            // The script must be in place before Save is pressed, because the dialog it handles
            // comes up during that press.
            ModalScript script{choose(file)};
            press_save();
        }
        EXPECT_EQ(read_file(file), c.bytes);
    }
}

TEST_F(Saving, APoemEndsWithItsSignatureAndFourLineEnds) {
    press_go("3");
    {
        ModalScript script{choose(path("poem.txt"))};
        press_save();
    }
    const QByteArray bytes = read_file(path("poem.txt"));
    EXPECT_EQ(bytes, QByteArray::fromStdString(with_crlf(noon_poem)));
    // The text area is held against the same constant as the file, so the line ends written to
    // disk must not find their way back into it.
    EXPECT_EQ(lines_of(ui.Memo1->Lines()), noon_poem) << "saving changed the text area";
}

TEST_F(Saving, AsksBeforeReplacingAFileUntilTheAnswerIsYes) {
    const QString existing = path("old.txt");
    write_file(existing, "old poem");
    ui.Memo1->Lines().Clear(); // an empty text area empties the file
    BoxSeen asked;
    Shown again_no, again_cancel, again_esc;
    {
        // File dialog and question alternate. No, Cancel and Esc each bring the file dialog back,
        // and the `choose` that follows records what it then shows. NoButton with a key answers
        // from the keyboard instead of by a button; the final Return presses the default button
        // and ends the chain.
        ModalScript script{choose(existing),
                           answer(QMessageBox::No, &asked),
                           choose(existing, &again_no),
                           answer(QMessageBox::Cancel),
                           choose(existing, &again_cancel),
                           answer(QMessageBox::NoButton, nullptr, Qt::Key_Escape),
                           choose(existing, &again_esc),
                           answer(QMessageBox::NoButton, nullptr, Qt::Key_Return)};
        press_save();
    }
    EXPECT_EQ(asked.text, "Are you sure you want to overwrite file?");
    EXPECT_EQ(asked.title, "Confirm");
    EXPECT_EQ(asked.icon, QMessageBox::Question);
    // Sorting makes the check independent of the order in which the box lays out its buttons; "&"
    // sorts before letters, which puts Cancel last.
    asked.buttons.sort();
    EXPECT_EQ(asked.buttons, (QStringList{"&No", "&Yes", "Cancel"}));
    EXPECT_EQ(asked.default_button, "&Yes");
    EXPECT_TRUE(asked.placement.belongs_to(form));
    EXPECT_LE(asked.placement.off_centre, 1);
    // After each refusal the dialog must come back with the refused name and its folder, so that
    // the user can go on from there.
    for (const Shown* s : {&again_no, &again_cancel, &again_esc}) {
        EXPECT_EQ(s->name_box, "old.txt");
        EXPECT_EQ(s->folder, QDir(dir.path()).absolutePath());
    }
    // The old file held 8 bytes and the text area is empty, so a size of 0 shows that the file was
    // really replaced.
    EXPECT_EQ(QFileInfo(existing).size(), 0) << "Enter answers Yes";
}

TEST_F(Saving, ANewNameAfterNoSavesWithoutAQuestion) {
    const QString existing = path("old.txt");
    write_file(existing, "old poem");
    press_go("1");
    {
        // The script ends with the new name: nothing exists under it, so no second question
        // follows.
        ModalScript script{choose(existing), answer(QMessageBox::No), choose(path("new.txt"))};
        press_save();
    }
    EXPECT_EQ(read_file(existing), "old poem");
    // The poem starts with an empty line, hence the line end before its first words.
    EXPECT_TRUE(read_file(path("new.txt")).startsWith("\r\nIn the beggar's lair"));

    // Cancelling the dialog after a No ends the save without writing.
    {
        ModalScript script{choose(existing), answer(QMessageBox::No), cancel_dialog()};
        press_save();
    }
    EXPECT_EQ(read_file(existing), "old poem");
}

// The name box takes a pasted name's first line: the file saved is the name shown.
TEST_F(Saving, APastedNameWithALineBreakSavesUnderItsFirstLine) {
    press_go("1");
    QApplication::clipboard()->setText("poem\nsecond line");
    QString typed;
    {
        // The name is entered by hand here, since the test is about a real paste with Ctrl+V into
        // the name box.
        ModalScript script{[&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            QLineEdit* edit = name_box(dialog);
            dialog->activateWindow();
            // A widget gets the keyboard focus only in an active window, so the paste waits for
            // that.
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            edit->setFocus();
            // The box starts out with a pattern, which would otherwise mix with the pasted name.
            edit->clear();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            typed = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
            // Should Return not have accepted the name, the dialog is closed here; otherwise the
            // modal loop would keep press_save from returning and the test would hang.
            if (dialog->isVisible())
                dialog->reject();
        }};
        press_save();
    }
    EXPECT_EQ(typed, "poem");
    // Comparing the whole folder also rules out a second file named after the other line. The
    // extension is added by the save, as "poem" was typed without one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"poem.txt"});
}

// With too little memory left for the dialog, Save says so instead of opening it; with room
// again it saves.
TEST_F(Saving, WithoutMemoryForTheDialogSaveSaysOutOfMemory) {
    if (address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
    // The poem is made before the limit drops, so that only the dialog has to do with little
    // memory.
    press_go("1");
    QString shown;
    {
        // VmSize is in KiB, and 32 << 10 adds 32768 KiB, that is 32 MiB of room; the outer shift
        // turns KiB into bytes. With a VmSize of 500000 KiB the limit is 532768 KiB, or 545554432
        // bytes.
        LoweredLimit limit(
            RLIMIT_AS, static_cast<rlim_t>(status_kib("VmSize") + (std::size_t{32} << 10)) << 10);
        ModalScript script{[&](QWidget* w) {
            // The limit goes back up first, because looking into the box needs memory of its own.
            limit.restore();
            error_box (&shown)(w);
        }};
        press_save();
    }
    EXPECT_EQ(shown, "Out of memory.");
    {
        ModalScript script{choose(path("poem.txt"))};
        press_save();
    }
    EXPECT_TRUE(read_file(path("poem.txt")).startsWith("\r\nIn the beggar's lair"));
}

TEST_F(Saving, TheDialogStartsWithAPatternAndRemembersTheLastChoice) {
    ui.Memo1->setPlainText("x");
    Shown first, second;
    {
        // The pattern in the name box filters the list; it names no file.
        ModalScript script{[&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            // Taken before any key is sent, so these are the values the dialog opened with.
            first = {name_box(dialog)->text(), dialog->directory().absolutePath(),
                     dialog->selectedNameFilter()};
            name_box(dialog)->setFocus();
            QTest::keyClick(name_box(dialog), Qt::Key_Return);
            EXPECT_TRUE(dialog->isVisible());
            // No extension is given; the file turns up as "poem.txt" below.
            choose("poem")(w);
        }};
        press_save();
    }
    EXPECT_EQ(first.name_box, "*.txt");
    EXPECT_EQ(first.folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(first.type, "Text File (*.txt)");
    EXPECT_EQ(read_file(path("poem.txt")), "x\r\n");
    EXPECT_FALSE(QFile::exists(path("*.txt")));

    // Any File shows every name and still appends the default extension.
    {
        ModalScript script{choose("verse", &second, "Any File (*)")};
        press_save();
    }
    // Each dialog starts from the choice before it: "poem.txt" here, then "verse.txt" together
    // with the filter Any File in the third.
    EXPECT_EQ(second.name_box, "poem.txt");
    EXPECT_EQ(read_file(path("verse.txt")), "x\r\n");
    Shown third;
    {
        // A name that already has an extension keeps it: the file is "named.old", not
        // "named.old.txt".
        ModalScript script{choose("named.old", &third)};
        press_save();
    }
    EXPECT_EQ(third.type, "Any File (*)");
    EXPECT_EQ(third.name_box, "verse.txt");
    EXPECT_EQ(read_file(path("named.old")), "x\r\n");
}

// Ctrl+S is a click on Save, wherever the focus is: the dialog opens, Esc closes it and
// nothing is written; a name chosen saves the text area as the button does.
TEST_F(Saving, CtrlSSavesFromTheTextAreaAndFromAField) {
    ui.Memo1->setPlainText("kept");
    // The three controls all take text input, so each could swallow the key press before it
    // reaches the window.
    for (QWidget* control : std::initializer_list<QWidget*>{ui.Memo1, ui.author, ui.verses}) {
        SCOPED_TRACE(control->objectName().toStdString());
        // Back from a dialog, as the window manager brings it back.
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        control->setFocus();
        QString title;
        {
            ModalScript script{[&](QWidget* w) {
                ASSERT_NE(qobject_cast<QFileDialog*>(w), nullptr);
                title = w->windowTitle();
                QTest::keyClick(w, Qt::Key_Escape);
            }};
            // The key goes to the control itself and not to the window, so the shortcut has to
            // work from inside an editor.
            QTest::keyClick(control, Qt::Key_S, Qt::ControlModifier);
        }
        EXPECT_EQ(title, "Save As");
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "Esc wrote a file";
    }
    // A fresh form serves as the yardstick: had Ctrl+S typed anything into the name or the number
    // field, the lists would differ. The text area's content is not in the list and is checked on
    // its own below.
    EXPECT_EQ(texts_of(form), texts_of(TForm1(generator)));
    EXPECT_EQ(ui.Memo1->toPlainText(), "kept");

    const QString existing = path("old.txt");
    write_file(existing, "old poem");
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ui.author->setFocus();
    {
        ModalScript script{choose(existing), answer(QMessageBox::Yes)};
        QTest::keyClick(ui.author, Qt::Key_S, Qt::ControlModifier);
        // A save goes on over turns of the event loop, so the work is finished before the file is
        // read.
        finish_work();
    }
    EXPECT_EQ(read_file(existing), "kept\r\n");
}

// What a catalogue translates is the toolkit's; the program's texts are its own.
TEST_F(Saving, NoCatalogueChangesTheProgramsTexts) {
    const QStringList before = texts_of(form);
    const QString existing = path("old.txt");
    write_file(existing, "old poem");
    EveryText catalogue;
    // Two ways for a translation to get in are covered: a form built while the catalogue is
    // installed, and one that was already there when it came.
    EXPECT_EQ(texts_of(TForm1(generator)), before);
    EXPECT_EQ(texts_of(form), before);

    Shown shown;
    BoxSeen asked, error;
    QString title, accept;
    {
        // Cancelling the question leads back to the file dialog, so the script needs a third step
        // to leave it.
        ModalScript script{look_and_choose(existing, &title, &accept),
                           answer(QMessageBox::Cancel, &asked), cancel_dialog()};
        press_save();
    }
    {
        ModalScript script{error_box(&error)};
        press_go("abc");
    }
    // The catalogue was in use: the toolkit's texts come from it.
    EXPECT_EQ(title, "[Save As]");
    EXPECT_TRUE(asked.buttons.contains("[&Yes]")) << asked.buttons.join(' ').toStdString();

    {
        // A second round is needed for the file type, which look_and_choose does not record.
        ModalScript script{choose(existing, &shown), answer(QMessageBox::Cancel), cancel_dialog()};
        press_save();
    }
    EXPECT_EQ(shown.type, "Text File (*.txt)");
    EXPECT_EQ(asked.title, "Confirm");
    EXPECT_EQ(asked.text, "Are you sure you want to overwrite file?");
    EXPECT_EQ(error.text, "'abc' is not a valid integer value.");
    EXPECT_EQ(error.title, Application->Title);
    EXPECT_EQ(read_file(existing), "old poem");
}

// Under a German locale, as ctest's window_tests_german entry runs it.
class German : public Saving {
protected:
    void SetUp() override {
        // This asks for the system's locale, which comes from the environment. The skip returns
        // before the base SetUp, so no form is built for a test that will not run.
        if (QLocale::system().language() != QLocale::German)
            GTEST_SKIP() << "runs under LC_ALL=de_DE.UTF-8, as ctest's window_tests_german";
        Saving::SetUp();
    }
};

TEST_F(German, QtsDialogsSpeakGermanAndTheProgramsTextsStay) {
    const QStringList ours = texts_of(form);
    const QString existing = path("old.txt");
    write_file(existing, "old poem");
    QString title, accept;
    BoxSeen asked;
    {
        ModalScript script{look_and_choose(existing, &title, &accept),
                           answer(QMessageBox::Cancel, &asked), cancel_dialog()};
        press_save();
    }
    // The titles and buttons that Qt supplies change with the locale, while the question's title
    // and text, set by the program, stay English.
    EXPECT_EQ(title, "Speichern unter");
    EXPECT_EQ(accept, "S&peichern");
    EXPECT_EQ(asked.default_button, "&Ja");
    asked.buttons.sort();
    EXPECT_EQ(asked.buttons, (QStringList{"&Ja", "&Nein", "Abbrechen"}));
    EXPECT_EQ(asked.title, "Confirm");
    EXPECT_EQ(asked.text, "Are you sure you want to overwrite file?");
    EXPECT_EQ(read_file(existing), "old poem");

    const std::unique_ptr<QMenu> menu(ui.Memo1->CreateStandardContextMenu());
    // Taking the first action of an empty list is undefined, so the test stops here if there is
    // none.
    ASSERT_FALSE(menu->actions().isEmpty());
    // The part after the tab is the shortcut, which is translated as well: "Strg" stands for Ctrl.
    EXPECT_EQ(menu->actions().constFirst()->text(),
              QString::fromUtf8("&R\u00FCckg\u00E4ngig\tStrg+Z"));
    EXPECT_EQ(ours, (QStringList{"Form1", "Author's Name:", "Number of Verses:", "Glumquill",
                                 "GO !!!", "Save", "random", "3", "Poem"}));
}

TEST_F(German, TheProgresssCancelIsQts) {
    using namespace std::chrono_literals;
    // Each reading of the clock counts as 10 ms and the progress has no delay, so it shows early
    // in the run on a fast machine too.
    const SlicingForTest slicing(10ms, 0ms);
    QString cancel;
    EveryTurn act([&](int) {
        QWidget* progress = progress_in(form);
        // Turns before the progress shows are passed over, and so are those after the click, as
        // `cancel` is then filled.
        if (!progress || !cancel.isEmpty())
            return;
        QPushButton* button = cancel_in(*progress);
        ASSERT_NE(button, nullptr);
        // The text is read before the click, which may take the progress and its button away.
        cancel = button->text();
        button->click();
    });
    press_go("200000");
    EXPECT_EQ(cancel, "Abbrechen");
}

// Lines whose reading fails, as when memory runs out while the text is converted: nothing
// is touched, neither an old file nor a new name.
TEST(SaveLines, TextThatCannotBeReadLeavesEveryFileAsItWas) {
    class Unreadable final : public TStrings {
    public:
        void Clear() override {}
        void Add(std::string_view) override {}
        int Count() const override { return 3; }
        std::string_view Strings(int index) const override {
            if (index == 2)
                throw std::bad_alloc();
            return "a line";
        }
    } lines;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString old = dir.filePath("old.txt");
    write_file(old, "an old poem");
    EXPECT_THROW(SaveLines(lines, QFile::encodeName(old).toStdString()), std::bad_alloc);
    EXPECT_EQ(read_file(old), "an old poem");
    const QString fresh = dir.filePath("new.txt");
    EXPECT_THROW(SaveLines(lines, QFile::encodeName(fresh).toStdString()), std::bad_alloc);
    EXPECT_FALSE(QFile::exists(fresh));
}

// Each save's way and its reason go to the logging category glumquill.save, off unless asked
// for: a file with another hard link is written in place, for that link.
TEST(SaveLines, TellsHowEachSaveGoesAndWhyWhenAsked) {
    // A message handler is a plain function pointer, so its lambda can capture nothing; a static
    // list is within its reach. It is cleared because it would keep its entries if the test ran
    // again in the same process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QLatin1String(context.category) == QLatin1String("glumquill.save"))
                logged << text;
        });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString linked = dir.filePath("poem.txt");
    write_file(linked, "an old poem");
    // The second name raises the file's link count to 2, which is what makes the save write in
    // place.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(dir.filePath("another name")).constData()),
              0);
    const QString fresh = dir.filePath("new.txt");
    TStringList lines;
    lines.Add("a line");
    const auto save = [&](const QString& name) {
        SaveLines(lines, QFile::encodeName(name).toStdString());
    };
    save(linked);
    EXPECT_EQ(logged, QStringList()) << "on without being asked";

    QLoggingCategory::setFilterRules(QStringLiteral("glumquill.save.debug=true"));
    save(linked);
    save(fresh);
    // The rules and the handler apply to the whole process, so both are put back before the checks
    // and later tests log as usual.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(before);
    EXPECT_EQ(logged,
              QStringList({linked + ": the old file is written in place: other hard links lead to "
                                    "the old file",
                           fresh + ": a new file takes the name: nothing under the name yet"}));
    // Reading through the other name proves the writing in place: a new file put under "poem.txt"
    // would have left the old poem here.
    EXPECT_EQ(read_file(dir.filePath("another name")), "a line\r\n");
}

} // namespace
