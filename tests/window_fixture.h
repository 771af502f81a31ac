// SPDX-License-Identifier: MIT
#pragma once

#include "controls.h"
#include "generator/defaults.h"
#include "generator/poemrun.h"
#include "generator_support.h"
#include "qt_support.h"
#include "window/glumquillunit.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// The texts the author and verse fields start with: the command line's defaults.
inline const QString default_author_text = QString::fromUtf8(glumquill::random_author);
inline const QString default_verses_text = QString::fromUtf8(glumquill::default_verses);

inline Lines lines_of(TStrings& lines) {
    Lines result;
    for (int i = 0; i < lines.Count(); ++i)
        result.emplace_back(lines.Strings(i));
    return result;
}

// The text that one setPlainText of the noon poem of `verses` verses gives.
inline QString one_step_text(const char* verses) {
    glumquill::GeneratorState g = state_at(noon);
    TStringList poem;
    glumquill::poem_run(g, glumquill::random_author, verses, poem);
    QString text;
    for (const std::string& line : poem.Lines())
        text += QString::fromStdString(line) + QLatin1Char('\n');
    TMemo memo;
    memo.setPlainText(text);
    return memo.toPlainText();
}

// The main window, shown and active, driving a generator whose clock reads noon.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QWidget* focused() const { return QApplication::focusWidget(); }

    // Clicks GO and lets the event loop run until the poem is in.
    void press_go(const QString& verses, const QString& author = default_author_text) {
        ui.verses->setText(verses);
        ui.author->setText(author);
        QTest::mouseClick(ui.Go_Button, Qt::LeftButton);
        finish_work();
    }

    // Lets the event loop run until the window's long work is over.
    void finish_work() {
        while (SliceRun::Busy(form))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    glumquill::GeneratorState generator = state_at(noon);
    TForm1 form{generator};
    const Controls ui{form};
};

} // namespace testing_support
