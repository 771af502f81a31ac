// SPDX-License-Identifier: MIT
#include "glumquill/version.h"
#include "window/glumquillunit.h"

#include <QGuiApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    TApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(GLUMQUILL_VERSION));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/glumquill.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.glumquill.Glumquill"));
    Application->CreateForm(Form1);
    return Application->Run();
}
