// SPDX-License-Identifier: MIT
// The main window under a real window manager or compositor: run by ctest under openbox on
// Xvfb and under a headless Weston (tests/desktop/).
#include "atspi_client.h"
#include "platform/widgets/longtext.h"
#include "qt_support.h"
#include "slicing_support.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryFile>
#include <QVersionNumber>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include <unistd.h>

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

// What another X client reads from `selection` (the clipboard, or the primary selection) with
// xclip, as `target`. The program answers it from its event loop, which turns while the client
// runs.
QByteArray x_clipboard(const char* target, const char* selection = "clipboard") {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QString::fromLatin1(selection), QStringLiteral("-o"),
                 QStringLiteral("-t"), QString::fromLatin1(target)});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000))
        xclip.kill();
    xclip.waitForFinished();
    return xclip.readAllStandardOutput();
}

// Another program pastes exactly the text selected, or selected and copied, offered to it as
// plain text: a short text, and one long enough that the window keeps the store's pieces of it
// and makes it UTF-8 on a worker.
TEST_F(Desktop, AnotherProgramPastesExactlyTheSelectedText) {
    if (!on_x11())
        GTEST_SKIP() << "xclip reads the clipboard of an X server";
    const QString text = QString::fromUtf8("a\u00A0b\tc \u00E9\nsecond line\n\n\U0001D50A end");
    QString long_text;
    for (int i = 0; i < 5000; ++i)
        long_text += QString::fromUtf8("line\u00A0%1 \U0001D50A\n").arg(i);
    for (const QString& t : {text, long_text}) {
        SCOPED_TRACE(t.size());
        ui.Memo1->setPlainText(t);
        ui.Memo1->setFocus();
        QTest::keyClick(ui.Memo1, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(x_clipboard("UTF8_STRING", "primary"), t.toUtf8());
        QTest::keyClick(ui.Memo1, Qt::Key_C, Qt::ControlModifier);
        finish_work();
        const QByteArray targets = x_clipboard("TARGETS");
        EXPECT_TRUE(targets.contains("UTF8_STRING")) << targets.toStdString();
        EXPECT_FALSE(targets.contains("text/html")) << targets.toStdString();
        EXPECT_EQ(x_clipboard("UTF8_STRING"), t.toUtf8());
    }
}

// Another program reads a long selection, made with Ctrl+A, or then copied with Ctrl+C, from the
// text made ready on a worker, not from the window: the window only hands the text over. A
// program that asks at once, as a clipboard manager does, waits for the worker rather than the
// window for the text. The text is exact; the longest turn of the event loop while the program
// reads is reported.
TEST_F(Desktop, AnotherProgramReadsALongSelectionReadAhead) {
    if (!on_x11())
        GTEST_SKIP() << "xclip reads the selection of an X server";
    QString text;
    for (int i = 0; i < 200'000; ++i)
        text += QString::fromUtf8("verse\u00A0%1 \U0001D50A\n").arg(i);
    ui.Memo1->setPlainText(text);
    ui.Memo1->setFocus();
    for (const QClipboard::Mode mode : {QClipboard::Selection, QClipboard::Clipboard}) {
        const bool copied = mode == QClipboard::Clipboard;
        SCOPED_TRACE(copied ? "copied" : "selected");
        for (const bool at_once : {true, false}) {
            SCOPED_TRACE(at_once ? "read at once" : "read once ready");
            QTest::keyClick(ui.Memo1, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(ui.Memo1, Qt::Key_A, Qt::ControlModifier);
            if (copied)
                QTest::keyClick(ui.Memo1, Qt::Key_C, Qt::ControlModifier);
            const QPointer<const SelectionData> selection =
                qobject_cast<const SelectionData*>(QGuiApplication::clipboard()->mimeData(mode));
            ASSERT_TRUE(selection);
            ASSERT_FALSE(selection->Ready());
            if (!at_once) {
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return selection && selection->Ready(); }, 30000));
            }
            QElapsedTimer turn;
            turn.start();
            qint64 longest = 0;
            const EveryTurn timing([&](int) { longest = std::max(longest, turn.restart()); });
            EXPECT_EQ(x_clipboard("UTF8_STRING", copied ? "clipboard" : "primary"), text.toUtf8());
            ASSERT_TRUE(selection);
            EXPECT_EQ(selection->ReadWhenAsked(), 0) << "made UTF-8 by the window when asked";
            std::printf("%s, %s: longest turn while another program read %lld lines: %lld ms\n",
                        copied ? "copied" : "selected", at_once ? "at once" : "once ready",
                        static_cast<long long>(text.count(QLatin1Char('\n'))),
                        static_cast<long long>(longest));
        }
    }
}

// A text that another program holds on the clipboard is pasted whole with Ctrl+V, and one it
// holds as the selection with the middle button, fetched while the window's work runs rather
// than inside the key or the click: a short text, and one long enough that the program gives it
// in increments. The longest turn of the event loop meanwhile is reported.
TEST_F(Desktop, AnotherProgramsTextIsPastedWithoutTheKeyWaitingForIt) {
    if (!on_x11())
        GTEST_SKIP() << "xclip holds the clipboard of an X server";
    QString long_text;
    for (int i = 0; i < 200'000; ++i)
        long_text += QString::fromUtf8("verse\u00A0%1 \U0001D50A\n").arg(i);
    for (const char* selection : {"clipboard", "primary"}) {
        for (const QString& text :
             {QString::fromUtf8("a\u00A0b\tc \u00E9\nsecond line\n\n\U0001D50A end"), long_text}) {
            SCOPED_TRACE(selection);
            SCOPED_TRACE(text.size());
            QTemporaryFile file;
            ASSERT_TRUE(file.open());
            file.write(text.toUtf8());
            file.flush();
            QProcess owner;
            owner.start(QStringLiteral("xclip"),
                        {QStringLiteral("-i"), QStringLiteral("-selection"),
                         QString::fromLatin1(selection), QStringLiteral("-quiet"),
                         file.fileName()});
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return x_clipboard("UTF8_STRING", selection) == text.toUtf8(); }, 10000));
            ui.Memo1->setPlainText({});
            ui.Memo1->setFocus();
            QElapsedTimer turn;
            turn.start();
            qint64 longest = 0;
            const EveryTurn timing([&](int) { longest = std::max(longest, turn.restart()); });
            if (selection[0] == 'c')
                QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
            else
                QTest::mouseClick(ui.Memo1->viewport(), Qt::MiddleButton, {}, QPoint(20, 10));
            EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty()) << "read inside the key or click";
            finish_work();
            EXPECT_TRUE(ui.Memo1->toPlainText() == text);
            std::printf("longest turn while pasting %lld bytes of another program's %s: %lld ms\n",
                        static_cast<long long>(text.toUtf8().size()), selection,
                        static_cast<long long>(longest));
            owner.kill();
            owner.waitForFinished();
        }
    }
}

// Input as the window system delivers it: xdotool on the X server, which is the display itself
// on X11 and, for Weston nested in an X server, the compositor's input. Null where it cannot
// reach the window: a Wayland compositor with no input device.
bool real_input() {
    return on_x11() || !qEnvironmentVariableIsEmpty("DISPLAY");
}

void xdotool(const QStringList& arguments) {
    x_tool(QStringLiteral("xdotool"), arguments);
}

// Where a point of `window`'s client area is on the X server's screen, in its pixels. Nested,
// the compositor's screen is the X server's, and a window as large as it stands at its corner.
QPoint on_screen(const QWidget& window, QPoint at) {
    if (on_x11())
        return window.mapToGlobal(at) * window.devicePixelRatio();
    const QMargins frame = window.windowHandle()->frameMargins();
    return (at + QPoint(frame.left(), frame.top())) * window.devicePixelRatio();
}

// From the corner each time: nested, the compositor's pointer adds up relative moves, and one
// that comes as the pointer enters may be lost.
void click(const QPoint& at) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0"),
             QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// Asks the window system to close `window`: through the window manager on X11; on Wayland by
// a click on the close button that Qt draws at the right of its title bar.
void close_through_window_system(const QWidget& window) {
    if (on_x11())
        return close_through_window_manager(window.winId());
    const QMargins frame = window.windowHandle()->frameMargins();
    const int right = window.frameGeometry().width() - frame.right();
    click(QPoint(right - 20, frame.top() / 2) * window.devicePixelRatio());
}

// A compositor places a window as large as its screen at the corner (see on_screen).
class Filling : public Desktop {
protected:
    void SetUp() override {
        if (!real_input())
            GTEST_SKIP() << "needs input through the window system: Weston nested in Xvfb";
        Desktop::SetUp();
        ASSERT_TRUE(framed());
        if (!on_x11()) {
            ASSERT_LT(QGuiApplication::primaryScreen()->size().width(), stored.width())
                << "the window would stand anywhere on a larger screen";
        }
        // Nested, the compositor's pointer follows relative moves: from the corner, they add up.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    }
};

// Notes the keys that reach a window from the window system, before anything can drop them.
class KeysSeen : public QObject {
public:
    explicit KeysSeen(QWindow* window) : window_(window) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (receiver == window_ && event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
    QList<int> keys;

private:
    QWindow* window_;
};

// Closing by the window system while the progress shows: nothing modal keeps the window open.
// The run is held until the close, so that it cannot end first.
TEST_F(Filling, ClosingTheWindowStopsTheFill) {
    using namespace std::chrono_literals;
    SlicingForTest slicing(10ms, 0ms);
    bool asked = false;
    bool pointer_busy = false;
    EveryTurn closer([&](int) {
        if (asked || !progress_in(form))
            return;
        asked = true;
        pointer_busy = QApplication::overrideCursor() != nullptr;
        const HeldRun held(form);
        // A request the window system lost is asked again; one the window ignores never helps.
        for (int tries = 0; tries < 3 && form.isVisible(); ++tries) {
            close_through_window_system(form);
            (void)QTest::qWaitFor([&] { return !form.isVisible(); }, 3000);
        }
    });
    press_go("200000");
    EXPECT_TRUE(asked) << "no progress shown";
    EXPECT_FALSE(form.isVisible());
    EXPECT_LT(ui.Memo1->Lines().Count(), 200'006);
    // Qt's Wayland client before 6.6.1 (6.5.4 in 6.5) crashes now and then animating a busy
    // pointer. See docs/workarounds.md, "Busy pointer on Wayland".
    const QVersionNumber qt = QLibraryInfo::version();
    EXPECT_EQ(pointer_busy, on_x11() || qt >= QVersionNumber(6, 6, 1) ||
                                (qt >= QVersionNumber(6, 5, 4) && qt < QVersionNumber(6, 6)));
}

// A click into the text area, then Return and letters while the progress shows: Return does
// not cancel, and nothing typed lands anywhere. The run waits until the keys have come.
TEST_F(Filling, KeysDuringTheFillLeaveThePoemWhole) {
    using namespace std::chrono_literals;
    SlicingForTest slicing(10ms, 0ms);
    std::unique_ptr<KeysSeen> seen;
    EveryTurn typist([&](int) {
        if (seen || !progress_in(form))
            return;
        // Installed after the run's own filter, it sees the keys first.
        seen = std::make_unique<KeysSeen>(form.windowHandle());
        click(on_screen(form, ui.Memo1->geometry().center()));
        xdotool({QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("KP_Enter"),
                 QStringLiteral("a"), QStringLiteral("space"), QStringLiteral("b")});
        (void)QTest::qWaitFor([&] { return seen->keys.contains(Qt::Key_B); }, 5000);
    });
    ui.Memo1->setFocus();
    press_go("200000");
    ASSERT_TRUE(seen) << "no progress shown";
    EXPECT_EQ(seen->keys,
              (QList<int>{Qt::Key_Return, Qt::Key_Enter, Qt::Key_A, Qt::Key_Space, Qt::Key_B}));
    EXPECT_TRUE(ui.Memo1->toPlainText() == one_step_text("200000"));
    EXPECT_EQ(form.focusWidget(), ui.Go_Button);
}

// A screen reader walks the window over the accessibility bus while GO fills the text area: it
// waits for each answer until the event loop turns, so while one listens the fill's turns come
// more often, each with less work. The slice clock moves on by 1 ms a reading, which a slice makes
// once a batch. The slowest answer is reported.
// Run on a session bus of its own with the accessibility bus's launcher
// (with_accessibility_bus.sh).
TEST_F(Desktop, AScreenReaderIsAnsweredWhileGoFills) {
    const QString bus = accessibility_bus();
    if (bus.isEmpty())
        GTEST_SKIP() << "no accessibility bus: needs a session bus and at-spi2-core";
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
        GTEST_SKIP() << "the toolkit does not use the accessibility bus";
    std::atomic<bool> filling{false};
    AccessibilityClient reader(bus, QCoreApplication::applicationName(), 100,
                               [&] { return filling.load(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.Ready(); }, 20000))
        << "the reader found no window";
    const AccessibilityClient::Answers idle = reader.Seen();

    // The most lines that went in between two turns of the event loop: with nobody listening,
    // one slice takes the whole poem.
    int most = 0, last = 0;
    const auto count = [&] {
        const int now = ui.Memo1->Store().LineCount();
        most = std::max(most, now - last);
        last = now;
    };
    {
        EveryTurn counter([&](int) { count(); });
        const SliceLength slices(
            [&] { return SliceRun::Busy(form) && ui.Memo1->Store().LineCount() > 1; });
        filling = true;
        press_go("100000");
        filling = false;
        count();
        EXPECT_LE(slices.PerTurn(), 2 * Slicing().listened_slice.count())
            << "ms of the slice clock a turn, in " << slices.Turns() << " turns";
    }
    EXPECT_EQ(ui.Memo1->Lines().Count(), 100'006);
    EXPECT_LE(most, 100'006 / 8) << "lines a turn";

    const AccessibilityClient::Answers seen = reader.Seen();
    std::printf("%d calls answered while GO ran, the slowest in %.1f ms; %d calls before it, "
                "%d failed\n",
                seen.during, static_cast<double>(seen.slowest_during_ns) / 1e6, idle.calls,
                seen.failed);
    EXPECT_EQ(seen.failed, 0);
    EXPECT_GT(seen.during, 0) << "no call answered before GO was done";
}

// The processor time `pid` has used so far, in milliseconds; -1 once it is gone.
long cpu_ms(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // After the name in parentheses: state, then utime and stime at places 12 and 13.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 14)
        return -1;
    return (fields[11].toLong() + fields[12].toLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

// The program itself, closed through the window system while a long GO fills its text area,
// ends with status 0 and says nothing.
TEST_F(Filling, TheProgramClosedDuringALongGoEndsWithStatusZero) {
    QProcess program;
    // A sanitizer's list of the suppressions it used is no word of the program's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       environment.value(QStringLiteral("LSAN_OPTIONS")) +
                           QStringLiteral(":print_suppressions=0"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(GLUMQUILL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    // Where a point of the program's client area is: on Wayland its window takes the corner
    // of the screen and the frame this one has.
    std::function<QPoint(QPoint)> at;
    WId main = 0;
    if (on_x11()) {
        const auto windows = [&] {
            return x_tool(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(pid)})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return windows().size() == 1; }, 10000));
        main = windows().constFirst().toULongLong();
        xdotool(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(main)});
        at = [&](QPoint p) {
            const QString info =
                x_tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(main)});
            return p + QPoint(x_number(info, QStringLiteral("Absolute upper-left X")),
                              x_number(info, QStringLiteral("Absolute upper-left Y")));
        };
    } else {
        // Shown once it has gone quiet after starting.
        long last = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QTest::qWait(300);
                const long now = cpu_ms(pid);
                return now > 0 && std::exchange(last, now) == now;
            },
            20000));
        at = [this](QPoint p) { return on_screen(form, p); };
    }
    // The verse-count field and GO, where the stored layout puts them.
    click(at(QPoint(228, 74)));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("type"),
             QStringLiteral("1000000")});
    click(at(QPoint(364, 68)));
    // A million verses take well under a second: the program is stopped once GO is under way
    // until the request to close has reached it, so that the request meets the GO.
    const long start = cpu_ms(pid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cpu_ms(pid) - start >= 50; }, 20000)) << "no GO";
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    QElapsedTimer closing;
    closing.start();
    if (on_x11())
        close_through_window_manager(main);
    else
        close_through_window_system(form);
    // Passed on by the window manager, or the compositor, to the program's queue.
    QTest::qWait(300);
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGCONT), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    std::printf("ended %lld ms after the close request, on %s\n",
                static_cast<long long>(closing.elapsed()),
                qPrintable(QGuiApplication::platformName()));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError(), QByteArray());
}

} // namespace
