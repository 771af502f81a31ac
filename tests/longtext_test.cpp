// SPDX-License-Identifier: MIT
// A long selection on a clipboard.
#include "platform/widgets/longtext.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string_view>

namespace {

QString repeated(const char* piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += QString::fromUtf8(piece);
    return text;
}

std::u16string_view utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// A kept text is UTF-8 as QString::toUtf8 makes it of the whole text: a surrogate pair that
// edits left in two spans is one character, and a surrogate without its other half a '?'. A
// line separator is a line feed.
TEST(Utf8Of, IsTheWholeTextsUtf8WhereverTheSpansEnd) {
    const struct {
        std::u16string first, put_before;
    } cases[] = {
        {u"\xDD0A"
         u"b",
         u"a\xD835"},       // a pair split between two spans
        {u"b", u"a\xD835"}, // a high half alone, then another span
        {u"\xDD0A"
         u"b",
         u"a"},            // a low half alone, starting a span
        {u"", u"a\xD835"}, // a high half alone at the very end
        {u"x\U0001D50A", u"\U0001D50Ay"},
        {u"a\xD835"
         u"c\xDD0A"
         u"d\xD835",
         u"x"}, // halves alone inside a span
    };
    for (const auto& c : cases) {
        TextStore store;
        store.SetText(c.first);
        store.Replace(0, 0, c.put_before);
        const std::u16string whole = store.Text();
        SCOPED_TRACE(QString::fromStdU16String(whole).toStdString());
        const TextSnapshot kept = store.Keep(0, store.Size());
        EXPECT_EQ(Utf8Of(kept),
                  QString::fromStdU16String(whole).replace(QChar::LineSeparator, u'\n').toUtf8());
    }
}

// The selection clipboard gives the text as it was selected, each line break a line feed, as
// the toolkit does for a short selection, in UTF-8 or as text, whatever the text area does
// after: a program that asks before the text is ready has the window make it then.
TEST(SelectionData, GivesTheTextAsSelectedWhateverComesAfter) {
    const QString text = repeated("a line\u00A0\U0001D50A\u2028\n", 10'000) + "end";
    const int from = 3, to = static_cast<int>(text.size()) - 1;
    const QString expected = text.mid(from, to - from).replace(QChar::LineSeparator, u'\n');
    auto store = std::make_unique<TextStore>(1 << 12);
    store->SetText(utf16(text));
    const SelectionData data(store->Keep(from, to));
    store->Replace(0, store->Size(), u"another text");
    store->SetHistoryBudget(0);
    store.reset();
    EXPECT_TRUE(data.hasText());
    EXPECT_FALSE(data.hasHtml());
    EXPECT_TRUE(data.text() == expected);
    EXPECT_EQ(data.data(QStringLiteral("text/plain;charset=utf-8")), expected.toUtf8());
    EXPECT_EQ(data.ReadWhenAsked(), to - from);
}

// A long selection is made ready on a worker once it settles, with the window free meanwhile:
// a program that asks then only gets it.
TEST(SelectionData, IsMadeReadyOnAWorker) {
    const QString text = repeated("a line\u00A0\U0001D50A\n", 50'000) + "end";
    TextStore store;
    store.SetText(utf16(text));
    SelectionData data(store.Keep(1, store.Size()));
    ASSERT_FALSE(data.Ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.Ready(); }));
    EXPECT_EQ(data.data(QStringLiteral("text/plain;charset=utf-8")), text.mid(1).toUtf8());
    EXPECT_TRUE(data.text() == text.mid(1));
    EXPECT_EQ(data.ReadWhenAsked(), 0);
}

} // namespace
