// SPDX-License-Identifier: MIT
// The main window under a real window manager or compositor: run by ctest under openbox on
// Xvfb and under a headless Weston (tests/desktop/).
#include "qt_support.h"
#include "window_fixture.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <functional>

namespace {

using namespace testing_support;

const QRect stored(128, 55, 544, 465);

QString x_tool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

int x_number(const QString& text, const QString& label) {
    const auto match = QRegularExpression(label + QStringLiteral(":\\s*(-?\\d+)")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The frame as the X server and the window manager have it, in device pixels: the client
// window's place and size and the extents the window manager says it drew.
QRect x_frame(WId window) {
    const QString id = QString::number(window);
    const QString info = x_tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const QString extents = x_tool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    const auto m =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    if (!m.hasMatch())
        return {};
    const int left = m.captured(1).toInt(), right = m.captured(2).toInt();
    const int top = m.captured(3).toInt(), bottom = m.captured(4).toInt();
    return {x_number(info, QStringLiteral("Absolute upper-left X")) - left,
            x_number(info, QStringLiteral("Absolute upper-left Y")) - top,
            x_number(info, QStringLiteral("Width")) + left + right,
            x_number(info, QStringLiteral("Height")) + top + bottom};
}

// The X server's view of the frame once `wanted` holds, or the last one seen after 5 s: the
// window manager carries out the program's requests in its own time.
QRect x_frame_once(WId window, const std::function<bool(const QRect&)>& wanted) {
    QRect seen;
    (void)QTest::qWaitFor(
        [&] {
            seen = x_frame(window);
            return wanted(seen);
        },
        5000);
    return seen;
}

WId x_transient_for(WId window) {
    const QString text =
        x_tool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                         QStringLiteral("WM_TRANSIENT_FOR")});
    const auto m = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)")).match(text);
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

class Desktop : public Window {
protected:
    void SetUp() override {
        // Wayland lets no program activate its own window.
        if (on_x11())
            return Window::SetUp();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // The window manager frames the window some time after it is shown.
    bool framed() {
        return QTest::qWaitFor([this] { return !form.windowHandle()->frameMargins().isNull(); },
                               5000) &&
               QTest::qWaitFor([this] { return form.frameGeometry().size() == form.frameSize(); });
    }
};

TEST_F(Desktop, TheFrameHasTheStoredSizeAndPlace) {
    ASSERT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(stored));
    ASSERT_TRUE(framed()) << "no frame reported";
    // Wayland leaves the place to the compositor.
    const bool placed = on_x11();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return form.frameGeometry().size() == stored.size() &&
               (!placed || form.frameGeometry().topLeft() == stored.topLeft());
    })) << form.frameGeometry();
    if (on_x11()) {
        EXPECT_EQ(x_frame_once(form.winId(), [](const QRect& r) { return r == stored; }), stored);
    }
    std::printf("frame: %d, %d, %d x %d on %s\n", form.frameGeometry().x(),
                form.frameGeometry().y(), form.frameGeometry().width(),
                form.frameGeometry().height(), qPrintable(QGuiApplication::platformName()));
}

// Run on a screen too small for the stored frame, for example at a scale of 2.
TEST_F(Desktop, AFrameTooLargeForTheScreenStaysOnIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_FALSE(screen->availableGeometry().contains(stored)) << "screen large enough";
    ASSERT_TRUE(framed()) << "no frame reported";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return screen->availableGeometry().contains(form.frameGeometry());
    })) << form.frameGeometry()
        << " on " << screen->availableGeometry();
    if (on_x11()) {
        const QRect device(QPoint(0, 0), screen->size() * screen->devicePixelRatio());
        const QRect seen =
            x_frame_once(form.winId(), [&](const QRect& r) { return device.contains(r); });
        EXPECT_TRUE(device.contains(seen)) << seen << " on " << device;
    }
}

TEST_F(Desktop, TheErrorBoxBelongsToTheWindowAndStandsInTheMiddle) {
    ASSERT_TRUE(framed());
    WId owner = 0;
    QRect box_frame;
    {
        ModalScript script{[&](QWidget* box) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            owner = x_transient_for(box->winId());
            box_frame = x_frame(box->winId());
            error_box()(box);
        }};
        press_go("abc");
    }
    EXPECT_EQ(owner, form.winId());
    const QPoint screen_centre = QRect(QPoint(0, 0), form.screen()->size()).center();
    EXPECT_LE((box_frame.center() - screen_centre).manhattanLength(), 24)
        << box_frame << " on a screen centred at " << screen_centre;
}

} // namespace
