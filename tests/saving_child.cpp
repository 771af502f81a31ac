// SPDX-License-Identifier: MIT
// The window as the program runs it, which saves its text at once to the file named, answering
// Yes, and at the first bytes written there sends itself a signal or closes its window: for
// ending_test.cpp, which looks at what the file holds after the process ends.
//
//     saving_child SIGTERM|SIGHUP|SIGINT|SIGKILL|close FILE LINES [WAIT_MS]
//
// The text is LINES lines "new line <i>"; WAIT_MS shortens how long a closed window waits for
// its save.
#include "platform/runtime/signals.h"
#include "platform/widgets/startup.h"
#include "saving_fixture.h"
#include "window/glumquillunit.h"
#include "window/saving.h"

#include <QTimer>

#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace testing_support;

namespace {

std::atomic<bool> watching{false};
std::atomic<bool> fired{false};
struct stat target {};
int first_bytes_signal = 0; // 0: close the window instead

void at_first_bytes() {
    if (first_bytes_signal != 0) {
        ::kill(::getpid(), first_bytes_signal);
        return;
    }
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
}

} // namespace

// Stands before the C library's for every caller in this program.
extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    const auto written = static_cast<ssize_t>(::syscall(SYS_write, fd, bytes, size));
    struct stat info {};
    if (written > 0 && watching.load() && ::fstat(fd, &info) == 0 && info.st_dev == target.st_dev &&
        info.st_ino == target.st_ino && !fired.exchange(true))
        at_first_bytes();
    return written;
}

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string act = argv[1];
    for (const auto& [name, number] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGHUP", SIGHUP},
                                       std::pair{"SIGINT", SIGINT}, std::pair{"SIGKILL", SIGKILL}})
        if (act == name)
            first_bytes_signal = number;
    if (first_bytes_signal == 0 && act != "close")
        return 2;
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (::stat(argv[2], &target) != 0)
        return 2;
    QString text;
    for (int i = 0, lines = std::atoi(argv[3]); i < lines; ++i)
        text += QStringLiteral("new line %1\n").arg(i);
    if (argc > 4)
        SaveWaitOnClose() = std::chrono::milliseconds(std::atoi(argv[4]));
    qputenv("QT_QPA_PLATFORM", "offscreen");

    int status = 1;
    {
        int no_arguments = 1;
        const std::unique_ptr<TApplication> application = StartApplication(no_arguments, argv, "");
        if (!application)
            return 2;
        Application->CreateForm(Form1);
        const Controls ui(*Form1);
        ui.Memo1->setPlainText(text);
        ModalScript script{choose(file), answer(QMessageBox::Yes)};
        QTimer::singleShot(0, [&ui] {
            watching = true;
            QTest::mouseClick(ui.Save_button, Qt::LeftButton);
        });
        status = Application->Run();
    }
    EndBySignalTaken();
    return status;
}
