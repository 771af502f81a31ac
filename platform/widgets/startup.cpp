// SPDX-License-Identifier: MIT
#include "startup.h"

#include "glumquill/program.h"
#include "platform/runtime/errorline.h"
#include "windowsystem.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace {

QtMessageHandler toolkit_messages = nullptr;

// The toolkit ends the process with abort() when no platform can start, a display that does
// not answer say: one line and exit status 1 instead, with no core. Its warnings above it
// tell which display.
void start_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (toolkit_messages)
            toolkit_messages(type, context, message);
        return;
    }
    PrintError("cannot open a window: no window system answered.");
    std::_Exit(1);
}

// Why the toolkit cannot open a window here, or empty when it may try. X11 and Wayland, the
// platforms unless `platform` (from -platform) or else QT_QPA_PLATFORM name another, find the
// session through DISPLAY or WAYLAND_DISPLAY; without either the toolkit would abort the
// process.
std::string missing_display(std::string_view platform) {
    const QString platforms = platform.empty() ? qEnvironmentVariable("QT_QPA_PLATFORM")
                                               : QString::fromLocal8Bit(platform);
    // A list is tried in turn, and a name may carry options after a colon.
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        if (name != QLatin1String("xcb") && !IsWaylandPlatform(name))
            return {};
    }
    for (const char* session : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
        if (!qEnvironmentVariableIsEmpty(session))
            return {};
    return "cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)";
}

} // namespace

std::unique_ptr<TApplication> StartApplication(int& argc, char** argv, std::string_view platform) {
    if (const std::string missing = missing_display(platform); !missing.empty()) {
        PrintError(missing + "; " + std::string(glumquill::program_name) +
                   " --print writes a poem without one.");
        return nullptr;
    }
    auto application = std::make_unique<TApplication>(StartToolkit(argc, argv));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(glumquill::program_version));
    // The icon is among the program's own resources.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/glumquill.svg")));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(glumquill::application_id));
    return application;
}

std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
    // A text area's document keeps its blocks and fragments in arrays that double as a long
    // text fills it. On pages mapped for them alone such an array grows where it lies; copied
    // on the heap it held the window up to 123 ms in a million-line undo, 62-64 ms mapped. The
    // setting covers every allocation of the process, not the text area's alone.
    // See docs/workarounds.md, "Allocator threshold for long texts".
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    toolkit_messages = qInstallMessageHandler(start_messages);
    auto toolkit = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkit_messages);
    // Metric twins of the fonts the layout names, where the originals are missing.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                              QStringLiteral("Liberation Serif"));
    // The toolkit's own dialogs and buttons speak the user's language, the first of their
    // interface languages that Qt has a catalogue for. The program's texts are its own and
    // go through no catalogue.
    auto* qt = new QTranslator(toolkit.get());
    if (qt->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    return toolkit;
}
