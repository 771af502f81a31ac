// SPDX-License-Identifier: MIT
#pragma once

#include "sysutils.h"

#include <string>

// A failed file operation, with the platform's error number.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, std::string message)
        : Exception(std::move(message)), ErrorCode(errorCode) {}

    int ErrorCode;
};

// The message for a failed file operation, chosen by the platform's error number: the few
// that users know by name, "I/O error N" for every other.
std::string InOutErrorMessage(int error);

// Raises EInOutError for `error`, with its message.
[[noreturn]] void RaiseInOutError(int error);
