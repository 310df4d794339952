#include "Png.h"

#include <png.h>
#include <setjmp.h>
#include <string.h>

#include "Planar.h"

namespace mmutils::dump {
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

// How a layout's picture is a PNG: its colour type and bit depth, and the transforms between
// the buffer's samples and the file's. YUV pictures are converted, to R G B bytes and back.
struct PngForm {
    bool valid = false;
    bool yuv = false;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool bgr = false;   // the buffer holds B G R (A) where the file holds R G B (A)
    bool swap = false;  // 16-bit samples, little-endian in the buffer
};

// The position of each of a group's samples, or -1.
int gPosition(const PlaneFacts& facts, Component component) {
    for (size_t i = 0; i < sampleCount(facts); ++i) {
        if (facts.samples[i] == component)
            return static_cast<int>(i);
    }
    return -1;
}

PngForm gForm(const Layout& layout) {
    if (planarShape(layout).chroma != nullptr)
        return {.valid = true, .yuv = true};
    // Otherwise one plane of a group per pixel, written as it is.
    if (!layout.hasPicture() || layout.planes.size() != 1)
        return {};
    const PlaneFacts& facts = *layout.planes[0].facts;
    const size_t samples = sampleCount(facts);
    if (facts.horizontalDivisor != 1 || facts.verticalDivisor != 1 || facts.bytesPerSample > 2)
        return {};
    const bool grey =
        samples == 1 && (facts.samples[0] == Component::kY || facts.samples[0] == Component::kRaw);
    if (grey)
        return {.valid = true,
                .colourType = PNG_COLOR_TYPE_GRAY,
                .bitDepth = static_cast<int>(8 * facts.bytesPerSample),
                .swap = facts.bytesPerSample == 2};
    const int r = gPosition(facts, Component::kR);
    const int g = gPosition(facts, Component::kG);
    const int b = gPosition(facts, Component::kB);
    const int a = gPosition(facts, Component::kA);
    const bool alpha = samples == 4 && a == 3;
    if (facts.bytesPerSample != 1 || g != 1 || samples != 3u + alpha || r + b != 2)
        return {};
    return {.valid = true,
            .colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
            .bgr = b == 0};
}

// The rows of a picture as libpng takes them.
void gRows(uint8_t* first, size_t strideInBytes, uint64_t count, std::vector<uint8_t*>* pRows) {
    pRows->resize(count);
    for (uint64_t row = 0; row < count; ++row)
        (*pRows)[row] = first + row * strideInBytes;
}

// Everything with a destructor is made before the jump target, so a jump skips none.
bool gEncode(png_structp png, png_infop info, const Layout& layout, const PngForm& form,
             std::vector<uint8_t*>* pRows, FILE* stream, PngFailure* pFailure) {
    if (setjmp(pFailure->jump) != 0)
        return false;
    png_init_io(png, stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), form.bitDepth, form.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilter);
    png_write_info(png, info);
    if (form.bgr)
        png_set_bgr(png);
    if (form.swap)
        png_set_swap(png);
    png_write_image(png, pRows->data());
    png_write_end(png, nullptr);
    return true;
}

// Everything with a destructor is made before the jump target, so a jump skips none.
// What pack reads a PNG as: the layout's PNG form, with YUV read as libyuv's B G R A.
struct PngTarget {
    bool grey = false;     // a grey sample per pixel; colour pictures are refused
    bool alpha = false;    // a fourth byte (0xFF where the picture has no alpha)
    bool bgr = false;      // B G R order
    bool sixteen = false;  // 16-bit little-endian samples
};

PngTarget gTarget(const PngForm& form) {
    if (form.yuv)
        return {.alpha = true, .bgr = true};
    return {.grey = form.colourType == PNG_COLOR_TYPE_GRAY,
            .alpha = form.colourType == PNG_COLOR_TYPE_RGB_ALPHA,
            .bgr = form.bgr,
            .sixteen = form.bitDepth == 16};
}

bool gDecode(png_structp png, png_infop info, const Layout& layout, const PngTarget& target,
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

Error gPngFailure(ErrorKind kind, const PngFailure& failure, const char* prefix) {
    return {.kind = kind,
            .message = std::string(prefix) +
                       (failure.message[0] != '\0' ? failure.message : "out of memory")};
}

}  // namespace

bool hasPng(const Layout& layout) {
    return gForm(layout).valid;
}

Error writePng(const Layout& layout, const uint8_t* buffer, FILE* stream,
               std::vector<uint8_t>* pScratch) {
    const PngForm form = gForm(layout);
    const size_t width = static_cast<size_t>(layout.width);
    std::vector<uint8_t*> rows;
    if (form.yuv) {
        const size_t rgbBytes = width * 3 * static_cast<size_t>(layout.height);
        const size_t planarBytes = planarShape(layout).sizeInBytes();
        pScratch->resize(rgbBytes + planarBytes);
        uint8_t* rgb = pScratch->data();
        const PlanarPicture picture = splitComponents(layout, buffer, rgb + rgbBytes);
        const ComponentPlane* planes = picture.planes;
        picture.chroma->toRgb(planes[0].data, gInt(planes[0].strideInBytes), planes[1].data,
                              gInt(planes[1].strideInBytes), planes[2].data,
                              gInt(planes[2].strideInBytes), rgb, gInt(width * 3), layout.width,
                              layout.height);
        gRows(rgb, width * 3, static_cast<uint64_t>(layout.height), &rows);
    } else {
        // libpng's rows are not const; it only reads them when writing.
        const Plane& plane = layout.planes[0];
        gRows(const_cast<uint8_t*>(buffer) + plane.offsetInBytes, plane.rowStrideInBytes,
              plane.pictureRows, &rows);
    }
    PngFailure failure = {};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, gOnPngError, gOnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written =
        info != nullptr && gEncode(png, info, layout, form, &rows, stream, &failure);
    png_destroy_write_struct(&png, &info);
    if (!written)
        return gPngFailure(ErrorKind::kNotWritten, failure, "cannot make the PNG: ");
    return {};
}

Error readPng(FILE* stream, const Layout& layout, uint8_t fill, uint8_t* buffer) {
    const PngForm form = gForm(layout);
    const PngTarget target = gTarget(form);
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    std::vector<uint8_t> scratch;
    std::vector<uint8_t*> rows;
    memset(buffer, fill, layout.bufferSizeInBytes);
    if (form.yuv) {
        scratch.resize(width * 4 * height + planarShape(layout).sizeInBytes());
        gRows(scratch.data(), width * 4, height, &rows);
    } else {
        const Plane& plane = layout.planes[0];
        gRows(buffer + plane.offsetInBytes, plane.rowStrideInBytes, plane.pictureRows, &rows);
    }
    PngFailure failure = {};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, gOnPngError, gOnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool read =
        info != nullptr && gDecode(png, info, layout, target, &rows, stream, &failure);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read)
        return gPngFailure(ErrorKind::kBadInput, failure, "");
    if (form.yuv) {
        const PlanarPicture picture = tightComponents(layout, scratch.data() + width * 4 * height);
        const ComponentPlane* planes = picture.planes;
        picture.chroma->fromBgra(scratch.data(), gInt(width * 4),
                                 const_cast<uint8_t*>(planes[0].data), gInt(planes[0].width),
                                 const_cast<uint8_t*>(planes[1].data), gInt(planes[1].width),
                                 const_cast<uint8_t*>(planes[2].data), gInt(planes[2].width),
                                 layout.width, layout.height);
        mergeComponents(layout, picture, buffer);
    }
    return {};
}

}  // namespace mmutils::dump
