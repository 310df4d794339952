/*
 * Finds where a JPEG stream begins and ends in a raw buffer. findJpeg looks for the trailer first,
 * and once its id matches, a bad trailer is an error rather than a reason to search by markers.
 * Nothing is copied: the stream handed back points into the caller's buffer, and the output is
 * written only on success.
 */
#include "Jpeg.h"

namespace mmutils::dump {
namespace {

constexpr size_t kTrailerBytes = 8;
constexpr uint16_t kTrailerId = 0x00FF;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;

// Starts from the last byte, the highest: FF 00 gives 0x00, then 0x00 << 8 | 0xFF = 0x00FF.
uint32_t gLittleEndian(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return value;
}

bool gStartsImage(const uint8_t* bytes) {
    return bytes[0] == kMarker && bytes[1] == kStartOfImage;
}

}  // namespace

Error findJpeg(const uint8_t* buffer, size_t size, JpegStream* pStream) {
    if (size >= kTrailerBytes) {
        const uint8_t* trailer = buffer + size - kTrailerBytes;
        if (gLittleEndian(trailer, 2) == kTrailerId) {
            const uint32_t jpegSize = gLittleEndian(trailer + 4, 4);
            const size_t room = size - kTrailerBytes;
            // The lower bound covers the two bytes gStartsImage reads. In a buffer of 100 bytes
            // room is 92, so 93 is refused.
            if (jpegSize < 2 || jpegSize > room)
                return Error::of(ErrorKind::kBadInput,
                                 "the blob trailer gives a JPEG of " + std::to_string(jpegSize) +
                                     " bytes, outside the " + std::to_string(room) +
                                     " bytes before the trailer");
            if (!gStartsImage(buffer))
                return Error::of(
                    ErrorKind::kBadInput,
                    "the blob trailer gives a JPEG of " + std::to_string(jpegSize) +
                        " bytes, but the buffer does not begin with a start-of-image marker");
            *pStream = {.data = buffer, .size = jpegSize, .fromTrailer = true};
            return {};
        }
    }
    // size stands for "no start found", as no marker can begin there.
    size_t start = size;
    for (size_t i = 0; i + 1 < size; ++i) {
        if (gStartsImage(buffer + i)) {
            start = i;
            break;
        }
    }
    size_t end = 0;
    // Going down from the end finds the last marker. The + 4 keeps it clear of the start marker:
    // with start 10, i stops at 14 and reads bytes 12 and 13.
    for (size_t i = size; i >= start + 4 && start != size; --i) {
        if (buffer[i - 2] == kMarker && buffer[i - 1] == kEndOfImage) {
            end = i;
            break;
        }
    }
    if (start == size || end == 0)
        return Error::of(
            ErrorKind::kBadInput,
            std::string("no JPEG stream: no blob trailer, and no ") +
                (start == size ? "start-of-image marker" : "end-of-image marker after the start") +
                " in the buffer's " + std::to_string(size) + " bytes");
    *pStream = {.data = buffer + start, .size = end - start, .fromTrailer = false};
    return {};
}

}  // namespace mmutils::dump
