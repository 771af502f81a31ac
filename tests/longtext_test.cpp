// SPDX-License-Identifier: MIT
// Long texts read a batch at a time, and a long selection on the clipboard read only when asked.
#include "platform/widgets/longtext.h"
#include "slicing_support.h"

#include <gtest/gtest.h>

#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QString repeated(const char* piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += QString::fromUtf8(piece);
    return text;
}

// Batches that put together give the pieces back exactly, each of them whole characters: a
// batch never ends between the halves of a character outside the basic plane, nor between the
// CR and the LF of a line break, which the text area would take for two breaks; nor does one
// that a long edit removes begin there.
TEST(TextBatches, CutNothingInTwo) {
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"one long line of characters outside the basic plane", repeated("\U0001D50A", 50'000)},
        {"one long line, the pairs a character off the batches' edges",
         QStringLiteral("x") + repeated("\U0001D50A", 50'000)},
        {"one long line, a character after the pairs",
         repeated("\U0001D50A", 50'000) + QStringLiteral("x")},
        {"CR LF line breaks of one character each", repeated("\r\n", 40'000)},
        {"CR LF after an odd number of characters", repeated("abc\r\n", 20'000)},
        {"block and line separators", repeated("a\u2029b\u2028", 30'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument document;
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        QTextCursor(&document).insertText(c.text);
        const QString raw = document.toRawText();
        TextBatches batches({TextPiece::Of(c.text), TextPiece::Of(document, 1, raw.size()),
                             TextPiece::Of(QString())});
        QString whole;
        int count = 0;
        for (QString batch; batches.Next(batch); ++count) {
            ASSERT_FALSE(batch.isEmpty());
            EXPECT_FALSE(batch.back().isHighSurrogate()) << "batch " << count;
            EXPECT_NE(batch.back(), u'\r') << "batch " << count;
            whole += batch;
        }
        EXPECT_GT(count, 4);
        EXPECT_TRUE(whole == c.text + raw.mid(1));
        EXPECT_EQ(batches.Done(), batches.Total());
        // A long edit removes a range from its end back, in batches cut the same way.
        count = 0;
        for (int to = raw.size(); to > 1; ++count) {
            const int start = BatchStart(document, 1, to);
            ASSERT_LT(start, to);
            ASSERT_GE(start, 1);
            EXPECT_TRUE(start == 1 || !document.characterAt(start).isLowSurrogate())
                << "batch " << count;
            to = start;
        }
        EXPECT_GT(count, 1);
    }
}

// A document that goes while it is read is never taken for a text that ended.
TEST(TextBatches, ADocumentGoneIsAnError) {
    auto document = std::make_unique<QTextDocument>();
    QTextCursor(document.get()).insertText(repeated("line\n", 20'000));
    TextBatches batches({TextPiece::Of(*document)});
    QString batch;
    ASSERT_TRUE(batches.Next(batch));
    document.reset();
    EXPECT_THROW(batches.Next(batch), std::logic_error);
}

// The selection clipboard holds the range and reads it when a program asks: each line break a
// line feed, in UTF-8 or as text. Once the text changes, the range holds another text, and
// nothing is offered.
TEST(SelectionData, ReadsTheRangeWhenAskedAndNothingOnceTheTextChanged) {
    QTextDocument document;
    QTextCursor(&document).insertText(repeated("a line\u00A0\U0001D50A\n", 10'000) + "end\u2028x");
    const int from = 3, to = document.characterCount() - 1;
    QString expected = document.toRawText().mid(from);
    expected.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    const SelectionData data(document, from, to);
    EXPECT_TRUE(data.hasText());
    EXPECT_TRUE(data.text() == expected);
    EXPECT_EQ(data.data(QStringLiteral("text/plain;charset=utf-8")), expected.toUtf8());
    EXPECT_FALSE(data.hasHtml());

    const SelectionData stale(document, from, to);
    QTextCursor(&document).insertText(QStringLiteral("x"));
    EXPECT_FALSE(stale.hasText());
    EXPECT_TRUE(stale.formats().isEmpty());
    EXPECT_TRUE(stale.text().isEmpty());
}

// A long selection is read ahead a slice at a time, with the event loop turning in between,
// so that a program that asks for it reads nothing itself; a text that changes meanwhile stops
// the reading, and nothing is offered.
TEST(SelectionData, IsReadAheadInSlicesAndGivenFromWhatWasRead) {
    using namespace std::chrono_literals;
    // A batch or two a slice.
    testing_support::SlicingForTest slicing(4ms, testing_support::never);
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    QTextCursor(&document).insertText(repeated("a line\u00A0\U0001D50A\n", 50'000) + "end");
    const int from = 1, to = document.characterCount() - 1;
    const QByteArray expected =
        document.toRawText().mid(from).replace(QChar::ParagraphSeparator, u'\n').toUtf8();
    // The text that stays first: the other changes it.
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "the text changes" : "the text stays");
        SelectionData data(document, from, to);
        testing_support::EveryTurn turns([](int) {});
        if (change) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return turns.turns() >= 3; }));
            QTextCursor(&document).insertText(QStringLiteral("x"));
            QTest::qWait(50);
            EXPECT_FALSE(data.Ready());
            EXPECT_TRUE(data.formats().isEmpty());
            EXPECT_TRUE(data.data(QStringLiteral("text/plain;charset=utf-8")).isEmpty());
            EXPECT_EQ(data.ReadWhenAsked(), 0);
            continue;
        }
        ASSERT_FALSE(data.Ready());
        ASSERT_TRUE(QTest::qWaitFor([&] { return data.Ready(); }));
        EXPECT_GT(turns.turns(), 4) << "read in one go";
        EXPECT_EQ(data.data(QStringLiteral("text/plain;charset=utf-8")), expected);
        EXPECT_EQ(data.ReadWhenAsked(), 0);
    }
}

} // namespace
