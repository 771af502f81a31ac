// SPDX-License-Identifier: MIT
#include "singleline.h"

#include <algorithm>

namespace {

qsizetype first_break(const QString& text) {
    static constexpr char16_t breaks[] = {u'\n',     u'\r',     u'\v',    u'\f',
                                          u'\u0085', u'\u2028', u'\u2029'};
    const auto at = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
        return std::find(std::begin(breaks), std::end(breaks), c.unicode()) != std::end(breaks);
    });
    return at - text.cbegin();
}

} // namespace

QValidator::State SingleLineValidator::validate(QString& input, int& pos) const {
    const qsizetype at = first_break(input);
    if (at == input.size())
        return Acceptable;
    // The field held no break before, so they all came with what went in just before the
    // cursor; what follows the cursor was there already.
    QString tail = pos > at ? input.mid(pos) : QString();
    tail.truncate(first_break(tail));
    input.truncate(at);
    input += tail;
    pos = static_cast<int>(at);
    return Acceptable;
}
