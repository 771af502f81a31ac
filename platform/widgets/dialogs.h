// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <string>

class QWidget;

// The save dialog: a component without a place on the window. Its settings keep the name
// and the file type chosen last, which the next Execute shows again.
class TSaveDialog : public QObject {
    Q_OBJECT

public:
    explicit TSaveDialog(QWidget* owner);

    // Shows the dialog modally; true when the user chose a name, false when they cancelled.
    bool Execute();

    // The full name chosen; before the first choice, the text the name box starts with.
    std::string FileName() const { return fileName_.toStdString(); }
    void setFileName(const QString& name) { fileName_ = name; }

    // Appended, after a dot, to a name chosen without an extension.
    QString DefaultExt;
    // Pairs of description and pattern, all separated by bars: "Text|*.txt|Any|*.*".
    QString Filter;
    // The file type shown, counted from 1.
    int FilterIndex = 1;

private:
    QWidget* owner_;
    QString fileName_;
};

enum TMsgDlgType { mtConfirmation };
enum TMsgDlgBtn { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
inline constexpr int mbYesNoCancel = mbYes | mbNo | mbCancel;
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// A modal message box with the buttons given (TMsgDlgBtn flags), the first of them the
// default; Esc and the close box answer Cancel where there is one. It belongs to `owner`, or
// else to the window in front, so window managers keep it with that window; it opens centred
// on the screen. Returns the button chosen.
TModalResult MessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                        int buttons, QWidget* owner = nullptr);

// A message box captioned by its type.
TModalResult MessageDlg(const std::string& message, TMsgDlgType type, int buttons,
                        QWidget* owner = nullptr);
