#include "Png.h"

#include <libyuv/convert_from_argb.h>
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include <bit>

#include "Colour.h"
#include "Planar.h"
#include "Sensor.h"

namespace mmutils::dump {
namespace {

// Fast settings: a dump's pictures are looked at, not archived. Level 1 with the Up filter
// compresses a camera picture to within a few percent of the default settings at several times
// their speed.
constexpr int kCompressionLevel = 1;
constexpr int kRowFilter = PNG_FILTER_UP;

// A PNG's 16-bit samples are big-endian; the tool's own 16-bit rows are the machine's.
constexpr bool kSwapOwnRows = std::endian::native == std::endian::little;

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

// Where a PNG's samples come from: YUV converted, a plane as it is, or a sensor's samples
// unpacked (and, through a colour filter, demosaiced).
enum class PngSource { kNone, kYuv, kAsItIs, kSensor };

// How a layout's picture is a PNG: its colour type and bit depth, and the transforms between the
// rows the tool gives or takes and the file's.
struct PngForm {
    PngSource source = PngSource::kNone;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    int significantBits = 0;  // 0: all of bitDepth
    bool bgr = false;         // the rows hold B G R (A) where the file holds R G B (A)
    bool swap = false;        // 16-bit samples, little-endian in the rows
};

// The position of each of a group's samples, or -1.
int gPosition(const PlaneFacts& facts, Component component) {
    for (size_t i = 0; i < sampleCount(facts); ++i) {
        if (facts.samples[i] == component)
            return static_cast<int>(i);
    }
    return -1;
}

PngForm gForm(const Layout& layout, const Rendering& rendering) {
    if (planarShape(layout).count == 3)
        return {.source = PngSource::kYuv};
    if (hasSensorSamples(layout)) {
        const uint32_t bits = sensorBits(layout);
        return {.source = PngSource::kSensor,
                .colourType =
                    rendering.bayer != BayerOrder::kNone ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                .bitDepth = 16,
                .significantBits = bits < 16 ? static_cast<int>(bits) : 0,
                .swap = kSwapOwnRows};
    }
    // Otherwise one plane of a group per pixel, written as it is.
    if (!layout.hasPicture() || layout.planes.size() != 1)
        return {};
    const PlaneFacts& facts = *layout.planes[0].facts;
    const size_t samples = sampleCount(facts);
    if (facts.horizontalDivisor != 1 || facts.verticalDivisor != 1 || facts.bytesPerSample > 2 ||
        facts.shiftBits != 0)
        return {};
    if (samples == 1 && facts.samples[0] == Component::kY)
        return {.source = PngSource::kAsItIs,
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
    return {.source = PngSource::kAsItIs,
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
    if (form.significantBits != 0) {
        const png_byte bits = static_cast<png_byte>(form.significantBits);
        png_color_8 significant = {
            .red = bits, .green = bits, .blue = bits, .gray = bits, .alpha = 0};
        png_set_sBIT(png, info, &significant);
    }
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

// What pack reads a PNG as: the layout's PNG form, with YUV read as 16-bit R G B.
struct PngTarget {
    bool grey = false;     // a grey sample per pixel; colour pictures are refused
    bool alpha = false;    // a fourth byte (0xFF where the picture has no alpha)
    bool bgr = false;      // B G R order
    bool sixteen = false;  // 16-bit samples
    bool swap = false;     // little-endian
};

PngTarget gTarget(const PngForm& form) {
    if (form.source == PngSource::kYuv)
        return {.sixteen = true, .swap = kSwapOwnRows};
    return {.grey = form.colourType == PNG_COLOR_TYPE_GRAY,
            .alpha = form.colourType == PNG_COLOR_TYPE_RGB_ALPHA,
            .bgr = form.bgr,
            .sixteen = form.bitDepth == 16,
            .swap = form.swap};
}

// Everything with a destructor is made before the jump target, so a jump skips none.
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
    if (target.swap)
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

// The YUV picture of a buffer as R G B bytes, by the rendering's matrix and range.
void gYuvToRgb(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
               std::vector<uint8_t>* pScratch, uint8_t** ppRgb) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    const PlanarPicture shape = planarShape(layout);
    const size_t rgbBytes = width * 3 * height;
    const size_t rgbaBytes = shape.form->toRgb != nullptr ? 0 : width * 4 * height;
    pScratch->resize(rgbBytes + rgbaBytes + shape.sizeInBytes());
    uint8_t* rgb = pScratch->data();
    uint8_t* rgba = rgb + rgbBytes;
    const PlanarPicture picture = splitComponents(layout, buffer, rgba + rgbaBytes);
    const ComponentPlane* planes = picture.planes;
    const libyuv::YuvConstants* constants = mirroredYuvConstants(rendering);
    // Cr where libyuv takes U, Cb where it takes V: with the mirrored constants, R G B bytes.
    if (shape.form->toRgb != nullptr) {
        shape.form->toRgb(planes[0].data, gInt(planes[0].strideInBytes), planes[2].data,
                          gInt(planes[2].strideInBytes), planes[1].data,
                          gInt(planes[1].strideInBytes), rgb, gInt(width * 3), constants,
                          layout.width, layout.height);
    } else {
        const auto words = [](const ComponentPlane& plane) {
            return reinterpret_cast<const uint16_t*>(plane.data);
        };
        shape.form->toRgbaOf16(words(planes[0]), gInt(planes[0].strideInBytes / 2),
                               words(planes[2]), gInt(planes[2].strideInBytes / 2),
                               words(planes[1]), gInt(planes[1].strideInBytes / 2), rgba,
                               gInt(width * 4), constants, layout.width, layout.height);
        libyuv::ARGBToRGB24(rgba, gInt(width * 4), rgb, gInt(width * 3), layout.width,
                            layout.height);
    }
    *ppRgb = rgb;
}

// A sensor's samples as 16-bit grey or, through the colour filter, R G B: the sample's bits the
// highest.
void gSensorToRows(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
                   std::vector<uint16_t>* pRows) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    if (rendering.bayer != BayerOrder::kNone) {
        pRows->resize(width * height * 3);
        demosaic(layout, buffer, rendering.bayer, pRows->data());
        return;
    }
    pRows->resize(width * height);
    const uint32_t shift = 16 - sensorBits(layout);
    for (size_t row = 0; row < height; ++row) {
        uint16_t* samples = pRows->data() + row * width;
        readSensorRow(layout, buffer, row, samples);
        for (size_t x = 0; x < width; ++x)
            samples[x] = static_cast<uint16_t>(samples[x] << shift);
    }
}

}  // namespace

bool hasPng(const Layout& layout) {
    return gForm(layout, {}).source != PngSource::kNone;
}

Error writePng(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
               FILE* stream, std::vector<uint8_t>* pScratch) {
    const PngForm form = gForm(layout, rendering);
    const size_t width = static_cast<size_t>(layout.width);
    std::vector<uint8_t*> rows;
    std::vector<uint16_t> sensorRows;
    if (form.source == PngSource::kYuv) {
        uint8_t* rgb = nullptr;
        gYuvToRgb(layout, rendering, buffer, pScratch, &rgb);
        gRows(rgb, width * 3, static_cast<uint64_t>(layout.height), &rows);
    } else if (form.source == PngSource::kSensor) {
        if (rendering.bayer != BayerOrder::kNone && (layout.width < 2 || layout.height < 2))
            return Error::of(ErrorKind::kBadInput,
                             "a picture of " + std::to_string(layout.width) + "x" +
                                 std::to_string(layout.height) +
                                 " has no whole tile of a colour filter (2x2)");
        gSensorToRows(layout, rendering, buffer, &sensorRows);
        const size_t channels = rendering.bayer != BayerOrder::kNone ? 3 : 1;
        gRows(reinterpret_cast<uint8_t*>(sensorRows.data()), width * channels * 2,
              static_cast<uint64_t>(layout.height), &rows);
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

Error readPng(FILE* stream, const Layout& layout, const Rendering& rendering, uint8_t fill,
              uint8_t* buffer) {
    const PngForm form = gForm(layout, rendering);
    const PngTarget target = gTarget(form);
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    const size_t channels = target.grey ? 1 : 3;
    std::vector<uint16_t> samples;
    std::vector<uint8_t*> rows;
    memset(buffer, fill, layout.bufferSizeInBytes);
    if (form.source == PngSource::kAsItIs) {
        const Plane& plane = layout.planes[0];
        gRows(buffer + plane.offsetInBytes, plane.rowStrideInBytes, plane.pictureRows, &rows);
    } else {
        samples.resize(width * height * channels);
        gRows(reinterpret_cast<uint8_t*>(samples.data()), width * channels * 2, height, &rows);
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
    if (form.source == PngSource::kYuv) {
        std::vector<uint8_t> planes(planarShape(layout).sizeInBytes());
        const PlanarPicture picture = tightComponents(layout, planes.data());
        rgbToPlanar(samples.data(), layout.width, layout.height, rendering, picture);
        mergeComponents(layout, picture, buffer);
    } else if (form.source == PngSource::kSensor && rendering.bayer != BayerOrder::kNone) {
        mosaic(layout, samples.data(), rendering.bayer, buffer);
    } else if (form.source == PngSource::kSensor) {
        const uint32_t shift = 16 - sensorBits(layout);
        for (size_t row = 0; row < height; ++row) {
            uint16_t* values = samples.data() + row * width;
            for (size_t x = 0; x < width; ++x)
                values[x] = static_cast<uint16_t>(values[x] >> shift);
            writeSensorRow(layout, values, row, buffer);
        }
    }
    return {};
}

}  // namespace mmutils::dump
