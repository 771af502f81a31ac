// SPDX-License-Identifier: MIT
#include "forms.h"

#include "platform/runtime/signals.h"
#include "platform/runtime/sysutils.h"
#include "stdctrls.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QTimer>

TApplication* Application = nullptr;

int FontHeightOf(const QWidget* w) {
    const QFont& f = w->font();
    return f.pixelSize() > 0 ? -f.pixelSize() : -qRound(f.pointSizeF() * w->logicalDpiY() / 72);
}

void SetFontHeightOf(QWidget* w, int height) {
    QFont f = w->font();
    f.setPixelSize(height < 0 ? -height : height);
    w->setFont(f);
}

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::setLeft(int left) {
    left_ = left;
    move(left_, top_);
}

void TForm::setTop(int top) {
    top_ = top;
    move(left_, top_);
}

void TForm::Loaded() {
    for (TLabel* label : findChildren<TLabel*>())
        label->adjustSize();
    QWidget* first = nextInFocusChain();
    while (first != this && !(first->focusPolicy() & Qt::TabFocus))
        first = first->nextInFocusChain();
    if (first != this)
        first->setFocus();
    HandleEvent(OnCreate, this);
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!fitted_) {
        fitted_ = true;
        // The window manager adds its frame only once the window is mapped.
        QTimer::singleShot(0, this, &TForm::FitOuterSize);
    }
}

// The stored size is the outer size, frame included: take the frame off the client area.
void TForm::FitOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isNull())
        return;
    resize(size() - frame);
    move(left_, top_);
}

TApplication::TApplication(int& argc, char** argv)
    : toolkit_(std::make_unique<QApplication>(argc, argv)) {
    Application = this;
    IgnoreWriteSignals();
    Title = ApplicationTitle(QCoreApplication::applicationFilePath());
    // Metric twins of the fonts the layout names, where the originals are missing.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                              QStringLiteral("Liberation Serif"));
}

TApplication::~TApplication() {
    forms_.clear();
    if (Application == this)
        Application = nullptr;
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    forms_.push_back(std::move(form));
}

int TApplication::Run() {
    if (TForm* form = MainForm())
        form->show();
    return QApplication::exec();
}

void TApplication::ShowException(std::exception_ptr error) {
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    QMessageBox box(QMessageBox::Critical, Title, ErrorBoxText(message), QMessageBox::Ok);
    box.exec();
}

QString ApplicationTitle(const QString& programFile) {
    QString name = QFileInfo(programFile).fileName();
    if (const auto dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const std::string& message) {
    QByteArray bytes = QByteArray::fromStdString(message);
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.')
        bytes.append('.');
    return QString::fromUtf8(bytes);
}

void HandleEvent(const TNotifyEvent& handler, TObject* sender) noexcept {
    std::exception_ptr error;
    try {
        if (handler)
            handler(sender);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        // What the handler wrote shows, also behind the error box.
        if (auto* widget = qobject_cast<QWidget*>(sender))
            for (TMemo* memo : widget->window()->findChildren<TMemo*>())
                memo->Lines().Settle();
        if (!error)
            return;
        if (Application)
            Application->ShowException(error);
        else
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCritical("%s", e.what());
    } catch (...) {
        qCritical("Unknown error");
    }
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}
