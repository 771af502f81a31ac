// SPDX-License-Identifier: MIT
#include "glumquillunit.h"

#include "generator/poemrun.h"
#include "platform/runtime/textfile.h"
#include "platform/widgets/slices.h"
#include "saving.h"

#include <QShortcut>

TForm1* Form1 = nullptr;

TForm1::TForm1(glumquill::GeneratorState& generator, QWidget* parent)
    : TForm(parent), generator_(generator) {
    setupUi(this);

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

void TForm1::sub710(std::int32_t code) {
    glumquill::sub710(generator_, code);
}

void TForm1::subxxx() {
    glumquill::subxxx(generator_, Memo1->Lines());
}

void TForm1::main1(TObject*) {
    BusyCursor busy;
    // The poem is made in a plain list, then handed to the text area a slice at a time, so
    // that a long one leaves the window answering; the lines made before a failure show too,
    // behind the error box.
    TStringList poem;
    std::exception_ptr failure;
    try {
        glumquill::poem_run(generator_, author->Text(), verses->Text(), poem);
    } catch (...) {
        failure = std::current_exception();
    }
    TMemoStrings::Fill fill(Memo1->Lines(), poem);
    const SliceEnd end = RunInSlices(*this, QStringLiteral("Writing the poem..."), fill.Total(),
                                     [&fill](const SliceTimer& timer) {
                                         return fill.Next([&timer] { return timer.Expired(); });
                                     });
    if (failure && end != SliceEnd::Closed)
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
