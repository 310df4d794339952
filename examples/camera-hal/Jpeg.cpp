/*
 * Wraps libjpeg's compressor and decompressor so that an error inside the library comes back as a
 * status. The public functions hold the buffers and outputs, while gCompress and gDecompress set a
 * jump point and then make the libjpeg calls, whose error_exit jumps back to it. Results reach the
 * caller's outputs only after the helper has returned true.
 */
#include "Jpeg.h"

#include <setjmp.h>
#include <stdio.h>  // jpeglib.h needs FILE
#include <stdlib.h>

#include <utility>

#include <jpeglib.h>

namespace camerahal {
namespace {

// libjpeg reports an error by calling error_exit, which must not return: it jumps back to the
// call that started the work, which then fails.
struct JpegErrors {
    // Must stay the first member: gOnJpegError casts libjpeg's pointer to the manager back to the
    // whole struct.
    jpeg_error_mgr manager;
    jmp_buf failed;
};

void gOnJpegError(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegErrors*>(info->err)->failed, 1);
}

// The default prints to stderr. Warnings, which do not stop the work, go unprinted too.
void gQuiet(j_common_ptr /*info*/) {}

void gUse(JpegErrors* pErrors, j_common_ptr info) {
    info->err = jpeg_std_error(&pErrors->manager);
    pErrors->manager.error_exit = gOnJpegError;
    pErrors->manager.output_message = gQuiet;
}

constexpr int kComponents = 3;

// The libjpeg work of each call, apart from it: after a jump back only what the caller owns is
// read. False when libjpeg failed.
bool gCompress(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, int quality,
               unsigned char** ppStream, unsigned long* pStreamSizeInBytes) {
    jpeg_compress_struct info{};
    JpegErrors errors;
    // Installed before the create call, which can itself report an error; setjmp likewise has to
    // fill the jump buffer before a call that may jump.
    gUse(&errors, reinterpret_cast<j_common_ptr>(&info));
    if (setjmp(errors.failed) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, ppStream, pStreamSizeInBytes);
    info.image_width = width;
    info.image_height = height;
    info.input_components = kComponents;
    info.in_color_space = JCS_YCbCr;
    // Chooses its settings from in_color_space, so that is set first, and resets the quality, so
    // jpeg_set_quality follows.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Writing a row advances next_scanline. At width 320, row 2 starts at byte 2 * 320 * 3 = 1920.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) +
                       static_cast<size_t>(info.next_scanline) * width * kComponents;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

bool gDecompress(const uint8_t* data, size_t sizeInBytes, std::vector<uint8_t>* pPixels,
                 uint32_t* pWidth, uint32_t* pHeight) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    gUse(&errors, reinterpret_cast<j_common_ptr>(&info));
    if (setjmp(errors.failed) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(sizeInBytes));
    jpeg_read_header(&info, TRUE);
    // Set after jpeg_read_header, which picks a default output space, and before
    // jpeg_start_decompress, which settles the conversion and the output size.
    info.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&info);
    const size_t rowSizeInBytes = static_cast<size_t>(info.output_width) * kComponents;
    pPixels->resize(rowSizeInBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pPixels->data() + info.output_scanline * rowSizeInBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    *pWidth = info.output_width;
    *pHeight = info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

// pixels must hold width * height * 3 bytes, 230400 for 320x240, as rows are located by the given
// size alone.
android::status_t compressJpeg(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                               int quality, std::vector<uint8_t>* pOut) {
    unsigned char* pStream = nullptr;  // libjpeg's, grown as it writes
    unsigned long streamSizeInBytes = 0;
    const bool compressed = gCompress(pixels, width, height, quality, &pStream, &streamSizeInBytes);
    // jpeg_finish_compress stores the final pointer and size, so the stream is copied only after
    // success.
    if (compressed) {
        pOut->assign(pStream, pStream + streamSizeInBytes);
    }
    free(pStream);
    return compressed ? android::NO_ERROR : android::UNKNOWN_ERROR;
}

android::status_t decompressJpeg(const uint8_t* data, size_t sizeInBytes,
                                 std::vector<uint8_t>* pPixels, uint32_t* pWidth,
                                 uint32_t* pHeight) {
    // gDecompress fills its vector row by row, so a late failure would otherwise leave a partial
    // picture in the caller's.
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!gDecompress(data, sizeInBytes, &pixels, &width, &height)) {
        return android::BAD_VALUE;
    }
    *pPixels = std::move(pixels);
    *pWidth = width;
    *pHeight = height;
    return android::NO_ERROR;
}

}  // namespace camerahal
