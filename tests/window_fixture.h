// SPDX-License-Identifier: MIT
#pragma once

#include "generator_support.h"
#include "qt_support.h"
#include "window/glumquillunit.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

inline Lines lines_of(TStrings& lines) {
    Lines result;
    for (int i = 0; i < lines.Count(); ++i)
        result.emplace_back(lines.Strings(i));
    return result;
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

    void press_go(const char* verses, const char* author = "random") {
        form.verses->setText(verses);
        form.author->setText(author);
        QTest::mouseClick(form.Go_Button, Qt::LeftButton);
    }

    glumquill::GeneratorState generator = state_at(noon);
    TForm1 form{generator};
};

} // namespace testing_support
