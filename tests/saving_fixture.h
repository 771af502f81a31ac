// SPDX-License-Identifier: MIT
#pragma once

#include "system_support.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace testing_support {

inline QByteArray read_file(const QString& path) {
    return QByteArray::fromStdString(file_bytes(QFile::encodeName(path).toStdString()));
}

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QLineEdit* name_box(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// What the save dialog showed when it opened.
struct Shown {
    QString name_box;
    QString folder;
    QString type;
};

// How the typed name is confirmed: Enter in the name box, or a click on Save.
enum class Press { Enter, SaveButton };

// Types `name` into the save dialog, with the file type `type` when one is given, and
// presses Save, the way a person does: the name box has the focus.
inline ModalScript::Act choose(const QString& name, Shown* shown = nullptr,
                               const QString& type = {}, Press press = Press::Enter) {
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
        QLineEdit* edit = name_box(dialog);
        ASSERT_NE(edit, nullptr);
        if (shown)
            *shown = {edit->text(), dialog->directory().absolutePath(),
                      dialog->selectedNameFilter()};
        if (!type.isEmpty())
            dialog->selectNameFilter(type);
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        edit->setFocus();
        edit->setText(name);
        if (press == Press::Enter) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            QPushButton* save = buttons->button(QDialogButtonBox::Save);
            EXPECT_TRUE(save->isEnabled()) << "Save is greyed";
            QTest::mouseClick(save, Qt::LeftButton);
        }
        if (dialog->isVisible())
            dialog->reject(); // the name was not taken: fail rather than hang
    };
}

inline ModalScript::Act cancel_dialog() {
    return [](QWidget* w) {
        ASSERT_NE(qobject_cast<QFileDialog*>(w), nullptr);
        QTest::keyClick(w, Qt::Key_Escape);
    };
}

// Answers the question with `key` (Esc, Enter) or a click on `button`.
inline ModalScript::Act answer(QMessageBox::StandardButton button, BoxSeen* seen = nullptr,
                               int key = 0) {
    return [=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << w->metaObject()->className();
        if (seen)
            *seen = seen_in(box);
        if (key)
            QTest::keyClick(box, static_cast<Qt::Key>(key));
        else
            box->button(button)->click();
    };
}

class Saving : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path()); // where the dialog opens the first time
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // Clicks Save and lets the event loop run until the save is over.
    void press_save() {
        QTest::mouseClick(ui.Save_button, Qt::LeftButton);
        finish_work();
    }

    QTemporaryDir dir;
};

} // namespace testing_support
