// SPDX-License-Identifier: MIT
#pragma once

#include "generator/verseengine.h"
#include "platform/runtime/signals.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/slices.h"
#include "platform/widgets/stdctrls.h"

#include <QFuture>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class SliceRun;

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

    void main1(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Save_buttonClick(TObject* Sender);

private:
    struct Writing;

    // Starts long work on the text area unless some is going; false when some is.
    bool Start(const QString& text, std::function<SliceStep(SliceRun&)> step,
               std::function<void(SliceEnd)> end, SliceProgress progress = SliceProgress::Counted);
    SliceStep Write(SliceRun& run);

    // The controls, as the stored layout makes and names them.
    std::unique_ptr<Ui::TForm1> ui_;
    TSaveDialog* SaveDialog1;
    glumquill::GeneratorState& generator_;
    std::unique_ptr<Writing> writing_;
    // A save on its worker; one still going when the window closes is waited for.
    std::optional<QFuture<std::string>> saving_; // the folder to sweep after it
    std::string saving_name_;
    std::optional<SaveUnderWay> under_way_; // from the name chosen to the outcome shown
    // Goes first, while the controls it works on are there.
    std::unique_ptr<SliceRun> run_;
};

extern TForm1* Form1;
