// SPDX-License-Identifier: MIT
#include "glumquillunit.h"

#include "generator/poemrun.h"
#include "platform/runtime/textfile.h"
#include "platform/widgets/slices.h"
#include "saving.h"
#include "ui_glumquillunit.h"

#include <QShortcut>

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

TForm1::~TForm1() = default;

void TForm1::main1(TObject*) {
    // A long poem leaves the window answering: it is made in a plain list, then handed to the
    // text area, a slice at a time, with the progress over the foot of the text area. The lines
    // made before a failure show too, behind the error box.
    SliceRun run(*ui_->Memo1, QStringLiteral("Writing the poem..."));
    ui_->Memo1->Lines().Clear();
    TStringList poem;
    PacedLines paced(poem, run);
    std::exception_ptr failure;
    try {
        glumquill::poem_run(generator_, ui_->author->Text(), ui_->verses->Text(), paced);
    } catch (const SliceStopped&) {
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    TMemoStrings::Fill fill(ui_->Memo1->Lines(), poem);
    for (int done = 0; (done = fill.Next([&run] { return run.Expired(); })) < fill.Total();)
        if (!run.Turn(done, fill.Total()))
            break;
    if (failure && run.End() != SliceEnd::Closed)
        std::rethrow_exception(failure);
}

void TForm1::FormCreate(TObject*) {
    ui_->Memo1->Lines().Clear();
}

void TForm1::Save_buttonClick(TObject*) {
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
    SweepStraysLater(SaveLines(ui_->Memo1->Lines(), SaveDialog1->FileName()));
}
