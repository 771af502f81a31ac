// SPDX-License-Identifier: MIT
#pragma once

#include <QValidator>

// Keeps a one-line field on one line: of a text pasted, typed or set with line breaks, only
// the first line goes in, as one-line fields elsewhere do, and the text after the cursor
// stays. So what the field shows is all it holds; Qt would show the breaks as blanks.
class SingleLineValidator final : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
};
