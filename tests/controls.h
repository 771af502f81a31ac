// SPDX-License-Identifier: MIT
#pragma once

#include "platform/widgets/stdctrls.h"

#include <QWidget>

namespace testing_support {

// The main window's controls, found by the names its stored layout gives them.
struct Controls {
    template <class Control> static Control* find(const QWidget& form, const char* name) {
        auto* control = form.findChild<Control*>(QString::fromLatin1(name));
        if (!control)
            qFatal("the window has no %s named %s", Control::staticMetaObject.className(), name);
        return control;
    }

    explicit Controls(const QWidget& form)
        : Memo1(find<TMemo>(form, "Memo1")), author(find<TEdit>(form, "author")),
          verses(find<TEdit>(form, "verses")), Author_label(find<TLabel>(form, "Author_label")),
          Label1(find<TLabel>(form, "Label1")), Label2(find<TLabel>(form, "Label2")),
          Go_Button(find<TButton>(form, "Go_Button")),
          Save_button(find<TButton>(form, "Save_button")) {}

    TMemo* Memo1;
    TEdit* author;
    TEdit* verses;
    TLabel* Author_label;
    TLabel* Label1;
    TLabel* Label2;
    TButton* Go_Button;
    TButton* Save_button;
};

// Selects [anchor, position) of a text area, as a drag of the mouse would, or puts the cursor.
inline void select(TextView& area, TextPosition anchor, TextPosition position) {
    area.SetCursor({anchor, position});
}
inline void to_the_end(TextView& area) {
    const TextPosition end = area.Store().Size();
    select(area, end, end);
}

} // namespace testing_support
