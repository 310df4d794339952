/*
 * Progress of a long unpack or pack on one line of standard error, rewritten in place: only when
 * standard error is a terminal, so that nothing of it reaches a pipe or a file.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

namespace mmutils::layout {

class Progress {
  public:
    // total 0: not known (a stream). Shown only for more than one frame, on a terminal.
    Progress(uint64_t total, FILE* terminal = stderr);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void frameDone();
    // Ends the line, so that a message can follow on a line of its own; the destructor does it
    // too.
    void end();

  private:
    FILE* mTerminal;  // null: not shown
    uint64_t mTotal;
    uint64_t mDone = 0;
};

// Whether a progress line is on standard error without its newline yet.
bool progressLineOpen();

}  // namespace mmutils::layout
