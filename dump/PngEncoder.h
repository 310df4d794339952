/*
 * A PNG writer whose picture is given a strip of rows at a time and compressed a strip per task,
 * side by side on several threads, and a pipeline that compresses several pictures at once and
 * writes each whole, in the order given.
 *
 * Every strip is filtered (Up, at zlib level 1: a camera picture compresses to within a few
 * percent of the default settings at several times their speed) and deflated on its own, ended by
 * a full flush, so that the strips' raw deflate streams joined in order are one stream; one zlib
 * header goes before them and the Adler-32 of all the rows, combined from the strips', after.
 * Each strip is an IDAT chunk of its own. The strips' rows are fixed by the picture alone, so the
 * file's bytes are the same whatever the number of threads. Behind the dump library's public
 * headers; it needs zlib and threads, nothing else.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mmutils::dump {

// The PNG colour types the writer makes, by their code in the file.
enum class PngColourType : uint8_t { kGrey = 0, kRgb = 2, kRgba = 6 };

struct PngPicture {
    uint32_t width = 0;   // 1 to 2^31 - 1
    uint32_t height = 0;  // 1 to 2^31 - 1
    PngColourType colourType = PngColourType::kRgb;
    uint32_t bitDepth = 8;  // 8 or 16
    // The bits of each sample that are the source's, the highest (an sBIT chunk); 0: all.
    uint32_t significantBits = 0;
};

// Writes rows firstRow to firstRow + rowCount - 1 of the picture as the file holds them (16-bit
// samples big-endian), row i at pDestination + i * destinationStrideInBytes. pScratch is memory of
// the calling thread's own, kept from call to call, for a conversion's steps. Called from several
// threads at once, each with rows of its own: it reads what it converts, and writes nothing else.
using PngRowFill =
    std::function<void(uint32_t firstRow, uint32_t rowCount, uint8_t* pDestination,
                       size_t destinationStrideInBytes, std::vector<uint8_t>* pScratch)>;

// Where one picture's bytes go, on the thread that gave the picture, in order. write is called
// for each piece of the file, then end once after the last (when set). Each returns false with
// *pError when the bytes cannot be written; nothing more of that picture is given then.
struct PngOutput {
    std::function<bool(const uint8_t* data, size_t sizeInBytes, std::string* pError)> write;
    std::function<bool(std::string* pError)> end;
};

// The rows of each strip of a picture (the last strip may have fewer): about 128 KiB of rows,
// at least one; set by the width, colour type and depth alone.
uint32_t pngStripRows(const PngPicture& picture);

// The most threads a pipeline starts; a larger count is taken as this.
constexpr unsigned kMaxPngThreads = 256;

// Why a picture was not written: its number in the order given (from 0) and the reason.
struct PngWriteFailure {
    uint64_t frame = 0;
    std::string reason;
};

struct PngPipelineState;

// Pictures compressed on threadCount threads, the calling thread one of them (it compresses while
// it waits; with 1 no thread is started), several at once, and written to their outputs whole,
// one after the other, in the order given, from the calling thread.
// What it holds is bounded: a picture given waits while the pictures before it hold strips
// enough to keep every thread busy (twice the threads) or 256 MiB of rows, but for two pictures,
// so that one's last strips overlap the next one's first; a strip compressed waits only for the
// strips before it to be written.
class PngPipeline {
  public:
    explicit PngPipeline(unsigned threadCount);
    // Drops the pictures not yet written; returns once no thread is running.
    ~PngPipeline();
    PngPipeline(const PngPipeline&) = delete;
    PngPipeline& operator=(const PngPipeline&) = delete;

    // Queues a picture; fill is kept (with what it reads) until the picture is written. Writes
    // the pictures before it that are done, and waits, writing, while too many are held. False
    // with *pFailure when this picture or an earlier one could not be made or written: no picture
    // is written after that one, and every later call fails the same way.
    bool add(const PngPicture& picture, PngRowFill fill, PngOutput output,
             PngWriteFailure* pFailure);

    // Writes every picture given; false with *pFailure as for add.
    bool finish(PngWriteFailure* pFailure);

  private:
    std::unique_ptr<PngPipelineState> mState;
};

// One picture, compressed on threadCount threads; false with *pError (the reason) when it cannot
// be made or written.
bool encodePng(const PngPicture& picture, PngRowFill fill, unsigned threadCount, PngOutput output,
               std::string* pError);

}  // namespace mmutils::dump
