// SPDX-License-Identifier: MIT
#pragma once

#include "generator/verseengine.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/stdctrls.h"

#include <memory>

namespace Ui {
class TForm1;
}

// The main window: the author and verse-count fields, "GO !!!", "Save" and the text area
// that holds the poem.
class TForm1 : public TForm {
    Q_OBJECT

public:
    // Drives the program-wide generator unless a test hands in its own.
    explicit TForm1(glumquill::GeneratorState& generator = glumquill::generator,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, made by the stored layout, in its order.
    TMemo* Memo1;
    TEdit* author;
    TEdit* verses;
    TLabel* Author_label;
    TLabel* Label1;
    TButton* Go_Button;
    TButton* Save_button;
    TSaveDialog* SaveDialog1;
    TLabel* Label2;

    void main1(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Save_buttonClick(TObject* Sender);

private:
    std::unique_ptr<Ui::TForm1> ui_;
    glumquill::GeneratorState& generator_;
};

extern TForm1* Form1;
