// SPDX-License-Identifier: MIT
#include "forms.h"

#include "dialogs.h"
#include "platform/runtime/errorline.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/sysutils.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

TApplication* Application = nullptr;

namespace {

void apply_font_height(QWidget* w) {
    const QVariant height = w->property("FontHeight");
    if (!height.isValid())
        return;
    QFont f = w->font();
    f.setPixelSize(std::abs(height.toInt()));
    w->setFont(f);
}

} // namespace

TForm::TForm(QWidget* parent) : QWidget(parent) {}

TForm::~TForm() = default;

void TForm::setLeft(int left) {
    left_ = left;
    move(left_, top_);
}

void TForm::setTop(int top) {
    top_ = top;
    move(left_, top_);
}

void TForm::Loaded() {
    apply_font_height(this);
    for (QWidget* control : findChildren<QWidget*>())
        apply_font_height(control);
    for (QLabel* label : findChildren<QLabel*>())
        label->adjustSize();
    QWidget* first = nextInFocusChain();
    while (first != this && !(first->focusPolicy() & Qt::TabFocus))
        first = first->nextInFocusChain();
    if (first != this)
        first->setFocus();
    HandleEvent(OnCreate, this);
}

// On X11 a window manager states the frame it drew in _NET_FRAME_EXTENTS, after it has
// reparented the window; until then the toolkit's guesses at the frame can be far off, and the
// moves that come with the reparenting may come before the statement.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    // Null where the platform is not X11.
    static std::unique_ptr<FrameExtentsWatch> Start(QWidget& window,
                                                    std::function<void()> reported) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return nullptr;
        static constexpr std::string_view name = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr);
        if (!reply)
            return nullptr;
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return std::unique_ptr<FrameExtentsWatch>(
            new FrameExtentsWatch(window, std::move(reported), atom));
    }
    ~FrameExtentsWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom == atom_ && window_.windowHandle() &&
            property->window == window_.windowHandle()->winId())
            // The toolkit reads the new extents when this event reaches it, after this filter.
            QMetaObject::invokeMethod(&window_, reported_, Qt::QueuedConnection);
        return false;
    }

private:
    FrameExtentsWatch(QWidget& window, std::function<void()> reported, xcb_atom_t atom)
        : window_(window), reported_(std::move(reported)), atom_(atom) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    QWidget& window_;
    std::function<void()> reported_;
    xcb_atom_t atom_;
};

// The window is placed before it is mapped, which keeps it on a small or scaled screen from
// the start and fits it at once where the platform knows the frame already (offscreen).
void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fitted_)
        return;
    if (!frameWatch_)
        frameWatch_ = FrameExtentsWatch::Start(*this, [this] { Place(); });
    Place();
}

// Away from X11 a frame that comes later comes with the move that places the framed window
// (Wayland's decorations). With no window manager no frame ever comes, and the client area
// keeps the stored size.
void TForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!fitted_ && isVisible() && !frameWatch_)
        Place();
}

// The stored size is the outer size, frame included, at the stored position; until the frame is
// known it is the client area's. A frame that would leave the screen's free area is moved onto
// it, and shrunk only when it cannot fit at all; one that fits keeps the stored position exactly.
void TForm::Place() {
    const QWindow* window = windowHandle();
    const QMargins margins = window ? window->frameMargins() : QMargins();
    fitted_ = !margins.isNull();
    if (outer_.isEmpty())
        outer_ = size();
    QRect frame(QPoint(left_, top_), outer_);
    if (const QScreen* on = screen()) {
        const QRect area = on->availableGeometry();
        frame.setSize(frame.size().boundedTo(area.size()));
        frame.moveTo(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()),
                     std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    }
    // The client area's own place, so that no guess of the toolkit's about the frame counts.
    const QRect client = frame.marginsRemoved(margins);
    // Wayland places windows itself.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        resize(client.size());
    else
        setGeometry(client);
    if (fitted_)
        frameWatch_.reset();
}

namespace {

QtMessageHandler toolkit_messages = nullptr;

// The toolkit ends the process with abort() when no platform can start, a display that does
// not answer say: one line and exit status 1 instead, with no core. Its warnings above it
// tell which display.
void start_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (toolkit_messages)
            toolkit_messages(type, context, message);
        return;
    }
    PrintError("cannot open a window: no window system answered.");
    std::_Exit(1);
}

std::unique_ptr<QApplication> start_toolkit(int& argc, char** argv) {
    toolkit_messages = qInstallMessageHandler(start_messages);
    auto toolkit = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkit_messages);
    return toolkit;
}

} // namespace

std::string MissingDisplay(std::string_view platform) {
    const QString platforms = platform.empty() ? qEnvironmentVariable("QT_QPA_PLATFORM")
                                               : QString::fromLocal8Bit(platform);
    // A list is tried in turn, and a name may carry options after a colon.
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return {};
    }
    for (const char* session : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
        if (!qEnvironmentVariableIsEmpty(session))
            return {};
    return "cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)";
}

TApplication::TApplication(int& argc, char** argv) : toolkit_(start_toolkit(argc, argv)) {
    Application = this;
    SetErrorBox([this](std::exception_ptr error, QWidget* owner) {
        ShowException(std::move(error), owner);
    });
    IgnoreWriteSignals();
    Title = ApplicationTitle(QCoreApplication::applicationFilePath());
    // Metric twins of the fonts the layout names, where the originals are missing.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                              QStringLiteral("Liberation Serif"));
    // The toolkit's own dialogs and buttons speak the user's language, the first of their
    // interface languages that Qt has a catalogue for. The program's texts are its own and
    // go through no catalogue.
    auto* qt = new QTranslator(toolkit_.get());
    if (qt->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
}

TApplication::~TApplication() {
    forms_.clear();
    if (Application == this) {
        SetErrorBox(nullptr);
        Application = nullptr;
    }
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    forms_.push_back(std::move(form));
}

int TApplication::Run() {
    if (TForm* form = MainForm())
        form->show();
    return QApplication::exec();
}

void TApplication::ShowException(std::exception_ptr error, QWidget* owner) {
    MessageBox(QMessageBox::Critical, Title, ErrorBoxText(ExceptionMessage(error)), mbOK,
               owner ? owner : MainForm());
}

QString ApplicationTitle(const QString& programFile) {
    QString name = QFileInfo(programFile).fileName();
    if (const auto dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const std::string& message) {
    return QString::fromStdString(AddFullStop(message));
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}
