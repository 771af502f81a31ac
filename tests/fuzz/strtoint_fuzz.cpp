// SPDX-License-Identifier: MIT
// Checks the verse-count conversion against a second, deliberately plain reading of the same
// rules, and every refusal against its message.
#include "platform/runtime/sysutils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Runs one input through StrToInt and through reference(), which returns the expected number, or
// nullopt for a refusal. The two must agree on the value or on refusing, and a refusal must be an
// EConvertError with the exact message. A mismatch ends in differ(), which prints the input's
// bytes in hex and aborts, so the fuzzer sees a crash.
bool is_decimal(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <class Pred> bool all_of(std::string_view s, Pred p) {
    for (char c : s)
        if (!p(c))
            return false;
    // Empty counts as no match, so "", "-" and "0x" are refused.
    return !s.empty();
}

// Keeps the last character, so "000" becomes "0" and the number parsers still get a digit.
std::string_view without_leading_zeros(std::string_view s) {
    while (s.size() > 1 && s.front() == '0')
        s.remove_prefix(1);
    return s;
}

std::optional<std::int32_t> reference(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    std::string_view hex;
    if (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X")
        hex = s.substr(2);
    else if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X'))
        hex = s.substr(1);
    else
        hex = std::string_view();
    // The null pointer means no prefix; "0x" alone leaves an empty view that is not null, and is
    // refused as hex instead of being read as decimal.
    if (hex.data() != nullptr) {
        if (!all_of(hex, is_hex))
            return std::nullopt;
        hex = without_leading_zeros(hex);
        // Eight digits fill 32 bits, and the casts below keep the pattern: "$FFFFFFFF" gives -1.
        if (hex.size() > 8)
            return std::nullopt;
        const auto bits = std::stoul(std::string(hex), nullptr, 16);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    }
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
        s.remove_prefix(1);
    if (!all_of(s, is_decimal))
        return std::nullopt;
    s = without_leading_zeros(s);
    // Ten digits cannot overflow long long. The range check then refuses "2147483648" but accepts
    // "-2147483648".
    if (s.size() > 10)
        return std::nullopt;
    const long long magnitude = std::stoll(std::string(s));
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

[[noreturn]] void differ(std::string_view input, const char* what) {
    std::fprintf(stderr, "conversion differs (%s) for %zu bytes:", what, input.size());
    for (unsigned char c : input)
        std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = reference(input);
    try {
        const std::int32_t value = StrToInt(input);
        if (!expected)
            differ(input, "accepted, should be refused");
        if (value != *expected)
            differ(input, "another value");
    } catch (const EConvertError& e) {
        if (expected)
            differ(input, "refused, should be accepted");
        if (e.Message != "'" + std::string(input) + "' is not a valid integer value")
            differ(input, "message");
    }
    return 0;
}
