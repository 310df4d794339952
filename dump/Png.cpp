#include "Png.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include <bit>
#include <utility>

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include "Colour.h"
#include "Planar.h"
#include "Sensor.h"

namespace mmutils::dump {
namespace {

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

// Where a PNG's samples come from: YUV converted, a plane as it is, or a sensor's samples
// unpacked (and, through a colour filter, demosaiced).
enum class PngFrom { kNone, kYuv, kAsItIs, kSensor };

// How a layout's picture is a PNG: its colour type and bit depth, and the transforms between the
// rows the tool gives or takes and the file's.
struct PngForm {
    PngFrom from = PngFrom::kNone;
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
        return {.from = PngFrom::kYuv};
    if (hasSensorSamples(layout)) {
        const uint32_t bits = sensorBits(layout);
        return {.from = PngFrom::kSensor,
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
        return {.from = PngFrom::kAsItIs,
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
    return {.from = PngFrom::kAsItIs,
            .colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
            .bgr = b == 0};
}

// The rows of a picture as libpng takes them.
void gRows(uint8_t* first, size_t strideInBytes, uint64_t count, std::vector<uint8_t*>* pRows) {
    pRows->resize(count);
    for (uint64_t row = 0; row < count; ++row)
        (*pRows)[row] = first + row * strideInBytes;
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
    if (form.from == PngFrom::kYuv)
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

// Rows of a YUV picture as R G B bytes, by the rendering's matrix and range: their components
// split from the buffer into scratch (a component that is a plane of its own read where it is),
// then converted by libyuv.
void gFillYuv(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
              uint32_t firstRow, uint32_t rowCount, uint8_t* out, size_t strideInBytes,
              std::vector<uint8_t>* pScratch) {
    const PlanarPicture shape = planarRows(layout, firstRow, rowCount);
    const size_t width = static_cast<size_t>(layout.width);
    // Samples of more bits are converted to R G B A first, a row of them at a time at most.
    const size_t rgbaBytes = shape.form->toRgb != nullptr ? 0 : width * 4 * rowCount;
    if (pScratch->size() < rgbaBytes + shape.sizeInBytes())
        pScratch->resize(rgbaBytes + shape.sizeInBytes());
    uint8_t* rgba = pScratch->data();
    const PlanarPicture picture =
        splitComponentRows(layout, buffer, firstRow, rowCount, rgba + rgbaBytes);
    const ComponentPlane* planes = picture.planes;
    const libyuv::YuvConstants* constants = mirroredYuvConstants(rendering);
    const uint64_t end = uint64_t{firstRow} + rowCount;
    // libyuv starts a chroma row at the first row it is given: rows before the next that starts
    // one (4:2:0 rows from an odd row) are converted one at a time, so that each reads its own.
    for (uint64_t row = firstRow; row < end;) {
        const uint64_t count = row % planes[1].verticalDivisor == 0 ? end - row : 1;
        const uint8_t* at[3];
        for (size_t j = 0; j < 3; ++j)
            at[j] = planes[j].data + (row / planes[j].verticalDivisor - planes[j].firstRow) *
                                         planes[j].strideInBytes;
        uint8_t* rgb = out + (row - firstRow) * strideInBytes;
        // Cr where libyuv takes U, Cb where it takes V: with the mirrored constants, R G B.
        if (picture.form->toRgb != nullptr) {
            picture.form->toRgb(at[0], libyuvInt(planes[0].strideInBytes), at[2],
                                libyuvInt(planes[2].strideInBytes), at[1],
                                libyuvInt(planes[1].strideInBytes), rgb, libyuvInt(strideInBytes),
                                constants, layout.width, libyuvInt(count));
        } else {
            const auto words = [](const uint8_t* samples) {
                return reinterpret_cast<const uint16_t*>(samples);
            };
            picture.form->toRgbaOf16(words(at[0]), libyuvInt(planes[0].strideInBytes / 2),
                                     words(at[2]), libyuvInt(planes[2].strideInBytes / 2),
                                     words(at[1]), libyuvInt(planes[1].strideInBytes / 2), rgba,
                                     libyuvInt(width * 4), constants, layout.width,
                                     libyuvInt(count));
            libyuv::ARGBToRGB24(rgba, libyuvInt(width * 4), rgb, libyuvInt(strideInBytes),
                                layout.width, libyuvInt(count));
        }
        row += count;
    }
}

// 16-bit samples of the machine's order as the file holds them, big-endian, in place.
void gBigEndian(uint8_t* samples, size_t count) {
    if (!kSwapOwnRows)
        return;
    for (size_t i = 0; i < count; ++i)
        std::swap(samples[2 * i], samples[2 * i + 1]);
}

// Rows of a sensor's samples as 16-bit grey or, through the colour filter, R G B: the sample's
// bits the highest.
void gFillSensor(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
                 uint32_t firstRow, uint32_t rowCount, uint8_t* out, size_t strideInBytes) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t channels = rendering.bayer != BayerOrder::kNone ? 3 : 1;
    // The encoder's rows start on 16-bit words: their stride is a whole number of samples.
    if (rendering.bayer != BayerOrder::kNone)
        demosaic(layout, buffer, rendering.bayer, firstRow, rowCount,
                 reinterpret_cast<uint16_t*>(out), strideInBytes / 2);
    const uint32_t shift = 16 - sensorBits(layout);
    for (uint32_t row = 0; row < rowCount; ++row) {
        uint8_t* rowBytes = out + row * strideInBytes;
        if (rendering.bayer == BayerOrder::kNone) {
            uint16_t* samples = reinterpret_cast<uint16_t*>(rowBytes);
            readSensorRow(layout, buffer, uint64_t{firstRow} + row, samples);
            for (size_t x = 0; x < width; ++x)
                samples[x] = static_cast<uint16_t>(samples[x] << shift);
        }
        gBigEndian(rowBytes, width * channels);
    }
}

// Rows of a picture the file holds as it is, but for the order of its samples.
void gFillAsItIs(const Layout& layout, const PngForm& form, const uint8_t* buffer,
                 uint32_t firstRow, uint32_t rowCount, uint8_t* out, size_t strideInBytes) {
    const Plane& plane = layout.planes[0];
    const uint8_t* in = buffer + plane.offsetInBytes + firstRow * plane.rowStrideInBytes;
    const int inStride = libyuvInt(plane.rowStrideInBytes);
    const int outStride = libyuvInt(strideInBytes);
    // libyuv's ARGB is B G R A in memory, its ABGR R G B A; its RGB24 B G R, its RAW R G B.
    if (form.bgr && form.colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
        libyuv::ARGBToABGR(in, inStride, out, outStride, layout.width, libyuvInt(rowCount));
        return;
    }
    if (form.bgr) {
        libyuv::RAWToRGB24(in, inStride, out, outStride, layout.width, libyuvInt(rowCount));
        return;
    }
    for (uint32_t row = 0; row < rowCount; ++row) {
        const uint8_t* from = in + row * plane.rowStrideInBytes;
        uint8_t* to = out + row * strideInBytes;
        if (!form.swap) {
            memcpy(to, from, plane.pictureBytesPerRow);
            continue;
        }
        // Little-endian in the buffer, big-endian in the file.
        for (uint64_t i = 0; i + 1 < plane.pictureBytesPerRow; i += 2) {
            to[i] = from[i + 1];
            to[i + 1] = from[i];
        }
    }
}

}  // namespace

bool hasPng(const Layout& layout) {
    return gForm(layout, {}).from != PngFrom::kNone;
}

Error pngSource(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
                PngSource* pSource) {
    const PngForm form = gForm(layout, rendering);
    if (form.from == PngFrom::kSensor && rendering.bayer != BayerOrder::kNone &&
        (layout.width < 2 || layout.height < 2))
        return Error::of(ErrorKind::kBadInput, "a picture of " + std::to_string(layout.width) +
                                                   "x" + std::to_string(layout.height) +
                                                   " has no whole tile of a colour filter (2x2)");
    *pSource = {.picture = {.width = static_cast<uint32_t>(layout.width),
                            .height = static_cast<uint32_t>(layout.height),
                            .colourType = static_cast<PngColourType>(form.colourType),
                            .bitDepth = static_cast<uint32_t>(form.bitDepth),
                            .significantBits = static_cast<uint32_t>(form.significantBits)},
                .fill = {}};
    // The fills keep the rendering by value: a run's may be a copy of its own (a crop's).
    if (form.from == PngFrom::kYuv)
        pSource->fill = [&layout, rendering, buffer](uint32_t firstRow, uint32_t rowCount,
                                                     uint8_t* out, size_t strideInBytes,
                                                     std::vector<uint8_t>* pScratch) {
            gFillYuv(layout, rendering, buffer, firstRow, rowCount, out, strideInBytes, pScratch);
        };
    else if (form.from == PngFrom::kSensor)
        pSource->fill = [&layout, rendering, buffer](uint32_t firstRow, uint32_t rowCount,
                                                     uint8_t* out, size_t strideInBytes,
                                                     std::vector<uint8_t>*) {
            gFillSensor(layout, rendering, buffer, firstRow, rowCount, out, strideInBytes);
        };
    else
        pSource->fill = [&layout, form, buffer](uint32_t firstRow, uint32_t rowCount, uint8_t* out,
                                                size_t strideInBytes, std::vector<uint8_t>*) {
            gFillAsItIs(layout, form, buffer, firstRow, rowCount, out, strideInBytes);
        };
    return {};
}

Error writePng(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
               FILE* stream) {
    PngSource source;
    if (Error error = pngSource(layout, rendering, buffer, &source); !error.ok())
        return error;
    const PngOutput output = {
        .write =
            [stream](const uint8_t* data, size_t sizeInBytes, std::string* pError) {
                if (fwrite(data, 1, sizeInBytes, stream) == sizeInBytes)
                    return true;
                *pError = strerror(errno != 0 ? errno : EIO);
                return false;
            },
        .end = {}};
    std::string reason;
    if (!encodePng(source.picture, std::move(source.fill), 1, output, &reason))
        return {.kind = ErrorKind::kNotWritten, .message = "cannot make the PNG: " + reason};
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
    if (form.from == PngFrom::kAsItIs) {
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
    if (form.from == PngFrom::kYuv) {
        std::vector<uint8_t> planes(planarShape(layout).sizeInBytes());
        const PlanarPicture picture = tightComponents(layout, planes.data());
        rgbToPlanar(samples.data(), layout.width, layout.height, rendering, picture);
        mergeComponents(layout, picture, buffer);
    } else if (form.from == PngFrom::kSensor && rendering.bayer != BayerOrder::kNone) {
        mosaic(layout, samples.data(), rendering.bayer, buffer);
    } else if (form.from == PngFrom::kSensor) {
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
