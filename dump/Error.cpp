/*
 * Builds the text errors are shown with: a message led by its field, input echoed in quotes up to
 * a limit with malformed bytes and ASCII control characters escaped, and a code in hex beside its
 * name.
 */
#include <mmutils/dump/Error.h>

#include <inttypes.h>
#include <stdio.h>

namespace mmutils::dump {
namespace {

// The length of the valid UTF-8 sequence at text[0], or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included).
size_t gUtf8SequenceLength(std::string_view text) {
    // Needs a text that is not empty, as byte(0) is read before any length test. The cast keeps
    // bytes from 0x80 up positive where char is signed.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The lead narrows the range of the second byte alone: E0 80 fails as below 0xA0, ED A0 as
    // above 0x9F. The size is tested first, so a sequence cut off by the end of text gives 0
    // without a read past it.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

std::string gEscaped(unsigned char c) {
    char escaped[5];
    snprintf(escaped, sizeof(escaped), "\\x%02x", c);
    return escaped;
}

}  // namespace

std::string Error::text() const {
    return field.empty() ? message : field + ": " + message;
}

std::string quoted(std::string_view text) {
    std::string shown = "'";
    size_t at = 0;
    // The limit counts input bytes, not shown ones: an escaped byte uses up one but adds four
    // characters.
    while (at < text.size() && at < kMaxEchoedBytes) {
        const size_t length = gUtf8SequenceLength(text.substr(at));
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            shown += gEscaped(c);
            ++at;
        } else if (at + length <= kMaxEchoedBytes) {
            shown.append(text.substr(at, length));
            at += length;
        } else {
            break;  // a character that would straddle the cut goes whole with the rest
        }
    }
    shown += "'";
    if (at < text.size())
        shown += "... (cut: " + std::to_string(text.size()) + " bytes in all)";
    return shown;
}

std::string namedCode(const std::string& name, int32_t code) {
    char hex[16];
    // The cast prints a negative code as its 32 bits: -1 gives 0xffffffff.
    snprintf(hex, sizeof(hex), "0x%" PRIx32, static_cast<uint32_t>(code));
    return name.empty() ? hex : name + " (" + hex + ")";
}

}  // namespace mmutils::dump
