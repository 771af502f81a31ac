// SPDX-License-Identifier: MIT
// Keys typed into the fields and the text area. Run on Qt's offscreen platform, where the
// keys are Qt's own events, and under openbox on Xvfb (tests/desktop/), where they come
// through the X server from a keyboard layout, as a person's keys do.
#include "window_fixture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace testing_support;

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QString text_of(const QWidget* control) {
    if (const auto* area = qobject_cast<const TMemo*>(control))
        return area->toPlainText();
    return control->property("text").toString();
}

struct KeyPress {
    const char* name;
    // The character as Qt's test events type it, where there is no layout.
    char character;
    Qt::KeyboardModifiers modifiers;
    // The same keys for xdotool, on the layout below; a space between keys pressed in turn.
    const char* x_keys;
    // Where empty, the US layout.
    const char* layout;
    QString typed;
};

std::ostream& operator<<(std::ostream& os, const KeyPress& k) {
    return os << k.name;
}

class Keyboard : public Window, public ::testing::WithParamInterface<KeyPress> {
protected:
    void TearDown() override {
        if (on_x11() && *GetParam().layout) {
            EXPECT_TRUE(run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}));
        }
    }

    // Types the keys, then "x", into the focused control, and waits for the "x": what the
    // keys typed stands before it. Through the X server where there is one.
    QString type(QWidget* control, const KeyPress& k) {
        control->setFocus();
        if (!on_x11()) {
            QTest::keyClick(control, k.character, k.modifiers);
            QTest::keyClick(control, Qt::Key_X);
        } else {
            const QStringList keys = QString::fromLatin1(k.x_keys).split(QLatin1Char(' '));
            EXPECT_TRUE(run(QStringLiteral("xdotool"),
                            QStringList{QStringLiteral("key")} + keys + QStringList{"x"}));
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return text_of(control).endsWith(QLatin1Char('x')); }, 5000))
            << "the keys never arrived";
        return text_of(control).chopped(1);
    }
};

TEST_P(Keyboard, TypesIntoEachFieldAndTheTextArea) {
    const KeyPress& k = GetParam();
    if (*k.layout) {
        if (!on_x11())
            GTEST_SKIP() << "no keyboard layout can be set on "
                         << QGuiApplication::platformName().toStdString()
                         << "; this row runs under openbox on Xvfb";
        ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {QString::fromLatin1(k.layout)}));
    }
    for (QWidget* control : std::initializer_list<QWidget*>{ui.author, ui.verses, ui.Memo1}) {
        SCOPED_TRACE(control->objectName().toStdString());
        ui.author->clear();
        ui.verses->clear();
        ui.Memo1->clear();
        EXPECT_EQ(type(control, k), k.typed);
    }
    EXPECT_EQ(ui.Save_button->text(), "Save");
}

// Alt with a character is an accelerator, and there are none; AltGr and dead keys on a
// German keyboard type characters.
INSTANTIATE_TEST_SUITE_P(
    Keys, Keyboard,
    ::testing::Values(KeyPress{"plain_letter", 'q', Qt::NoModifier, "q", "", "q"},
                      KeyPress{"shifted_letter", 'G', Qt::ShiftModifier, "shift+g", "", "G"},
                      KeyPress{"alt_letter", 's', Qt::AltModifier, "alt+s", "", ""},
                      KeyPress{"alt_shift_letter", 'G', Qt::AltModifier | Qt::ShiftModifier,
                               "alt+shift+g", "", ""},
                      KeyPress{"alt_digit", '7', Qt::AltModifier, "alt+7", "", ""},
                      KeyPress{"altgr_q_on_a_german_layout", '\0', Qt::NoModifier,
                               "ISO_Level3_Shift+q", "de", "@"},
                      KeyPress{"altgr_e_on_a_german_layout", '\0', Qt::NoModifier,
                               "ISO_Level3_Shift+e", "de", QString::fromUtf8("\u20AC")},
                      KeyPress{"dead_acute_then_e_on_a_german_layout", '\0', Qt::NoModifier,
                               "dead_acute e", "de", QString::fromUtf8("\u00E9")}),
    [](const ::testing::TestParamInfo<KeyPress>& info) { return std::string(info.param.name); });

} // namespace
