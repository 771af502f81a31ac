// SPDX-License-Identifier: MIT
#pragma once

#include "events.h"

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class FrameExtentsWatch;

// The base of every form: a window whose controls keep their stored positions and sizes.
class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)

public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    int Left() const { return left_; }
    void setLeft(int left);
    int Top() const { return top_; }
    void setTop(int top);

    TNotifyEvent OnCreate;

protected:
    // Call at the end of the derived constructor, once the layout is read and the handlers
    // are wired: gives every control its font height, sizes the labels to their captions,
    // gives the focus to the first control in tab order, then fires OnCreate.
    //
    // A font height is the layout's dynamic property "FontHeight" (stdset="0"): negative is
    // the height of the characters in pixels, as the stored layout gives it.
    void Loaded();

    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void Place();

    int left_ = 0;
    int top_ = 0;
    QSize outer_;
    bool fitted_ = false;
    std::unique_ptr<FrameExtentsWatch> frameWatch_;
};

// The application object: owns the toolkit, the forms and the standard error box. The toolkit
// comes from start-up (StartApplication), which knows the command line.
class TApplication {
public:
    explicit TApplication(std::unique_ptr<QApplication> toolkit);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Creates a form owned by the application; the first one becomes the main form.
    template <class Form> void CreateForm(Form*& reference) {
        auto form = std::make_unique<Form>();
        reference = form.get();
        AddForm(std::move(form));
    }

    // Shows the main form and dispatches events until it closes; returns the exit code.
    int Run();

    // Shows an exception that left a handler in the standard error box, which belongs to
    // `owner` (by default the main form). Every handler's errors come here.
    void ShowException(std::exception_ptr error, QWidget* owner = nullptr);

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
    QString Title;

private:
    void AddForm(std::unique_ptr<TForm> form);
    void WatchEndSignals();

    std::unique_ptr<QApplication> toolkit_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;

// The default title: the program file's name without its folder, cut at its first dot,
// every letter after the first in lower case.
QString ApplicationTitle(const QString& programFile);

// The text of the standard error box: a full stop is added after a message whose last
// character is above the full stop.
QString ErrorBoxText(const std::string& message);
