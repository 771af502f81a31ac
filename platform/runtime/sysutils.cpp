// SPDX-License-Identifier: MIT
#include "sysutils.h"

#include <charconv>
#include <cstdlib>
#include <new>
#include <system_error>

namespace {

// The whole of digits, in base, or nothing: value is left alone on failure.
template <class Int> bool read_digits(std::string_view digits, int base, Int& value) {
    const char* end = digits.data() + digits.size();
    Int read{};
    const auto [stop, error] = std::from_chars(digits.data(), end, read, base);
    if (error != std::errc() || stop != end)
        return false;
    value = read;
    return true;
}

bool parse_hex(std::string_view digits, std::int32_t& value) {
    // Unsigned, so that from_chars takes no sign; bit 31 then reads as negative.
    std::uint32_t bits = 0;
    if (!read_digits(digits, 16, bits))
        return false;
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool parse_decimal(std::string_view text, std::int32_t& value) {
    // from_chars reads a minus but not a plus, and must not see a second sign after ours.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return false;
    }
    return read_digits(text, 10, value);
}

} // namespace

bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return false;
    text.remove_prefix(start);
    if (text.front() == '$' || text.front() == 'x' || text.front() == 'X')
        return parse_hex(text.substr(1), value);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parse_hex(text.substr(2), value);
    return parse_decimal(text, value);
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

std::string AddFullStop(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text.push_back('.');
    return text;
}

std::string ExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message;
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

void EnsureMemory(std::size_t bytes) {
    // Through a volatile pointer, so that the compiler cannot drop the pair and assume success.
    // Only address space is taken: the pages are never touched.
    static void* (*volatile const allocate)(std::size_t) = std::malloc;
    void* trial = allocate(bytes);
    if (!trial)
        throw std::bad_alloc();
    std::free(trial);
}
