// SPDX-License-Identifier: MIT
#include "glumquillunit.h"

#include "generator/poemrun.h"
#include "platform/runtime/errorline.h"
#include "platform/runtime/sysutils.h"
#include "platform/runtime/textfile.h"
#include "platform/widgets/longtext.h"
#include "platform/widgets/slices.h"
#include "saving.h"
#include "ui_glumquillunit.h"

#include <QShortcut>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

TForm1* Form1 = nullptr;

TForm1::TForm1(glumquill::GeneratorState& generator, QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TForm1>()), generator_(generator) {
    ui_->setupUi(this);

    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->DefaultExt = QStringLiteral("txt");
    SaveDialog1->setFileName(QStringLiteral("*.txt"));
    SaveDialog1->Filter = QStringLiteral("Text File|*.txt|Any File|*.*");

    ui_->Go_Button->OnClick = [this](TObject* sender) { main1(sender); };
    ui_->Save_button->OnClick = [this](TObject* sender) { Save_buttonClick(sender); };
    // Ctrl+S saves from anywhere in the window, exactly as a click on Save does.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, ui_->Save_button,
            &QAbstractButton::click);
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    Loaded();
}

namespace {

// Raised in the worker when the poem is no longer wanted.
struct Stopped {};

// The lines a worker makes, until it is told to stop.
class StoppableLines final : public TLines {
public:
    StoppableLines(TLines& lines, const std::atomic<bool>& stop) : lines_(lines), stop_(stop) {}

    void Clear() override { lines_.Clear(); }
    void Add(std::string_view s) override {
        if (stop_.load(std::memory_order_relaxed))
            throw Stopped();
        lines_.Add(s);
    }

private:
    TLines& lines_;
    const std::atomic<bool>& stop_;
};

} // namespace

// A poem being written: made on a worker into a plain list while the window answers, then
// handed to the text area a slice at a time. While the run lives the window takes no input, so
// the generator is the worker's alone.
struct TForm1::Writing {
    TStringList poem;
    std::atomic<bool> stop{false};
    QFuture<void> made;
    std::exception_ptr failure;
    std::optional<TMemoStrings::Fill> fill;

    ~Writing() {
        stop = true;
        try {
            made.waitForFinished();
        } catch (...) {
            // A failure nobody waits for any more.
        }
    }
};

// A save still going when the window closed ends before the program does, its file whole;
// a failure then has no window to show in.
TForm1::~TForm1() {
    run_.reset();
    if (!saving_)
        return;
    // One that cannot end, written into a pipe that nobody reads say, is given up: the program
    // ends at once, without waiting for the worker, and the copy of a file written in place
    // stays.
    // A future has no bounded wait, and no event loop turns here any more.
    const std::chrono::milliseconds wait = SaveWaitOnClose();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!saving_->isFinished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!saving_->isFinished()) {
        PrintError("the poem was not written whole to " + saving_name_ +
                   ": its save did not end within " +
                   (wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s."
                                             : std::to_string(wait.count()) + " ms."));
        EndBySignalTaken();
        std::_Exit(1);
    }
    try {
        saving_->waitForFinished();
    } catch (...) {
        PrintError(AddFullStop(ExceptionMessage(std::current_exception())));
    }
}

bool TForm1::Start(const QString& text, std::function<SliceStep(SliceRun&)> step,
                   std::function<void(SliceEnd)> end, SliceProgress progress) {
    if (SliceRun::Busy(*this))
        return false;
    run_.reset();
    run_ = std::make_unique<SliceRun>(*ui_->Memo1, text, std::move(step), std::move(end), progress);
    return true;
}

void TForm1::main1(TObject*) {
    if (SliceRun::Busy(*this))
        return;
    ui_->Memo1->Lines().Clear();
    auto writing = std::make_unique<Writing>();
    Writing& w = *writing;
    w.made = OnAWorker([this, &w, author = ui_->author->Text(), verses = ui_->verses->Text()] {
        StoppableLines lines(w.poem, w.stop);
        try {
            glumquill::poem_run(generator_, author, verses, lines);
        } catch (const Stopped&) {
        }
    });
    writing_ = std::move(writing);
    // The lines made before a failure show too, behind the error box.
    Start(
        QStringLiteral("Writing the poem..."), [this](SliceRun& run) { return Write(run); },
        [this](SliceEnd end) {
            const std::unique_ptr<Writing> done = std::move(writing_);
            if (done->failure && end != SliceEnd::Closed)
                std::rethrow_exception(done->failure);
        });
    run_->WakeOn(w.made);
}

SliceStep TForm1::Write(SliceRun& run) {
    Writing& w = *writing_;
    if (!w.fill) {
        if (!w.made.isFinished())
            return SliceStep::Wait;
        try {
            w.made.waitForFinished();
        } catch (...) {
            w.failure = std::current_exception();
        }
        w.fill.emplace(ui_->Memo1->Lines(), w.poem);
    }
    const int done = w.fill->Next([&run] { return run.Expired(); }, run.Slice());
    run.Progress(done, w.fill->Total());
    return done < w.fill->Total() ? SliceStep::More : SliceStep::Done;
}

void TForm1::FormCreate(TObject*) {
    ui_->Memo1->Lines().Clear();
}

void TForm1::Save_buttonClick(TObject*) {
    if (SliceRun::Busy(*this))
        return;
    // Every answer but Yes brings the dialog back with the name just chosen.
    for (;;) {
        if (!SaveDialog1->Execute())
            return;
        if (!FileExists(SaveDialog1->FileName()))
            break;
        if (MessageDlg("Are you sure you want to overwrite file?", mtConfirmation, mbYesNoCancel,
                       this) == mrYes)
            break;
    }
    // The text is kept as it is, and the writing and its syncs, which may take seconds on a slow
    // disk, run on a worker. The window answers meanwhile, taking no input.
    saving_name_ = SaveDialog1->FileName();
    under_way_.emplace();
    saving_ = OnAWorker([text = ui_->Memo1->Kept(), name = saving_name_] {
        return SaveLines(LinesOfText(text), name);
    });
    Start(
        QStringLiteral("Saving the poem..."),
        [this](SliceRun& run) {
            if (saving_->isFinished())
                return SliceStep::Done;
            run.WakeOn(*saving_);
            return SliceStep::Wait;
        },
        [this](SliceEnd end) {
            // Closed, the save goes on to its end all the same, waited for when the window goes.
            // Its outcome shown, what killed saves left in the folder may go.
            if (end != SliceEnd::Closed) {
                under_way_.reset();
                SweepStraysLater(std::exchange(saving_, std::nullopt)->result());
            }
        },
        SliceProgress::Uncounted);
}
