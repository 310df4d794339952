/*
 * Arguments echoed in the tool's messages: whatever a user typed, a message stays one readable
 * line.
 */
#pragma once

#include <string>
#include <string_view>

namespace mmutils::layout {

// Echoed arguments are cut to this many bytes.
constexpr size_t kMaxEchoedBytes = 64;

// text in single quotes; control bytes and bytes that are not valid UTF-8 shown as \xNN; past
// kMaxEchoedBytes cut between characters and marked "... (cut: N bytes in all)".
std::string quoted(std::string_view text);

}  // namespace mmutils::layout
