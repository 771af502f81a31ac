// SPDX-License-Identifier: MIT
#include "slices.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

bool is_input(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace slices {

// Over the foot of a control: what a run is doing, how far it is, and Qt's own Cancel, in the
// desktop's language. It takes no focus, so the focus stays where the user left it.
class ProgressStrip final : public QFrame {
public:
    // A child of the window, not of `place`: a click on it would give `place` the focus.
    ProgressStrip(QWidget& place, const QString& text) : QFrame(place.window()), place_(place) {
        setObjectName(QStringLiteral("progress"));
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
        bar_ = new QProgressBar(this);
        bar_->setFormat(text + QStringLiteral(" %p%"));
        bar_->setAccessibleName(text);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        cancel_ = box->button(QDialogButtonBox::Cancel);
        cancel_->setAccessibleName(cancel_->text().remove(QLatin1Char('&')));
        cancel_->setFocusPolicy(Qt::NoFocus);
        connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
        auto* row = new QHBoxLayout(this);
        row->addWidget(bar_, 1);
        row->addWidget(box);
        place.installEventFilter(this);
        Fit();
        show();
        raise();
    }
    ~ProgressStrip() override {
        if (pointer_)
            QApplication::changeOverrideCursor(Qt::WaitCursor);
    }
    ProgressStrip(const ProgressStrip&) = delete;
    ProgressStrip& operator=(const ProgressStrip&) = delete;

    void Show(int done, int total) {
        bar_->setMaximum(total);
        bar_->setValue(done);
    }
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &place_ &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            Fit();
        return false;
    }

protected:
    // The busy pointer is the whole program's; over Cancel the ordinary arrow is wanted.
    void enterEvent(QEnterEvent* event) override {
        QFrame::enterEvent(event);
        pointer_ = true;
        QApplication::changeOverrideCursor(Qt::ArrowCursor);
    }
    void leaveEvent(QEvent* event) override {
        QFrame::leaveEvent(event);
        pointer_ = false;
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    }

private:
    void Fit() {
        const int height = sizeHint().height();
        const QPoint corner = place_.mapTo(parentWidget(), QPoint(0, place_.height() - height));
        setGeometry(QRect(corner, QSize(place_.width(), height)));
    }

    QWidget& place_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelled_ = false;
    bool pointer_ = false;
};

// Drops input to one window while it lives: what reaches the window, before it goes to a
// control (a click would move the focus), and what is sent to its controls or shortcuts. Only
// the progress strip's clicks pass; Esc presses its Cancel.
class InputBlock final : public QObject {
public:
    explicit InputBlock(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~InputBlock() override { qApp->removeEventFilter(this); }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

    void Let(ProgressStrip* progress) { progress_ = progress; }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!is_input(event->type()))
            return false;
        if (receiver->isWindowType()) {
            if (receiver != window_.windowHandle())
                return false;
            Escape(event);
            return !passes(event);
        }
        QWidget* widget = nullptr;
        for (QObject* o = receiver; o && !widget; o = o->parent())
            if (o->isWidgetType())
                widget = static_cast<QWidget*>(o);
        if (!widget || widget->window() != &window_)
            return false;
        if (in_progress(widget))
            return false;
        Escape(event);
        return true;
    }

private:
    bool in_progress(const QWidget* widget) const {
        return progress_ && (widget == progress_ || progress_->isAncestorOf(widget));
    }

    void Escape(const QEvent* event) {
        if (progress_ && event->type() == QEvent::KeyPress &&
            static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape)
            progress_->Cancel();
    }

    // A press goes to the control under it, which may take the focus: only Cancel's passes.
    // The pointer's moves and releases reach the controls, which drop them but for the strip,
    // so that it sees the pointer come and go.
    bool passes(QEvent* event) const {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            if (!progress_)
                return false;
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QWidget* under = window_.childAt(at);
            return under && in_progress(under);
        }
        default:
            return false;
        }
    }

    QWidget& window_;
    ProgressStrip* progress_ = nullptr;
};

} // namespace slices

SliceSettings& Slicing() {
    static SliceSettings settings;
    return settings;
}

SliceRun::SliceRun(QWidget& place, QString text)
    : place_(place), window_(*place.window()), text_(std::move(text)), shown_(window_.isVisible()),
      start_(Slicing().clock()), deadline_(start_ + Slicing().slice),
      input_(std::make_unique<slices::InputBlock>(window_)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

SliceRun::~SliceRun() {
    progress_.reset();
    QApplication::restoreOverrideCursor();
}

bool SliceRun::Turn(int done, int total) {
    if (end_ != SliceEnd::Done)
        return false;
    const SliceSettings& settings = Slicing();
    if (!progress_ && total > 0 && settings.clock() - start_ >= settings.progress_delay) {
        progress_ = std::make_unique<slices::ProgressStrip>(place_, text_);
        input_->Let(progress_.get());
    }
    if (progress_)
        progress_->Show(done, total);
    // One turn: what waits is handled, without waiting for more.
    QCoreApplication::processEvents();
    if (shown_ && !window_.isVisible()) {
        end_ = SliceEnd::Closed;
        return false;
    }
    if (progress_ && progress_->Cancelled()) {
        end_ = SliceEnd::Cancelled;
        return false;
    }
    deadline_ = settings.clock() + settings.slice;
    return true;
}

void PacedLines::Add(std::string_view s) {
    lines_.Add(s);
    // The clock is read now and then, not for every line.
    if (++added_ % 256 == 0 && run_.Expired() && !run_.Turn(0, 0))
        throw SliceStopped();
}
