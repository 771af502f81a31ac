// SPDX-License-Identifier: MIT
#include "platform/runtime/sysutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Hexadecimal is read as a 32-bit pattern, so $80000000 gives INT_MIN and $FFFFFFFF gives -1,
// while decimal text must lie within the signed range.
TEST(StrToInt, AcceptsDecimalAndHexadecimal) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"3", 3},
        {" 4", 4},
        {"    17", 17},
        {"+3", 3},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$A", 10},
        {"0x0A", 10},
        {"x1f", 31},
        {"X1F", 31},
        {"0X1f", 31},
        {" $7FFFFFFF", INT_MAX},
        {"$80000000", INT_MIN},
        {"$FFFFFFFF", -1},
        {"0x000000001", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

// Spaces may lead but not trail, a tab may do neither, and a sign rules out a hexadecimal prefix.
// $100000000 needs 33 bits and fails, though leading zeros cost nothing: 0x000000001 is still 1.
TEST(StrToInt, RejectsEverythingElseNamingTheText) {
    // Held as std::string because the last case has a zero byte inside its length of 2; as a C
    // string it would end at "1" and be accepted.
    const std::string cases[] = {
        "",
        " ",
        "4 ",
        "+",
        "-",
        "--1",
        "+-1",
        "1.5",
        "12a",
        "\t4",
        "4\n",
        "0x",
        "$",
        "x",
        "0x 1",
        "-$1",
        "+0x1",
        "$G",
        "1e3",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        "$100000000",
        "0x1FFFFFFFF",
        "\xC3\xA9",
        std::string("1\0", 2),
    };
    for (const std::string& text : cases) {
        // Caught by hand, since the message must quote the text unchanged, zero byte included. An
        // exception of another type would leave the loop and end the test.
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted \"" << text << '"';
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, "'" + text + "' is not a valid integer value");
        }
    }
}

TEST(CheckedArithmetic, RaisesIntegerOverflow) {
    // Results exactly on a limit must pass; one step further must throw.
    EXPECT_EQ(checked_sub(INT_MIN + 1, 1), INT_MIN);
    EXPECT_EQ(checked_add(INT_MAX - 1, 1), INT_MAX);
    try {
        checked_sub(INT_MIN, 1);
        ADD_FAILURE();
    } catch (const EIntOverflow& e) {
        EXPECT_EQ(e.Message, "Integer overflow");
    }
    EXPECT_THROW(checked_add(INT_MAX, 1), EIntOverflow);
}

// What the user reads: never the library's name for a failed allocation.
TEST(ExceptionMessage, NamesEveryKindOfFailure) {
    // An exception_ptr can hold anything thrown, even an int, which has no what() to read.
    struct Case {
        std::exception_ptr error;
        const char* message;
    } cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "Out of memory"},
        {std::make_exception_ptr(std::bad_array_new_length()), "Out of memory"},
        {std::make_exception_ptr(EIntOverflow()), "Integer overflow"},
        {std::make_exception_ptr(std::runtime_error("broken")), "broken"},
        {std::make_exception_ptr(42), "Unknown error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExceptionMessage(c.error), c.message);
}

} // namespace
