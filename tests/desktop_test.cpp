// SPDX-License-Identifier: MIT
// The main window under a real window manager or compositor: run by ctest under openbox on
// Xvfb and under a headless Weston (tests/desktop/).
#include "qt_support.h"
#include "slicing_support.h"
#include "window_fixture.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

// Asks the window manager to close `window`, as a click on its close button does.
void close_through_window_manager(WId window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = atom->atom;
    message.data.data32[1] = 2; // from a pager or task bar: the user's own request
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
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
    const QPoint screen_centre = QRect(QPoint(0, 0), form.screen()->size()).center();
    {
        ModalScript script{[&](QWidget* box) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            owner = x_transient_for(box->winId());
            box_frame = x_frame_once(box->winId(), [&](const QRect& r) {
                return (r.center() - screen_centre).manhattanLength() <= 24;
            });
            error_box()(box);
        }};
        press_go("abc");
    }
    EXPECT_EQ(owner, form.winId());
    EXPECT_LE((box_frame.center() - screen_centre).manhattanLength(), 24)
        << box_frame << " on a screen centred at " << screen_centre;
}

// Qt drops a close request for a window that a modal dialog blocks; the progress dialog of a
// long GO must not keep the window open.
TEST_F(Desktop, ClosingTheWindowUnderTheProgressDialogStopsTheFill) {
    if (!on_x11())
        GTEST_SKIP() << "asks an X11 window manager";
    ASSERT_TRUE(framed());
    using namespace std::chrono_literals;
    SlicingForTest slicing(10ms, 0ms);
    bool asked = false;
    EveryTurn closer([&](int) {
        if (!asked && QApplication::activeModalWidget()) {
            asked = true;
            close_through_window_manager(form.winId());
        }
    });
    press_go("200000");
    EXPECT_TRUE(asked) << "no progress dialog";
    EXPECT_FALSE(form.isVisible());
    EXPECT_LT(form.Memo1->Lines().Count(), 200'006);
}

// The program itself, closed while a long GO fills its text area, ends with status 0.
TEST_F(Desktop, TheProgramClosedDuringALongGoEndsWithStatusZero) {
    if (!on_x11())
        GTEST_SKIP() << "types through an X server";
    QProcess program;
    // A sanitizer's list of the suppressions it used is no word of the program's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       environment.value(QStringLiteral("LSAN_OPTIONS")) +
                           QStringLiteral(":print_suppressions=0"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(GLUMQUILL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const QString pid = QString::number(program.processId());
    const auto windows = [&] {
        return x_tool(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), pid})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows().size() == 1; }, 10000));
    const QString main = windows().constFirst();
    const auto xdotool = [&](const QString& arguments) {
        x_tool(QStringLiteral("xdotool"), arguments.arg(main).split(QLatin1Char(' ')));
    };
    xdotool(QStringLiteral("windowactivate --sync %1"));
    // The verse-count field and GO, where the stored layout puts them; "type" takes the rest.
    xdotool(QStringLiteral("mousemove --window %1 228 74 click 1 key ctrl+a type 1000000"));
    xdotool(QStringLiteral("mousemove --window %1 364 68 click 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows().size() == 2; }, 20000))
        << "no progress dialog";
    close_through_window_manager(main.toULongLong());
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError(), QByteArray());
}

} // namespace
