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
    Memo1 = ui_->Memo1;
    author = ui_->author;
    verses = ui_->verses;
    Author_label = ui_->Author_label;
    Label1 = ui_->Label1;
    Go_Button = ui_->Go_Button;
    Save_button = ui_->Save_button;
    Label2 = ui_->Label2;

    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->DefaultExt = QStringLiteral("txt");
    SaveDialog1->setFileName(QStringLiteral("*.txt"));
    SaveDialog1->Filter = QStringLiteral("Text File|*.txt|Any File|*.*");

    Go_Button->OnClick = [this](TObject* sender) { main1(sender); };
    Save_button->OnClick = [this](TObject* sender) { Save_buttonClick(sender); };
    // Ctrl+S saves from anywhere in the window, exactly as a click on Save does.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, Save_button,
            &QAbstractButton::click);
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    Loaded();
}

TForm1::~TForm1() = default;

void TForm1::main1(TObject*) {
    // A long poem leaves the window answering: it is made in a plain list, then handed to the
    // text area, a slice at a time, with the progress over the foot of the text area. The lines
    // made before a failure show too, behind the error box.
    SliceRun run(*Memo1, QStringLiteral("Writing the poem..."));
    Memo1->Lines().Clear();
    TStringList poem;
    PacedLines paced(poem, run);
    std::exception_ptr failure;
    try {
        glumquill::poem_run(generator_, author->Text(), verses->Text(), paced);
    } catch (const SliceStopped&) {
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    TMemoStrings::Fill fill(Memo1->Lines(), poem);
    for (int done = 0; (done = fill.Next([&run] { return run.Expired(); })) < fill.Total();)
        if (!run.Turn(done, fill.Total()))
            break;
    if (failure && run.End() != SliceEnd::Closed)
        std::rethrow_exception(failure);
}

void TForm1::FormCreate(TObject*) {
    Memo1->Lines().Clear();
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
    SaveLines(Memo1->Lines(), SaveDialog1->FileName());
}
