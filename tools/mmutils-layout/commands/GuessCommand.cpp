/*
 * Looks for layouts that would explain a dump of a given width and height, and prints them as text
 * or JSON. The format is optional: its facts narrow the search, and a null pointer stands for
 * trying every format that has them. The dump is mapped and searched, then the names of the
 * formats found are filled in for the report. Finding nothing ends with one line giving sizes to
 * compare.
 */
#include "GuessCommand.h"

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Frames.h>
#include <mmutils/dump/Guess.h>
#include <mmutils/dump/Layout.h>

#include "GuessArguments.h"
#include "GuessReport.h"
#include "Messages.h"

namespace mmutils::layout {
namespace {

std::string gFormatText(IGrallocHelper& helper, int32_t format) {
    return dump::namedCode(dump::formatNameOf(helper, format), format);
}

// Why nothing explains the file, in one line.
std::string gNothing(const GuessArguments& a, const dump::FormatFacts* pFacts, uint64_t sizeInBytes,
                     IGrallocHelper& helper) {
    const std::string size = std::to_string(a.width) + "x" + std::to_string(a.height);
    std::string line = "guess: dump " + quoted(a.dumpPath) + ": no layout explains this file (" +
                       std::to_string(sizeInBytes) + " bytes";
    if (pFacts == nullptr)
        return line + "; every format with picture facts tried at " + size + ")";
    // Sums the planes without padding, to set beside the file's size. Planes of 480 and 240 rows,
    // both 640 bytes wide, give 307200 + 153600 = 460800 bytes.
    uint64_t tightBytes = 0;
    for (size_t i = 0; i < dump::factPlaneCount(*pFacts); ++i) {
        const dump::PlanePicture picture = dump::planePicture(pFacts->planes[i], a.width, a.height);
        tightBytes += picture.rows * picture.bytesPerRow;
    }
    return line + "; one tight frame of " + gFormatText(helper, pFacts->format) + " " + size +
           " is " + std::to_string(tightBytes) + " bytes)";
}

}  // namespace

int runGuess(const std::vector<std::string>& args, const std::string& helpText) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    GuessArguments a;
    if (dump::Error error = parseGuessArguments(args, buildNameTables(helper), &a); !error.ok())
        return badInput("guess: " + error.message);
    if (a.help)
        return writeHelp(helpText);
    const dump::FormatFacts* facts = a.format ? dump::findFormatFacts(*a.format) : nullptr;
    // Past this check a null facts can only mean that no format was given, which is how the search
    // and gNothing read it.
    if (a.format && (facts == nullptr || dump::factPlaneCount(*facts) == 0))
        return badInput(gFormatText(helper, *a.format) +
                        ": the tool has no picture facts for this format, guess cannot read its "
                        "buffers");
    // The variable does not hide the namespace of the same name: a name before :: is looked up
    // without regard to variables.
    dump::MappedFile dump;
    if (dump::Error error = dump.open(a.dumpPath); !error.ok())
        return badInput("cannot read dump " + quoted(a.dumpPath) + ": " + error.message);
    std::vector<dump::LayoutGuess> guesses = dump::guessLayouts(
        {.dump = dump.bytes(), .format = facts, .width = a.width, .height = a.height});
    // The arguments were good and the file readable, so this is kExitFailed and not bad input.
    if (guesses.empty()) {
        sayError(gNothing(a, facts, dump.bytes().size(), helper));
        return kExitFailed;
    }
    // The search is not given the helper, so the names are asked for here, before either form of
    // report is made.
    for (dump::LayoutGuess& guess : guesses)
        guess.layout.formatName = dump::formatNameOf(helper, guess.layout.format);
    const std::string report =
        a.json ? dump::guessesJson(guesses)
               : renderGuesses(guesses, a.dumpPath, dump.bytes().size(),
                               a.format ? gFormatText(helper, *a.format) : std::string());
    return writeStandardOutput("the report", report) ? kExitAnswered : kExitNotWritten;
}

}  // namespace mmutils::layout
