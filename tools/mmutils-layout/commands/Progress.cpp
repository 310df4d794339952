/*
 * Counts finished frames and redraws one terminal line for them. Whether that line still lacks its
 * newline is kept in a process-wide flag, atomic because the thread waiting for stop signals reads
 * it too.
 */
#include "Progress.h"

#include <inttypes.h>
#include <unistd.h>

#include <atomic>

#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

std::atomic<bool> gLineOpen{false};

}  // namespace

bool progressLineOpen() {
    return gLineOpen;
}

Progress::Progress(uint64_t total, FILE* terminal)
    : mTerminal(total != 1 && isatty(fileno(terminal)) ? terminal : nullptr), mTotal(total) {}

Progress::~Progress() {
    end();
}

void Progress::end() {
    // Without a finished frame nothing was drawn, so there is no line to end.
    if (mTerminal != nullptr && mDone != 0)
        fputc('\n', mTerminal);
    mTerminal = nullptr;
    gLineOpen = false;
}

void Progress::frameDone() {
    ++mDone;
    if (mTerminal == nullptr)
        return;
    if (mTotal != 0)
        fprintf(mTerminal, "\r%s: frame %" PRIu64 " of %" PRIu64, kProgramName, mDone, mTotal);
    else
        fprintf(mTerminal, "\r%s: frame %" PRIu64, kProgramName, mDone);
    fflush(mTerminal);
    gLineOpen = true;
}

}  // namespace mmutils::layout
