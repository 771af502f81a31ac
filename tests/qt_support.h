// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& os, const QPoint& p) {
    return os << p.x() << ", " << p.y();
}
inline std::ostream& operator<<(std::ostream& os, const QRect& r) {
    return os << r.topLeft() << ", " << r.width() << " x " << r.height();
}
QT_END_NAMESPACE

namespace testing_support {

inline bool on_x11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Where a dialog stands: whose window it is, and how far its centre is from the screen's.
struct Placement {
    QWidget* parent = nullptr;
    QWindow* transient_for = nullptr;
    int off_centre = -1;

    bool belongs_to(const QWidget& window) const {
        return parent == &window && transient_for && transient_for == window.windowHandle();
    }
};

inline Placement placement_of(const QWidget* dialog) {
    const QPoint offset =
        dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
    return {dialog->parentWidget(), dialog->windowHandle()->transientParent(),
            offset.manhattanLength()};
}

// Plays a script against the modal dialogs that the code under test opens: each act runs on
// the next dialog as soon as it shows, from inside that dialog's event loop, and must close
// it (the same dialog may open again). A dialog with no act left fails the test and is rejected, so
// nothing hangs.
class ModalScript {
public:
    using Act = std::function<void(QWidget*)>;

    ModalScript(std::initializer_list<Act> acts) : ModalScript(std::vector<Act>(acts)) {}
    explicit ModalScript(const std::vector<Act>& acts) : acts_(acts.begin(), acts.end()) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }

    ~ModalScript() { EXPECT_TRUE(acts_.empty()) << acts_.size() << " dialog(s) never showed"; }

    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

private:
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (acts_.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << w->metaObject()->className() << " "
                          << w->windowTitle().toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            return;
        }
        const Act act = std::move(acts_.front());
        acts_.pop_front();
        act(w);
    }

    std::deque<Act> acts_;
    QTimer timer_;
};

// What a message box showed: a question or the error box.
struct BoxSeen {
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString default_button;
    Placement placement;
};

inline BoxSeen seen_in(QMessageBox* box) {
    BoxSeen seen{box->text(), box->windowTitle(), box->icon(), {}, {}, placement_of(box)};
    for (QAbstractButton* b : box->buttons())
        seen.buttons << b->text();
    if (box->defaultButton())
        seen.default_button = box->defaultButton()->text();
    return seen;
}

// Reads the standard error box into `seen`, when given, and closes it with OK.
inline ModalScript::Act error_box(BoxSeen* seen = nullptr) {
    return [=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << w->metaObject()->className();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        if (seen)
            *seen = seen_in(box);
        box->button(QMessageBox::Ok)->click();
    };
}

// Reads the standard error box's text into `text` and closes it with OK.
inline ModalScript::Act error_box(QString* text) {
    return [=](QWidget* w) {
        BoxSeen seen;
        error_box (&seen)(w);
        *text = seen.text;
    };
}

} // namespace testing_support
