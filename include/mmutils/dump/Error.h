/*
 * How the dump library says that something failed: a value, never a printed message. Every call
 * that can fail returns an Error: kind says what failed, so that the caller can decide what to
 * do with it, and field and message say it in words for people.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace mmutils::dump {

enum class ErrorKind {
    kNone,
    kBadLayout,    // a layout that fails its checks: field names where
    kNoLayout,     // the library has no layout for a request or a buffer handle
    kBadInput,     // an input that is not what its layout says, or an output its format lacks
    kCannotRead,   // an input that cannot be opened or read: message is the reason
    kCannotWrite,  // an output that cannot be made where it is named, found before any write
    kSameFile,     // an output that is a file the run reads or another of its outputs: both named
    kNotWritten,   // an output that could not be written whole: nothing of it is left
    kLockFailed,   // the buffer could not be locked for reading, or unlocked after
};

struct Error {
    ErrorKind kind = ErrorKind::kNone;
    // Where in a layout the fault is, as a path: "planes[1].sizeInBytes", or in a layout document
    // "requests[0].planes[1].sizeInBytes". Empty where the fault is in no one field.
    std::string field = {};
    std::string message = {};  // one line

    // An error of the kind with its message, and where there is one its field.
    static Error of(ErrorKind kind, std::string message, std::string field = {}) {
        return {.kind = kind, .field = std::move(field), .message = std::move(message)};
    }

    bool ok() const { return kind == ErrorKind::kNone; }
    // "field: message", or the message alone.
    std::string text() const;
};

// Text that comes from outside (a file's name, a value read from a file) as messages echo it:
// in single quotes, control bytes and bytes that are not UTF-8 shown as \xNN, and past
// kMaxEchoedBytes cut between characters and marked "... (cut: N bytes in all)". A message
// stays one readable line, whatever the text.
constexpr size_t kMaxEchoedBytes = 64;
std::string quoted(std::string_view text);

// "RGBA_8888 (0x1)", or the bare hex code where the code has no name.
std::string namedCode(const std::string& name, int32_t code);

}  // namespace mmutils::dump

#pragma GCC visibility pop
