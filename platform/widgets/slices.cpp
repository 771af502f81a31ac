// SPDX-License-Identifier: MIT
#include "slices.h"

#include "events.h"
#include "windowsystem.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVersionNumber>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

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

// The busy pointer, where the toolkit animates one safely. Qt's Wayland client reads a pointer
// frame's callback that it has just freed (QTBUG-117067, fixed in 6.5.4 and 6.6.1): under KWin's
// animated pointer a long paste crashed in 3 of 39 runs. There the pointer stays as it is, and
// the strip says that work goes on. See docs/workarounds.md, "Busy pointer on Wayland".
bool busy_pointer() {
    const QVersionNumber qt = QLibraryInfo::version();
    static const bool shown = !OnWayland() || qt >= QVersionNumber(6, 6, 1) ||
                              (qt >= QVersionNumber(6, 5, 4) && qt < QVersionNumber(6, 6));
    return shown;
}

bool listened(const SliceSettings& settings) {
    return settings.listened ? settings.listened() : QAccessible::isActive();
}

} // namespace

namespace slices {

// Over the foot of a control: what a run is doing, how far it is, and, when it is counted, Qt's
// own Cancel, in the desktop's language. It takes no focus, so the focus stays where the user left
// it. Assistive tools meet it as the window's status bar, named by what it shows, with the bar's
// value in percent.
class ProgressStrip final : public QFrame {
    Q_OBJECT

public:
    // A child of the window, not of `place`: a click on it would give `place` the focus.
    ProgressStrip(QWidget& place, const QString& text, bool counted, bool cancellable)
        : QFrame(place.window()), place_(place) {
        static const bool accessible = [] {
            QAccessible::installFactory(&ProgressStrip::Accessible);
            return true;
        }();
        (void)accessible;
        setObjectName(QStringLiteral("progress"));
        setAccessibleName(text);
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 0);
        bar_->setFormat(text + QStringLiteral(" %p%"));
        bar_->setAccessibleName(text);
        auto* row = new QHBoxLayout(this);
        // A bar with no total shows no text of its own.
        if (!counted)
            row->addWidget(new QLabel(text, this));
        row->addWidget(bar_, 1);
        if (cancellable) {
            auto* box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
            QPushButton* button = box->button(QDialogButtonBox::Cancel);
            button->setAccessibleName(button->text().remove(QLatin1Char('&')));
            button->setFocusPolicy(Qt::NoFocus);
            connect(button, &QPushButton::clicked, this, [this] { Cancel(); });
            row->addWidget(box);
        }
        cancellable_ = cancellable;
        place.installEventFilter(this);
        parentWidget()->installEventFilter(this);
        Fit();
        show();
        raise();
    }
    ~ProgressStrip() override {
        if (pointer_ && busy_pointer())
            QApplication::changeOverrideCursor(Qt::WaitCursor);
    }
    ProgressStrip(const ProgressStrip&) = delete;
    ProgressStrip& operator=(const ProgressStrip&) = delete;

    // In percent, which is what a screen reader says; a total of 0 shows work going on.
    void Show(qint64 done, qint64 total) {
        if (total <= 0)
            return bar_->setRange(0, 0);
        bar_->setRange(0, 100);
        bar_->setValue(static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100)));
    }
    void Cancel() {
        if (!cancellable_)
            return;
        cancelled_ = true;
        emit cancelled();
    }
    bool Cancelled() const { return cancelled_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((watched == &place_ || watched == parentWidget()) &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            Fit();
        return false;
    }

signals:
    void cancelled();

protected:
    // The busy pointer is the whole program's; over Cancel the ordinary arrow is wanted.
    void enterEvent(QEnterEvent* event) override {
        QFrame::enterEvent(event);
        pointer_ = true;
        if (busy_pointer())
            QApplication::changeOverrideCursor(Qt::ArrowCursor);
    }
    void leaveEvent(QEvent* event) override {
        QFrame::leaveEvent(event);
        pointer_ = false;
        if (busy_pointer())
            QApplication::changeOverrideCursor(Qt::WaitCursor);
    }

private:
    static QAccessibleInterface* Accessible(const QString& key, QObject* object) {
        if (key == QLatin1String(staticMetaObject.className()) && object->isWidgetType())
            return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
        return nullptr;
    }

    // The foot of `place`, as far as the window shows it: a window larger than the screen
    // (a scaled one on a small screen) is cut by the screen's edge, and a control reaching past
    // the window's own foot by that.
    void Fit() {
        QWidget& window = *parentWidget();
        const QRect whole = window.rect();
        QRect seen = whole;
        // Wayland keeps a window's place on the screen to itself; it shows the window whole.
        if (const QScreen* screen = window.screen(); screen && !OnWayland()) {
            const QRect area = screen->availableGeometry();
            seen &= QRect(window.mapFromGlobal(area.topLeft()), area.size());
        }
        if (seen.isEmpty())
            seen = whole;
        QRect under = QRect(place_.mapTo(&window, QPoint(0, 0)), place_.size()) & seen;
        if (under.isEmpty())
            under = seen;
        const int height = std::min(sizeHint().height(), seen.height());
        setGeometry(
            QRect(QPoint(under.left(), under.bottom() + 1 - height), QSize(under.width(), height)));
    }

    QWidget& place_;
    QProgressBar* bar_;
    bool cancellable_ = false;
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

SliceRun::SliceRun(QWidget& place, QString text, Step step, End end, SliceProgress progress)
    : QObject(place.window()), place_(place), window_(*place.window()), text_(std::move(text)),
      step_(std::move(step)), end_(std::move(end)), kind_(progress), shown_(window_.isVisible()),
      start_(Slicing().clock()), deadline_(start_), timer_(this),
      input_(std::make_unique<slices::InputBlock>(window_)) {
    setObjectName(QStringLiteral("run"));
    if (busy_pointer())
        QApplication::setOverrideCursor(Qt::WaitCursor);
    window_.installEventFilter(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SliceRun::Turn);
    timer_.start(0);
}

SliceRun::~SliceRun() {
    if (running_)
        Finish(SliceEnd::Closed);
}

void SliceRun::Progress(qint64 done, qint64 total) {
    done_ = done;
    total_ = total;
    if (progress_)
        progress_->Show(done, total);
}

bool SliceRun::Busy(const QWidget& window) {
    const auto runs = window.findChildren<SliceRun*>(Qt::FindDirectChildrenOnly);
    return std::any_of(runs.begin(), runs.end(), [](const SliceRun* r) { return r->Running(); });
}

// Closing the window, and Cancel, end the run with the next turn, at once.
bool SliceRun::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Hide && running_)
        timer_.start(0);
    return false;
}

void SliceRun::Turn() noexcept {
    if (!running_)
        return;
    if (shown_ && !window_.isVisible())
        return Finish(SliceEnd::Closed);
    if (progress_ && progress_->Cancelled())
        return Finish(SliceEnd::Cancelled);
    const SliceSettings& settings = Slicing();
    slice_ = listened(settings) ? settings.listened_slice : settings.slice;
    deadline_ = settings.clock() + slice_;
    SliceStep next = SliceStep::Done;
    try {
        next = step_(*this);
    } catch (...) {
        failure_ = std::current_exception();
    }
    if (next == SliceStep::Done)
        return Finish(SliceEnd::Done);
    try {
        const bool counted = kind_ != SliceProgress::Uncounted;
        if (!progress_ && (total_ > 0 || !counted) &&
            settings.clock() - start_ >= settings.progress_delay) {
            progress_ = std::make_unique<slices::ProgressStrip>(place_, text_, counted,
                                                                kind_ == SliceProgress::Counted);
            progress_->Show(done_, total_);
            input_->Let(progress_.get());
            connect(progress_.get(), &slices::ProgressStrip::cancelled, &timer_,
                    [this] { timer_.start(0); });
        }
    } catch (...) {
        // No strip for want of memory: the work goes on without it.
    }
    if (next == SliceStep::More)
        return timer_.start(0);
    // A run that waits is woken when its worker is done; until then it turns only to show its
    // strip once it is due.
    const auto now = settings.clock();
    if (!progress_ && now - start_ < settings.progress_delay)
        timer_.start(
            std::chrono::ceil<std::chrono::milliseconds>(start_ + settings.progress_delay - now));
}

void SliceRun::Wake() {
    if (running_)
        timer_.start(0);
}

void SliceRun::Finish(SliceEnd end) noexcept {
    running_ = false;
    timer_.stop();
    window_.removeEventFilter(this);
    progress_.reset();
    input_.reset();
    if (busy_pointer())
        QApplication::restoreOverrideCursor();
    // What the steps hold goes before the end is told.
    step_ = nullptr;
    const End told = std::exchange(end_, nullptr);
    const std::exception_ptr failure = std::exchange(failure_, nullptr);
    HandleEvent(
        [&](TObject*) {
            if (told)
                told(end);
            if (failure)
                std::rethrow_exception(failure);
        },
        &place_);
}

#include "slices.moc"
