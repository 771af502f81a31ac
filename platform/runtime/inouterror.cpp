// SPDX-License-Identifier: MIT
#include "inouterror.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

// The platform's errors that users know by their names. One table, keyed by the platform's
// own number, so no other error can borrow one of these messages.
struct KnownError {
    int error;
    const char* message;
};
constexpr KnownError known_errors[] = {
    // A name that cannot be created: a folder in it is missing or no folder, or it is too
    // long. With creation allowed, "not found" can only mean the path.
    {ENOENT, "Invalid filename"},       {ENOTDIR, "Invalid filename"},
    {ENAMETOOLONG, "Invalid filename"}, {ELOOP, "Invalid filename"},
    {EMFILE, "Too many open files"},    {ENFILE, "Too many open files"},
    {EACCES, "File access denied"},     {EPERM, "File access denied"},
    {EISDIR, "File access denied"},     {EROFS, "File access denied"},
    {ETXTBSY, "File access denied"},
};

} // namespace

std::string InOutErrorMessage(int error) {
    const auto known = std::find_if(std::begin(known_errors), std::end(known_errors),
                                    [error](const KnownError& k) { return k.error == error; });
    if (known != std::end(known_errors))
        return known->message;
    return "I/O error " + std::to_string(error);
}

void RaiseInOutError(int error) {
    throw EInOutError(error, InOutErrorMessage(error));
}
