#include "Png.h"

#include <png.h>
#include <setjmp.h>
#include <string.h>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include "Echo.h"

namespace mmutils::layout {
namespace {

// Fast settings: a dump's pictures are looked at, not archived. Level 1 with the Up filter
// compresses a camera picture to within a few percent of the default settings at several times
// their speed.
constexpr int kCompressionLevel = 1;
constexpr int kRowFilter = PNG_FILTER_UP;

// libpng reports errors through a callback that must not return: it jumps back to the call.
struct PngFailure {
    jmp_buf jump;
    char message[200];
};

void gOnPngError(png_structp png, png_const_charp message) {
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    snprintf(failure->message, sizeof(failure->message), "%s", message);
    longjmp(failure->jump, 1);
}

void gOnPngWarning(png_structp, png_const_charp) {}

int gInt(uint64_t value) {
    return static_cast<int>(value);
}

// How a picture's rows are given to libpng: its colour type and bit depth, the transforms that
// turn the rows into it, and the rows themselves.
struct PngRows {
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool bgr = false;     // rows hold B G R (A) where the file holds R G B (A)
    bool filler = false;  // rows hold a fourth byte per pixel that the file has not
    bool swap = false;    // 16-bit samples little-endian in the rows
    std::vector<uint8_t*> rows;
};

// The rows of a plane in the buffer.
void gPlaneRows(uint8_t* buffer, const LayoutPlane& plane, std::vector<uint8_t*>* pRows) {
    pRows->resize(plane.pictureRows);
    for (uint64_t row = 0; row < plane.pictureRows; ++row)
        (*pRows)[row] = buffer + plane.offsetInBytes + row * plane.rowStrideInBytes;
}

void gScratchRows(uint8_t* scratch, size_t bytesPerRow, int32_t height,
                  std::vector<uint8_t*>* pRows) {
    pRows->resize(static_cast<size_t>(height));
    for (size_t row = 0; row < pRows->size(); ++row)
        (*pRows)[row] = scratch + row * bytesPerRow;
}

// The picture of a buffer as PNG rows: in the buffer, or converted into scratch.
PngRows gRowsToWrite(const BufferLayout& layout, const uint8_t* constBuffer,
                     std::vector<uint8_t>* pScratch) {
    // libpng's rows are not const; it only reads them when writing.
    uint8_t* buffer = const_cast<uint8_t*>(constBuffer);
    const std::vector<LayoutPlane>& planes = layout.planes;
    const size_t width = static_cast<size_t>(layout.width);
    const int32_t height = layout.height;
    PngRows rows;
    switch (layout.picture->arrangement) {
        case SampleArrangement::kLumaThenCrCb:
            pScratch->resize(width * 3 * static_cast<size_t>(height));
            libyuv::NV21ToRAW(buffer + planes[0].offsetInBytes, gInt(planes[0].rowStrideInBytes),
                              buffer + planes[1].offsetInBytes, gInt(planes[1].rowStrideInBytes),
                              pScratch->data(), gInt(width * 3), layout.width, height);
            gScratchRows(pScratch->data(), width * 3, height, &rows.rows);
            break;
        case SampleArrangement::kLumaCrCbPlanes:
            pScratch->resize(width * 3 * static_cast<size_t>(height));
            libyuv::I420ToRAW(buffer + planes[0].offsetInBytes, gInt(planes[0].rowStrideInBytes),
                              buffer + planes[2].offsetInBytes, gInt(planes[2].rowStrideInBytes),
                              buffer + planes[1].offsetInBytes, gInt(planes[1].rowStrideInBytes),
                              pScratch->data(), gInt(width * 3), layout.width, height);
            gScratchRows(pScratch->data(), width * 3, height, &rows.rows);
            break;
        case SampleArrangement::kLumaChromaPairs:
            // libyuv's ARGB is B G R A in memory.
            pScratch->resize(width * 4 * static_cast<size_t>(height));
            libyuv::YUY2ToARGB(buffer + planes[0].offsetInBytes, gInt(planes[0].rowStrideInBytes),
                               pScratch->data(), gInt(width * 4), layout.width, height);
            gScratchRows(pScratch->data(), width * 4, height, &rows.rows);
            rows.bgr = rows.filler = true;
            break;
        case SampleArrangement::kLuma:
            rows.colourType = PNG_COLOR_TYPE_GRAY;
            gPlaneRows(buffer, planes[0], &rows.rows);
            break;
        case SampleArrangement::kLuma16:
            rows.colourType = PNG_COLOR_TYPE_GRAY;
            rows.bitDepth = 16;
            rows.swap = true;
            gPlaneRows(buffer, planes[0], &rows.rows);
            break;
        case SampleArrangement::kRgba:
        case SampleArrangement::kBgra:
            rows.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            rows.bgr = layout.picture->arrangement == SampleArrangement::kBgra;
            gPlaneRows(buffer, planes[0], &rows.rows);
            break;
        case SampleArrangement::kRgb:
            gPlaneRows(buffer, planes[0], &rows.rows);
            break;
        case SampleArrangement::kNone:
            break;  // a layout without a picture never gets here
    }
    return rows;
}

// Everything with a destructor is made before the jump target, so a jump skips none.
bool gEncode(png_structp png, png_infop info, const BufferLayout& layout, PngRows* pRows,
             FILE* stream, PngFailure* pFailure) {
    if (setjmp(pFailure->jump) != 0)
        return false;
    png_init_io(png, stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), pRows->bitDepth, pRows->colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilter);
    png_write_info(png, info);
    if (pRows->bgr)
        png_set_bgr(png);
    if (pRows->filler)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    if (pRows->swap)
        png_set_swap(png);
    png_write_image(png, pRows->rows.data());
    png_write_end(png, nullptr);
    return true;
}

// What pack reads a PNG as, per format: the transforms to the buffer's samples.
struct PngTarget {
    bool grey = false;     // a grey sample per pixel; colour pictures are refused
    bool alpha = false;    // a fourth byte (0xFF where the picture has no alpha)
    bool bgr = false;      // B G R order
    bool sixteen = false;  // 16-bit little-endian samples
    bool convert = false;  // read as B G R A into scratch, then converted to YUV
};

PngTarget gTarget(SampleArrangement arrangement) {
    switch (arrangement) {
        case SampleArrangement::kRgba:
            return {.alpha = true};
        case SampleArrangement::kBgra:
            return {.alpha = true, .bgr = true};
        case SampleArrangement::kRgb:
            return {};
        case SampleArrangement::kLuma:
            return {.grey = true};
        case SampleArrangement::kLuma16:
            return {.grey = true, .sixteen = true};
        default:
            return {.alpha = true, .bgr = true, .convert = true};
    }
}

// From libyuv's ARGB (B G R A in memory) to the buffer's YUV.
void gConvertToYuv(const BufferLayout& layout, const uint8_t* argb, uint8_t* buffer) {
    const std::vector<LayoutPlane>& planes = layout.planes;
    const int stride = layout.width * 4;
    switch (layout.picture->arrangement) {
        case SampleArrangement::kLumaThenCrCb:
            libyuv::ARGBToNV21(argb, stride, buffer + planes[0].offsetInBytes,
                               gInt(planes[0].rowStrideInBytes), buffer + planes[1].offsetInBytes,
                               gInt(planes[1].rowStrideInBytes), layout.width, layout.height);
            break;
        case SampleArrangement::kLumaCrCbPlanes:
            libyuv::ARGBToI420(argb, stride, buffer + planes[0].offsetInBytes,
                               gInt(planes[0].rowStrideInBytes), buffer + planes[2].offsetInBytes,
                               gInt(planes[2].rowStrideInBytes), buffer + planes[1].offsetInBytes,
                               gInt(planes[1].rowStrideInBytes), layout.width, layout.height);
            break;
        case SampleArrangement::kLumaChromaPairs:
            libyuv::ARGBToYUY2(argb, stride, buffer + planes[0].offsetInBytes,
                               gInt(planes[0].rowStrideInBytes), layout.width, layout.height);
            break;
        default:
            break;
    }
}

// Everything with a destructor is made before the jump target, so a jump skips none.
bool gDecode(png_structp png, png_infop info, const BufferLayout& layout, const PngTarget& target,
             std::vector<uint8_t*>* pRows, FILE* stream, PngFailure* pFailure) {
    if (setjmp(pFailure->jump) != 0)
        return false;
    png_init_io(png, stream);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width != static_cast<png_uint_32>(layout.width) ||
        height != static_cast<png_uint_32>(layout.height)) {
        snprintf(pFailure->message, sizeof(pFailure->message),
                 "its picture is %ux%u, the layout's %dx%d", static_cast<unsigned>(width),
                 static_cast<unsigned>(height), layout.width, layout.height);
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    if (target.grey && !grey) {
        snprintf(pFailure->message, sizeof(pFailure->message),
                 "a colour picture, and the layout's format takes a grey one");
        return false;
    }
    png_set_expand(png);
    if (target.sixteen)
        png_set_expand_16(png);
    else
        png_set_strip_16(png);
    if (target.grey)
        png_set_strip_alpha(png);
    else if (grey)
        png_set_gray_to_rgb(png);
    if (!target.grey && !target.alpha)
        png_set_strip_alpha(png);
    if (target.alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (target.bgr)
        png_set_bgr(png);
    if (target.sixteen)
        png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t expected = static_cast<size_t>(layout.width) *
                            (target.grey ? 1 : 3 + target.alpha) * (target.sixteen ? 2 : 1);
    if (png_get_rowbytes(png, info) != expected) {
        snprintf(pFailure->message, sizeof(pFailure->message),
                 "its rows read as %zu bytes, not the %zu the layout's format takes",
                 static_cast<size_t>(png_get_rowbytes(png, info)), expected);
        return false;
    }
    png_read_image(png, pRows->data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool writePng(const BufferLayout& layout, const uint8_t* buffer, FILE* stream,
              std::vector<uint8_t>* pScratch, std::string* pError) {
    PngRows rows = gRowsToWrite(layout, buffer, pScratch);
    PngFailure failure = {};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, gOnPngError, gOnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && gEncode(png, info, layout, &rows, stream, &failure);
    png_destroy_write_struct(&png, &info);
    if (!written)
        *pError = std::string("cannot make the PNG: ") +
                  (failure.message[0] != '\0' ? failure.message : "out of memory");
    return written;
}

bool readPng(const std::string& name, FILE* stream, const BufferLayout& layout, uint8_t fill,
             uint8_t* buffer, std::string* pError) {
    const PngTarget target = gTarget(layout.picture->arrangement);
    std::vector<uint8_t> scratch;
    std::vector<uint8_t*> rows;
    memset(buffer, fill, layout.bufferSizeInBytes);
    if (target.convert) {
        scratch.resize(static_cast<size_t>(layout.width) * 4 * static_cast<size_t>(layout.height));
        gScratchRows(scratch.data(), static_cast<size_t>(layout.width) * 4, layout.height, &rows);
    } else {
        gPlaneRows(buffer, layout.planes[0], &rows);
    }
    PngFailure failure = {};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, gOnPngError, gOnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool read =
        info != nullptr && gDecode(png, info, layout, target, &rows, stream, &failure);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        *pError = "--png " + quoted(name) + ": " +
                  (failure.message[0] != '\0' ? failure.message : "out of memory");
        return false;
    }
    if (target.convert)
        gConvertToYuv(layout, scratch.data(), buffer);
    return true;
}

}  // namespace mmutils::layout
