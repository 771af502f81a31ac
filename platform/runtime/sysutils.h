// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// The run-time library's failure model: every failure is an exception that carries the
// text the user will read in the application's error box.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};

// The text the user reads for an exception: an Exception's message, "Out of memory" for a
// failed allocation (never the library's "std::bad_alloc"), what() for any other standard
// exception.
std::string ExceptionMessage(const std::exception_ptr& error);

// Raises std::bad_alloc unless `bytes` more could be allocated now. For code whose own
// allocations are not safe to fail, such as the toolkit's text document: it asks first.
void EnsureMemory(std::size_t bytes);

// Signed 32-bit arithmetic that raises EIntOverflow instead of wrapping.
inline std::int32_t checked_add(std::int32_t a, std::int32_t b) {
    std::int32_t result;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

inline std::int32_t checked_sub(std::int32_t a, std::int32_t b) {
    std::int32_t result;
    if (__builtin_sub_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

// Leading blanks, then a signed decimal or a "$"/"x"/"X"/"0x"/"0X" hexadecimal of at most
// 32 bits (bit 31 set reads as negative); nothing may follow the digits.
// Raises EConvertError "'<text>' is not a valid integer value" otherwise.
std::int32_t StrToInt(std::string_view text);

// Parses like StrToInt without raising; false where StrToInt would raise.
bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept;

// A message as the application's error box shows it: a full stop is added after a message
// whose last character is above the full stop, so "Integer overflow" ends in one and
// "(at most 5)" does not.
std::string AddFullStop(std::string_view message);
