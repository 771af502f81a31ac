// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include "platform/runtime/sysutils.h"
#include "singleline.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <unistd.h>

namespace {

QLineEdit* name_box(const QFileDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

bool is_pattern(const QString& name) {
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// Qt's own dialog, so that every setting below holds on any desktop. A pattern typed as
// the name filters the list instead of naming a file.
//
// Qt greys Save, without a word, for a name longer than its folder allows. Such a name goes
// through like any other that cannot be created, and its open reports "Invalid filename".
class SaveFileDialog final : public QFileDialog {
public:
    explicit SaveFileDialog(QWidget* parent) : QFileDialog(parent) {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
        if (const auto* buttons = findChild<QDialogButtonBox*>())
            save_ = buttons->button(QDialogButtonBox::Save);
        if (save_)
            save_->installEventFilter(this);
        if (QLineEdit* edit = name_box(*this))
            edit->setValidator(new SingleLineValidator(edit));
    }

    void accept() override {
        const QLineEdit* edit = name_box(*this);
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (is_pattern(typed)) {
            if (auto* model = findChild<QFileSystemModel*>())
                model->setNameFilters(typed.split(QLatin1Char(' '), Qt::SkipEmptyParts));
            return;
        }
        if (name_too_long())
            QDialog::accept();
        else
            QFileDialog::accept();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == save_ && event->type() == QEvent::EnabledChange && !save_->isEnabled() &&
            name_too_long())
            save_->setEnabled(true);
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // Qt's own test: the last part of the name against what its folder allows.
    bool name_too_long() const {
        const QStringList files = selectedFiles();
        if (files.isEmpty())
            return false;
        const QFileInfo name(files.constFirst());
        const long most = ::pathconf(QFile::encodeName(name.path()).constData(), _PC_NAME_MAX);
        return most >= 0 && name.fileName().size() > most;
    }

    QPointer<QPushButton> save_;
};

// "Text File|*.txt|Any File|*.*" in Qt's form. "*.*" means every name, also one without a
// dot, as users of that pattern expect.
QStringList name_filters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p.trimmed() == QLatin1String("*.*"))
                p = QStringLiteral("*");
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

} // namespace

TSaveDialog::TSaveDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

bool TSaveDialog::Execute() {
    // The dialog's folder lister starts threads, whose stacks and allocation arenas take some
    // 80 MB of address space the first time (measured with Qt 6.4). A failed allocation there
    // ends the program: it is asked for first, with room to spare.
    // See docs/workarounds.md, "Memory for the save dialog".
    EnsureMemory(std::size_t{192} << 20);
    SaveFileDialog dialog(owner_);
    // The program asks before it replaces a file, once.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(DefaultExt);
    const QStringList filters = name_filters(Filter);
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (is_pattern(fileName_)) {
        // The first time: the pattern stands in the name box, the folder is the current one.
        dialog.setDirectory(QDir::currentPath());
        if (QLineEdit* edit = name_box(dialog))
            edit->setText(fileName_);
    } else if (!fileName_.isEmpty()) {
        dialog.selectFile(fileName_);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName_ = dialog.selectedFiles().constFirst();
    FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

namespace {

// A window manager cuts a title that does not fit beside the title bar's buttons. Its font
// and buttons are its own: the desktop's title font in bold, and room for an icon and three
// buttons as wide as the bar is high, stand in for them.
int caption_width(const QWidget& window) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const int bar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + 4 * bar;
}

// Centred on the screen where the platform lets a program place its windows, and wide enough
// for its caption, as message boxes are elsewhere. The size is known once the box has laid
// itself out in its own show event, still before it is mapped.
class CentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    // Placed once before it is shown, from its size hint, so that it never asks for the place
    // a dialog takes by default (over its owner): an X11 window manager slower than the
    // program may otherwise take that first place for the last.
    void Centre() {
        if (const QScreen* on = screen()) {
            QRect placed = frameGeometry();
            placed.moveCenter(on->availableGeometry().center());
            move(placed.topLeft());
        }
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        Widen();
        Centre();
    }

    // The box sizes itself again on every layout request, to its own idea of a caption's width.
    bool event(QEvent* event) override {
        const bool done = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest)
            Widen();
        return done;
    }

private:
    void Widen() {
        if (const int wanted = caption_width(*this); width() < wanted)
            setFixedWidth(wanted);
    }
};

} // namespace

TModalResult MessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                        int buttons, QWidget* owner) {
    if (!owner)
        owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                  : QApplication::activeWindow();
    CentredMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    struct {
        int flag;
        QMessageBox::StandardButton button;
        TModalResult result;
    } const choices[] = {{mbYes, QMessageBox::Yes, mrYes},
                         {mbNo, QMessageBox::No, mrNo},
                         {mbOK, QMessageBox::Ok, mrOk},
                         {mbCancel, QMessageBox::Cancel, mrCancel}};
    QMessageBox::StandardButton first = QMessageBox::NoButton;
    for (const auto& c : choices) {
        if (!(buttons & c.flag))
            continue;
        box.addButton(c.button);
        if (first == QMessageBox::NoButton)
            first = c.button;
    }
    box.setDefaultButton(first);
    if (buttons & mbCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    box.adjustSize();
    box.Centre();
    const int chosen = box.exec();
    for (const auto& c : choices)
        if (chosen == c.button)
            return c.result;
    return (buttons & mbCancel) ? mrCancel : mrNone;
}

TModalResult MessageDlg(const std::string& message, TMsgDlgType type, int buttons, QWidget* owner) {
    static const struct {
        QMessageBox::Icon icon;
        const char* caption;
    } kinds[] = {
        {QMessageBox::Question, "Confirm"},
    };
    const auto& kind = kinds[type];
    return MessageBox(kind.icon, QString::fromUtf8(kind.caption), QString::fromStdString(message),
                      buttons, owner);
}
