// SPDX-License-Identifier: MIT
#include "forms.h"

#include "dialogs.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/sysutils.h"
#include "windowsystem.h"
#include "x11frame.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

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
    if (OnWayland())
        resize(client.size());
    else
        setGeometry(client);
    if (fitted_)
        frameWatch_.reset();
}

TApplication::TApplication(std::unique_ptr<QApplication> toolkit) : toolkit_(std::move(toolkit)) {
    Application = this;
    SetErrorBox([this](std::exception_ptr error, QWidget* owner) {
        ShowException(std::move(error), owner);
    });
    IgnoreWriteSignals();
    WatchEndSignals();
    Title = ApplicationTitle(QCoreApplication::applicationFilePath());
}

TApplication::~TApplication() {
    forms_.clear();
    if (Application == this) {
        SetErrorBox(nullptr);
        Application = nullptr;
    }
}

// A logout or Ctrl+C during a save closes the windows, as the user would: the save ends whole,
// then the program. The socket stays open as long as the process: the handler may write to it
// at any moment.
void TApplication::WatchEndSignals() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return; // the signals end the program at once, as by default
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, toolkit_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, [fd = ends[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        QApplication::closeAllWindows();
    });
    HoldEndSignalsForSaves(ends[1]);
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
