/*
 * guess's report for people: the dump, then each layout that explains it, best first, with its
 * score, its table of planes and the evidence in words.
 */
#pragma once

#include <stdint.h>

#include <span>
#include <string>

#include <mmutils/dump/Guess.h>

namespace mmutils::layout {

// dumpName as messages echo it; formatText the format given, or empty when every format was
// tried.
std::string renderGuesses(std::span<const dump::LayoutGuess> guesses, const std::string& dumpName,
                          uint64_t dumpSizeInBytes, const std::string& formatText);

}  // namespace mmutils::layout
