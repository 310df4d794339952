/*
 * The layout of a dump nobody described: given the dump's bytes, the picture size and a format's
 * plane facts (or every format with picture facts), the layouts that explain the file, best
 * first, each with a score and the evidence in words.
 *
 * A guess is a checked layout of one buffer, as unpack reads a dump by, and the number of buffers
 * the file is. Each plane has an offset of its own and its size is its rows, padding rows
 * included (the last plane's, whole rows to the buffer's end where they reach it): a gap before a
 * plane, a page's rounding say, is an offset past the end of the plane before it, and a gap after
 * the last one a buffer larger than its end.
 *
 * The layouts tried are those allocators make of the file's size: every buffer count the size
 * divides into; plane-0 strides from the picture's row up to twice it or 4 KiB more, those with
 * the best row continuity and the tight, aligned and buffer-filling ones; chroma strides that
 * follow plane 0's or are aligned; planes right after each other, after padding rows (plane 0's
 * rounded up, the others following or each its own; or as many as fill the buffer, below every
 * plane or below plane 0 alone) or on a page; the last plane whole rows or a page-aligned buffer
 * end. Each is scored by what the sampled bytes cost coded as it reads them:
 * each plane's picture by its differences from the row above, the padding by its byte values,
 * each by its own frequencies. The true layout's rows continue and its padding is of one kind;
 * a wrong stride, plane start or buffer count mixes picture and padding and pays for it.
 *
 * Only a bounded sample of the bytes is read, wherever the dump lies (a mapped file, say): a few
 * hundred short windows spread over the file, a few more around each plane start a candidate
 * layout puts forward, and windows over the first buffer's plane 0 to rank the row strides.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>
#include <string>
#include <vector>

#include <mmutils/dump/Formats.h>
#include <mmutils/dump/Layout.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

struct LayoutGuess {
    // Passes checkLayout. formatName is left empty: the gralloc library names formats, and the
    // caller asks it.
    Layout layout;
    uint64_t bufferCount = 0;  // the file is this many buffers
    // How cheaply the layout codes the sampled bytes, 1 - bits per byte / 8: each plane's picture
    // by its differences from the row above (or its values, when cheaper), the padding by its
    // values. 1 when every byte is predicted outright, 0 when each costs a whole byte. Guesses
    // of one call are scored on the same bytes and compare with each other.
    double score = 0;
    std::vector<std::string> evidence;  // sentences, the file's size first
};

struct GuessQuestion {
    // The whole file: its size is the dump's. Only the sampled bytes are read.
    std::span<const uint8_t> dump;
    // The format to guess the layout of; null: every format with picture facts, ranked together.
    const FormatFacts* format = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t maxGuesses = 5;
};

// The layouts that explain the dump, best first, at most question.maxGuesses. Empty when none
// does: a file smaller than a frame, a size that is no whole number of any layout's buffers, a
// picture size below 1, or a format without picture facts.
std::vector<LayoutGuess> guessLayouts(const GuessQuestion& question);

// Guesses, best first, as a layout document (answersJson's) whose one answer is the best guess's
// layout, the layout unpack reads, and beside it "guesses": every guess in order, each
// {"rank" (from 1), "score", "bufferCount", "evidence": [...], "layout": ANSWER}. The layouts'
// formatName as the caller set it. Empty guesses: {"guesses": [], "requests": []}.
std::string guessesJson(std::span<const LayoutGuess> guesses);

}  // namespace mmutils::dump

#pragma GCC visibility pop
