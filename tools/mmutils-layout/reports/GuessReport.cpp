/*
 * Renders ranked guesses as plain text: a line on the dump, a count, then per guess a scored
 * heading, the plane table shared with the answers' report, and the evidence.
 */
#include "GuessReport.h"

#include <stdio.h>

#include "Messages.h"
#include "TableReport.h"

namespace mmutils::layout {

std::string renderGuesses(std::span<const dump::LayoutGuess> guesses, const std::string& dumpName,
                          uint64_t dumpSizeInBytes, const std::string& formatText) {
    // The list must hold at least one guess, as the first is read without a check. Its size stands
    // for the picture size of the whole report.
    const dump::Layout& best = guesses[0].layout;
    std::string out =
        "dump " + quoted(dumpName) + ": " + std::to_string(dumpSizeInBytes) +
        " bytes, pictures of " + std::to_string(best.width) + "x" + std::to_string(best.height) +
        ", " + (formatText.empty() ? "every format with picture facts tried" : formatText) + "\n";
    out += std::to_string(guesses.size()) +
           (guesses.size() == 1 ? " layout explains it:\n" : " layouts explain it, best first:\n");
    for (size_t i = 0; i < guesses.size(); ++i) {
        const dump::LayoutGuess& guess = guesses[i];
        // Room for 15 characters and the terminator; snprintf would cut a longer score, not
        // overrun.
        char score[16];
        snprintf(score, sizeof(score), "%.3f", guess.score);
        out += "\n[" + std::to_string(i + 1) + "] " + dump::formatText(guess.layout) + "  score " +
               score + "  " + std::to_string(guess.bufferCount) +
               (guess.bufferCount == 1 ? " buffer of " : " buffers of ") +
               std::to_string(guess.layout.bufferSizeInBytes) + " bytes\n";
        appendPlaneTable(&out, guess.layout);
        out += "    evidence:\n";
        for (const std::string& line : guess.evidence)
            out += "      " + line + "\n";
    }
    return out + "\n--json writes the best as a layout file for unpack --layout.\n";
}

}  // namespace mmutils::layout
