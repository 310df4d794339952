/*
 * Compares two dumps and reports the result on standard output and in the exit status. Layouts,
 * labels and readers are held in pairs under the same index, 0 for the first dump and 1 for the
 * second, so an index from the library also picks the right label. The steps go from cheap to
 * costly: arguments, layouts, whether the two can be compared, opening the dumps, and only then
 * the comparison. The first failure ends the run, before any report is written.
 */
#include "CompareCommand.h"

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Compare.h>
#include <mmutils/dump/Frames.h>

#include "ChosenLayout.h"
#include "CompareArguments.h"
#include "CompareReport.h"
#include "DumpCommands.h"
#include "Messages.h"

namespace mmutils::layout {

int runCompare(const std::vector<std::string>& args, const std::string& helpText) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    CompareArguments a;
    if (dump::Error error = parseCompareArguments(args, buildNameTables(helper), &a); !error.ok())
        return badInput("compare: " + error.message);
    if (a.help)
        return writeHelp(helpText);
    dump::Layout layouts[2];
    for (size_t i = 0; i < 2; ++i) {
        if (const int status = chosenLayout(a.layouts[i], "compare: ", helper, &layouts[i]);
            status != kExitAnswered)
            return status;
    }
    // Checked before either dump is opened, so a pair of layouts that cannot be compared is
    // refused whatever the dumps hold.
    if (dump::Error error = dump::checkComparable(layouts[0], layouts[1]); !error.ok())
        return badInput("compare: " + error.message);
    const std::string labels[2] = {"dump " + quoted(a.dumpPaths[0]),
                                   "dump " + quoted(a.dumpPaths[1])};
    dump::DumpReader readers[2];
    for (size_t i = 0; i < 2; ++i) {
        if (dump::Error error =
                readers[i].open(a.dumpPaths[i], layouts[i], dump::FrameKind::kBuffers);
            !error.ok())
            return fileFailed(error, labels[i]);
    }
    // The picture may be neither dump nor a layout file.
    dump::RunOptions run = {.threadCount = pngThreadCount()};
    for (size_t i = 0; i < 2; ++i) {
        run.inputs.push_back({.what = labels[i], .path = a.dumpPaths[i]});
        if (!a.layouts[i].path.empty())
            run.inputs.push_back(
                {.what = "--layout " + quoted(a.layouts[i].path), .path = a.layouts[i].path});
    }
    dump::Comparison comparison;
    // Says which file an error is about: 0 or 1 is that dump, anything larger the --diff picture.
    // It starts at 0, so an error that leaves it alone is put down to the first dump.
    size_t about = 0;
    if (dump::Error error = dump::compareDumps(layouts[0], &readers[0], layouts[1], &readers[1],
                                               a.tolerance, a.diffPath, run, &comparison, &about);
        !error.ok())
        return fileFailed(error, about < 2 ? labels[about] : "--diff " + quoted(a.diffPath));
    const std::string report = a.json ? dump::comparisonJson(comparison, layouts[0], a.dumpPaths[0],
                                                             layouts[1], a.dumpPaths[1])
                                      : renderComparison(comparison, layouts[0], a.dumpPaths[0],
                                                         layouts[1], a.dumpPaths[1]);
    // A report that could not be written outranks the result: the status is then kExitNotWritten
    // even when the dumps differ.
    if (!writeStandardOutput("the report", report))
        return kExitNotWritten;
    return comparison.equal() ? kExitAnswered : kExitFailed;
}

}  // namespace mmutils::layout
