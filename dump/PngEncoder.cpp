#include "PngEncoder.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mmutils::dump {
namespace {

constexpr int kCompressionLevel = 1;
constexpr uint8_t kFilterUp = 2;
// Goals: one 4000x3000 picture at a quarter of FFmpeg's time, and 1920x1080 frames at 0.6 of it.
// 128 KiB of rows gives the one 300 strips and a 1920x1080 RGB frame 50; a strip's rows and their
// filtered copy stay in a core's cache, and the deflate stream each starts afresh makes the file
// only a little larger (256 KiB strips were slower; docs/benchmarks.md, "Unpacking dumps").
constexpr uint64_t kStripBytes = 128 * 1024;
// The pictures held wait for no more than this many bytes of rows (but for the two always held).
constexpr uint64_t kMostHeldBytes = uint64_t{256} << 20;
constexpr uint32_t kMaxSize = 0x7FFFFFFF;

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The deflate window zlib takes at the least and at the most.
constexpr int kFewestWindowBits = 9;
constexpr int kMostWindowBits = 15;
constexpr size_t kZlibHeaderBytes = 2;
constexpr uint8_t kIend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
// Length and type before a chunk's data, CRC after it.
constexpr size_t kChunkHead = 8;
constexpr size_t kChunkTail = 4;

void gPut32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

uint64_t gChannels(const PngPicture& picture) {
    return picture.colourType == PngColourType::kGrey  ? 1
           : picture.colourType == PngColourType::kRgb ? 3
                                                       : 4;
}

uint64_t gRowBytes(const PngPicture& picture) {
    return picture.width * gChannels(picture) * (picture.bitDepth / 8);
}

bool gValid(const PngPicture& picture) {
    return picture.width >= 1 && picture.width <= kMaxSize && picture.height >= 1 &&
           picture.height <= kMaxSize && (picture.bitDepth == 8 || picture.bitDepth == 16) &&
           picture.significantBits <= picture.bitDepth;
}

// The chunk's CRC over its type and data, after them; its length before them.
void gCloseChunk(std::vector<uint8_t>* pChunk, uint32_t crc) {
    const size_t dataBytes = pChunk->size() - kChunkHead;
    gPut32(pChunk->data(), static_cast<uint32_t>(dataBytes));
    pChunk->resize(pChunk->size() + kChunkTail);
    gPut32(pChunk->data() + kChunkHead + dataBytes, crc);
}

// A chunk of the type and size, its data to be filled, at the end of pFile.
uint8_t* gOpenChunk(std::vector<uint8_t>* pFile, const char* type, size_t dataBytes) {
    pFile->resize(pFile->size() + kChunkHead + dataBytes);
    uint8_t* chunk = pFile->data() + pFile->size() - kChunkHead - dataBytes;
    gPut32(chunk, static_cast<uint32_t>(dataBytes));
    memcpy(chunk + 4, type, 4);
    return chunk + kChunkHead;
}

// The CRC of the chunk gOpenChunk made last, after it.
void gEndChunk(std::vector<uint8_t>* pFile, size_t dataBytes) {
    const uint8_t* type = pFile->data() + pFile->size() - dataBytes - 4;
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0, type, 4 + dataBytes));
    pFile->resize(pFile->size() + kChunkTail);
    gPut32(pFile->data() + pFile->size() - kChunkTail, crc);
}

// The signature, the header chunk and, for samples of fewer bits than the depth, the sBIT chunk.
std::vector<uint8_t> gFileHead(const PngPicture& picture) {
    std::vector<uint8_t> head(std::begin(kSignature), std::end(kSignature));
    uint8_t* data = gOpenChunk(&head, "IHDR", 13);
    gPut32(data, picture.width);
    gPut32(data + 4, picture.height);
    data[8] = static_cast<uint8_t>(picture.bitDepth);
    data[9] = static_cast<uint8_t>(picture.colourType);
    // data[10..12]: deflate, adaptive filters, no interlace: all 0.
    gEndChunk(&head, 13);
    if (picture.significantBits != 0) {
        const size_t channels = gChannels(picture);
        memset(gOpenChunk(&head, "sBIT", channels), static_cast<int>(picture.significantBits),
               channels);
        gEndChunk(&head, channels);
    }
    return head;
}

// Goal: PNG in a fraction of FFmpeg's time. The filter takes 16 bytes at a time, in the
// compilers' vector extension (SSE2, NEON), as -O2 vectorizes no loop of unknown length: byte by
// byte it took much of one thread's time (docs/benchmarks.md, "Unpacking dumps").
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// A row as the file holds it: the filter byte, then its bytes less the bytes of the row above.
void gFilterUp(const uint8_t* above, const uint8_t* row, uint8_t* out, size_t bytes) {
    out[0] = kFilterUp;
    ++out;
    size_t i = 0;
    for (; i + sizeof(Bytes16) <= bytes; i += sizeof(Bytes16)) {
        Bytes16 upper;
        Bytes16 lower;
        memcpy(&upper, above + i, sizeof(upper));
        memcpy(&lower, row + i, sizeof(lower));
        lower -= upper;
        memcpy(out + i, &lower, sizeof(lower));
    }
    for (; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

}  // namespace

// What a thread keeps from strip to strip.
struct PngWorker {
    PngWorker() = default;
    PngWorker(const PngWorker&) = delete;
    PngWorker& operator=(const PngWorker&) = delete;
    ~PngWorker() {
        if (ready)
            deflateEnd(&stream);
    }

    z_stream stream = {};
    bool ready = false;             // deflateInit2 has succeeded
    int windowBits = 0;             // the stream's window, once ready
    std::vector<uint8_t> rows;      // the strip's rows after the row above them
    std::vector<uint8_t> filtered;  // the rows as the zlib stream holds them
    std::vector<uint8_t> out;       // the chunk as deflate writes it
    std::vector<uint8_t> scratch;   // the fill's
};

struct PngStrip {
    // Length, type and data; then the CRC, but for the last strip, whose data ends with the
    // Adler-32 of the whole picture, which only the writer knows.
    std::vector<uint8_t> chunk;
    uint64_t streamBytes = 0;  // filtered rows
    uint32_t adler = 0;        // of the filtered rows
    uint32_t crc = 0;          // of the type and data so far
    bool done = false;
    bool failed = false;
};

struct PngFrame {
    PngPicture picture;
    PngRowFill fill;
    PngOutput output;
    uint64_t number = 0;
    uint64_t rowBytes = 0;
    int windowBits = 0;  // the deflate window of every strip
    uint32_t stripRows = 0;
    uint32_t stripCount = 0;
    std::vector<PngStrip> strips;
    uint32_t written = 0;  // strips given to the output
    uint32_t adler = 0;    // of the strips written
};

namespace {

// A small picture (a thumbnail, a fuzz input) costs its own rows, not the 256 KiB of state a
// 32 KiB window takes, which a small picture spent most of its time clearing: the window holds
// the longest strip's stream, the hash table in zlib's default proportion to it. Set by the
// picture alone, so that the file's bytes do not depend on which thread took a strip.
int gWindowBits(uint64_t longestStreamBytes) {
    int bits = kFewestWindowBits;
    while (bits < kMostWindowBits && (uint64_t{1} << bits) < longestStreamBytes)
        ++bits;
    return bits;
}

// The zlib header of a deflate stream of that window, at the fastest levels (FLEVEL 0).
void gZlibHeader(int windowBits, uint8_t* pHeader) {
    pHeader[0] = static_cast<uint8_t>(Z_DEFLATED | ((windowBits - 8) << 4));
    pHeader[1] = static_cast<uint8_t>((31 - pHeader[0] * 256 % 31) % 31);
}

// memory's first size bytes, grown to hold them when it is smaller: memory that only grows is
// cleared once, not for every strip.
uint8_t* gRoom(std::vector<uint8_t>* pMemory, size_t size) {
    if (pMemory->size() < size)
        pMemory->resize(size);
    return pMemory->data();
}

// Fills, filters and deflates one strip into its chunk; false when zlib has no memory.
bool gCompress(const PngFrame& frame, uint32_t index, PngWorker* pWorker, PngStrip* pStrip) {
    const uint64_t rowBytes = frame.rowBytes;
    const uint32_t first = index * frame.stripRows;
    const uint32_t count = std::min(frame.stripRows, frame.picture.height - first);
    uint8_t* rows = gRoom(&pWorker->rows, (count + uint64_t{1}) * rowBytes);
    // The first row is filtered against a row of zeros, as the file's first row is read.
    if (first == 0) {
        std::fill_n(rows, rowBytes, 0);
        frame.fill(0, count, rows + rowBytes, rowBytes, &pWorker->scratch);
    } else {
        frame.fill(first - 1, count + 1, rows, rowBytes, &pWorker->scratch);
    }
    const uint64_t lineBytes = rowBytes + 1;
    const uint64_t streamBytes = count * lineBytes;
    uint8_t* filtered = gRoom(&pWorker->filtered, streamBytes);
    for (uint64_t row = 0; row < count; ++row)
        gFilterUp(rows + row * rowBytes, rows + (row + 1) * rowBytes, filtered + row * lineBytes,
                  rowBytes);
    pStrip->streamBytes = streamBytes;
    pStrip->adler =
        static_cast<uint32_t>(adler32_z(adler32_z(0, nullptr, 0), filtered, streamBytes));

    z_stream& stream = pWorker->stream;
    if (pWorker->ready && pWorker->windowBits != frame.windowBits) {
        deflateEnd(&stream);
        pWorker->ready = false;
    }
    if (!pWorker->ready) {
        // Raw deflate: the strips' streams are joined under one zlib header. The memory level
        // is the window's bits less 7, as zlib's defaults (15 and 8) pair them.
        if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, -frame.windowBits,
                         frame.windowBits - 7, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        pWorker->ready = true;
        pWorker->windowBits = frame.windowBits;
    } else if (deflateReset(&stream) != Z_OK) {
        return false;
    }
    const bool last = index + 1 == frame.stripCount;
    size_t used = kChunkHead + (index == 0 ? kZlibHeaderBytes : 0);
    // Room for the whole stream at once, with the bytes a flush adds; more if it ever needs it.
    std::vector<uint8_t>& out = pWorker->out;
    memcpy(gRoom(&out, used + deflateBound(&stream, streamBytes) + 16) + 4, "IDAT", 4);
    if (index == 0)
        gZlibHeader(frame.windowBits, out.data() + kChunkHead);
    stream.next_in = filtered;
    stream.avail_in = static_cast<uInt>(streamBytes);
    // Strips before the last end on a byte boundary with a full flush: the next strip's stream
    // starts there.
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    for (;;) {
        stream.next_out = out.data() + used;
        stream.avail_out = static_cast<uInt>(out.size() - used);
        const int status = deflate(&stream, flush);
        used = out.size() - stream.avail_out;
        if (status == Z_STREAM_ERROR)
            return false;
        if (last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0)
            break;
        out.resize(out.size() + 65536);
    }
    // The chunk as long as it is, with room for what the writer adds to the last.
    pStrip->chunk.reserve(used + 8);
    pStrip->chunk.assign(out.data(), out.data() + used);
    pStrip->crc = static_cast<uint32_t>(crc32_z(0, out.data() + 4, used - 4));
    if (!last)
        gCloseChunk(&pStrip->chunk, pStrip->crc);
    return true;
}

}  // namespace

struct PngPipelineState {
    // The calling thread's first, then the threads'.
    std::vector<std::unique_ptr<PngWorker>> workers;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable workToDo;   // a strip queued, or the end
    std::condition_variable stripDone;  // for the writer, and for a failure's wait
    std::deque<std::pair<PngFrame*, uint32_t>> tasks;
    size_t running = 0;    // strips taken and not yet done
    bool waiting = false;  // the calling thread waits for stripDone
    bool stopping = false;
    std::deque<std::unique_ptr<PngFrame>> frames;  // held: given and not yet written
    uint64_t given = 0;
    bool failed = false;
    PngWriteFailure failure;
};

namespace {

// Compresses the first strip queued, the lock released meanwhile.
void gRunTask(PngPipelineState* pState, PngWorker* pWorker, std::unique_lock<std::mutex>* pLock) {
    const auto [frame, index] = pState->tasks.front();
    pState->tasks.pop_front();
    ++pState->running;
    pLock->unlock();
    PngStrip& strip = frame->strips[index];
    const bool compressed = gCompress(*frame, index, pWorker, &strip);
    pLock->lock();
    strip.failed = !compressed;
    strip.done = true;
    --pState->running;
    if (pState->waiting)
        pState->stripDone.notify_one();
}

void gWork(PngPipelineState* pState, PngWorker* pWorker) {
    std::unique_lock<std::mutex> lock(pState->lock);
    for (;;) {
        pState->workToDo.wait(lock, [&] { return pState->stopping || !pState->tasks.empty(); });
        if (pState->stopping)
            return;
        gRunTask(pState, pWorker, &lock);
    }
}

// Stops at the first failure: nothing queued is compressed, the strips being compressed are
// waited for, and every picture held is dropped.
bool gFail(PngPipelineState* pState, uint64_t frame, std::string reason,
           PngWriteFailure* pFailure) {
    {
        std::unique_lock<std::mutex> lock(pState->lock);
        pState->tasks.clear();
        pState->waiting = true;
        pState->stripDone.wait(lock, [&] { return pState->running == 0; });
        pState->waiting = false;
    }
    pState->frames.clear();
    pState->failed = true;
    pState->failure = {frame, std::move(reason)};
    *pFailure = pState->failure;
    return false;
}

// Gives the oldest picture's strips that are done to its output, in order: with wait, all of
// them (compressing them here when no thread was started). *pWhole when the picture is written
// whole and dropped.
bool gWriteOldest(PngPipelineState* pState, bool wait, bool* pWhole, PngWriteFailure* pFailure) {
    PngFrame& frame = *pState->frames.front();
    std::string error;
    *pWhole = false;
    while (frame.written < frame.stripCount) {
        // The strips from the next to write up to ready are done: found in one look.
        uint32_t ready = frame.written + 1;
        {
            std::unique_lock<std::mutex> lock(pState->lock);
            const PngStrip& next = frame.strips[frame.written];
            if (!wait && !next.done)
                return true;
            // Waiting, the calling thread compresses as one of the threads (the only one when
            // none was started).
            while (!next.done) {
                if (!pState->tasks.empty()) {
                    gRunTask(pState, pState->workers[0].get(), &lock);
                } else {
                    pState->waiting = true;
                    pState->stripDone.wait(lock);
                    pState->waiting = false;
                }
            }
            while (ready < frame.stripCount && frame.strips[ready].done)
                ++ready;
        }
        for (; frame.written < ready; ++frame.written) {
            PngStrip& strip = frame.strips[frame.written];
            if (strip.failed)
                return gFail(pState, frame.number, "out of memory", pFailure);
            frame.adler =
                frame.written == 0
                    ? strip.adler
                    : static_cast<uint32_t>(adler32_combine(
                          frame.adler, strip.adler, static_cast<z_off_t>(strip.streamBytes)));
            if (frame.written + 1 == frame.stripCount) {
                uint8_t adler[4];
                gPut32(adler, frame.adler);
                strip.chunk.insert(strip.chunk.end(), adler, adler + 4);
                gCloseChunk(&strip.chunk, static_cast<uint32_t>(crc32_z(strip.crc, adler, 4)));
            }
            if (frame.written == 0) {
                const std::vector<uint8_t> head = gFileHead(frame.picture);
                if (!frame.output.write(head.data(), head.size(), &error))
                    return gFail(pState, frame.number, std::move(error), pFailure);
            }
            if (!frame.output.write(strip.chunk.data(), strip.chunk.size(), &error))
                return gFail(pState, frame.number, std::move(error), pFailure);
            std::vector<uint8_t>().swap(strip.chunk);
        }
    }
    if (!frame.output.write(kIend, sizeof(kIend), &error) ||
        (frame.output.end && !frame.output.end(&error)))
        return gFail(pState, frame.number, std::move(error), pFailure);
    pState->frames.pop_front();
    *pWhole = true;
    return true;
}

}  // namespace

uint32_t pngStripRows(const PngPicture& picture) {
    return static_cast<uint32_t>(
        std::max<uint64_t>(1, kStripBytes / std::max<uint64_t>(1, gRowBytes(picture))));
}

PngPipeline::PngPipeline(unsigned threadCount) : mState(std::make_unique<PngPipelineState>()) {
    const unsigned count = std::clamp(threadCount, 1u, kMaxPngThreads);
    for (unsigned i = 0; i < count; ++i)
        mState->workers.push_back(std::make_unique<PngWorker>());
    // The first is the calling thread's.
    for (unsigned i = 1; i < count; ++i)
        mState->threads.emplace_back(gWork, mState.get(), mState->workers[i].get());
}

PngPipeline::~PngPipeline() {
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        mState->stopping = true;
        mState->tasks.clear();
    }
    mState->workToDo.notify_all();
    for (std::thread& thread : mState->threads)
        thread.join();
}

bool PngPipeline::add(const PngPicture& picture, PngRowFill fill, PngOutput output,
                      PngWriteFailure* pFailure) {
    PngPipelineState* state = mState.get();
    if (state->failed) {
        *pFailure = state->failure;
        return false;
    }
    const uint64_t number = state->given++;
    if (!gValid(picture))
        return gFail(state, number, "not a picture a PNG holds", pFailure);
    auto frame = std::make_unique<PngFrame>();
    frame->picture = picture;
    frame->fill = std::move(fill);
    frame->output = std::move(output);
    frame->number = number;
    frame->rowBytes = gRowBytes(picture);
    frame->stripRows = pngStripRows(picture);
    frame->stripCount = (picture.height - 1) / frame->stripRows + 1;
    frame->windowBits =
        gWindowBits(std::min(frame->stripRows, picture.height) * (frame->rowBytes + 1));
    frame->strips.resize(frame->stripCount);

    bool whole = false;
    const uint64_t busy = 2 * state->workers.size();
    const uint64_t byBytes = kMostHeldBytes / (frame->rowBytes * picture.height);
    const uint64_t held = std::clamp<uint64_t>((busy + frame->stripCount - 1) / frame->stripCount,
                                               2, std::max<uint64_t>(2, byBytes));
    while (state->frames.size() >= held) {
        if (!gWriteOldest(state, true, &whole, pFailure))
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(state->lock);
        for (uint32_t strip = 0; strip < frame->stripCount; ++strip)
            state->tasks.emplace_back(frame.get(), strip);
    }
    state->workToDo.notify_all();
    state->frames.push_back(std::move(frame));
    // With no thread of its own the picture is compressed here and now.
    if (state->threads.empty())
        return gWriteOldest(state, true, &whole, pFailure);
    do {
        if (!gWriteOldest(state, false, &whole, pFailure))
            return false;
    } while (whole && !state->frames.empty());
    return true;
}

bool PngPipeline::finish(PngWriteFailure* pFailure) {
    PngPipelineState* state = mState.get();
    if (state->failed) {
        *pFailure = state->failure;
        return false;
    }
    bool whole = false;
    while (!state->frames.empty()) {
        if (!gWriteOldest(state, true, &whole, pFailure))
            return false;
    }
    return true;
}

bool encodePng(const PngPicture& picture, PngRowFill fill, unsigned threadCount, PngOutput output,
               std::string* pError) {
    PngPipeline pipeline(threadCount);
    PngWriteFailure failure;
    if (pipeline.add(picture, std::move(fill), std::move(output), &failure) &&
        pipeline.finish(&failure))
        return true;
    *pError = failure.reason;
    return false;
}

}  // namespace mmutils::dump
