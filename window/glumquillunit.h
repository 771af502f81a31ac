// SPDX-License-Identifier: MIT
#pragma once

#include "generator/verseengine.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/stdctrls.h"
#include "ui_glumquillunit.h"

#include <cstdint>

// The main window: the author and verse-count fields, "GO !!!", "Save" and the text area
// that holds the poem.
class TForm1 : public TForm, private Ui::TForm1 {
    Q_OBJECT

public:
    // Drives the program-wide generator unless a test hands in its own.
    explicit TForm1(glumquill::GeneratorState& generator = glumquill::generator,
                    QWidget* parent = nullptr);

    // The controls, made by the stored layout, in its order.
    // clang-format off
    using Ui::TForm1::Memo1;
    using Ui::TForm1::author;
    using Ui::TForm1::verses;
    using Ui::TForm1::Author_label;
    using Ui::TForm1::Label1;
    using Ui::TForm1::Go_Button;
    using Ui::TForm1::Save_button;
    TSaveDialog* SaveDialog1;
    using Ui::TForm1::Label2;
    // clang-format on

    void sub710(std::int32_t code);
    void subxxx();
    void main1(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Save_buttonClick(TObject* Sender);

private:
    glumquill::GeneratorState& generator_;
};

extern TForm1* Form1;
