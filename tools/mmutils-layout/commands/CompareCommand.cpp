#include "CompareCommand.h"

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Compare.h>
#include <mmutils/dump/Frames.h>

#include "CompareArguments.h"
#include "CompareReport.h"
#include "DumpCommands.h"
#include "DumpMain.h"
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
        if (const int status = layoutOf(a.layouts[i], "compare", helper, &layouts[i]);
            status != kExitAnswered)
            return status;
    }
    if (dump::Error error = dump::checkComparable(layouts[0], layouts[1]); !error.ok())
        return badInput("compare: " + error.message);
    if (a.dumpPaths[0] == "-" && a.dumpPaths[1] == "-")
        return badInput("compare: both DUMPs are standard input; one of them can be");
    const std::string labels[2] = {"dump " + quoted(a.dumpPaths[0]),
                                   "dump " + quoted(a.dumpPaths[1])};
    const std::string diffLabel = "--diff " + quoted(a.diffPath);
    // Either dump may be one file twice, read by two layouts; the picture may be neither.
    for (size_t i = 0; i < 2; ++i) {
        if (std::string error =
                checkDistinct({{"the dump", a.dumpPaths[i] == "-" ? "" : a.dumpPaths[i]},
                               {"--diff", a.diffPath}});
            !error.empty())
            return badInput(error);
    }
    // A regular file is read where it lies, mapped: no copy of its frames is made, which kept
    // compare beside FFmpeg's psnr filter (scripts/bench.sh). Anything else is read as a stream.
    dump::MappedFile mapped[2];
    dump::DumpReader readers[2];
    for (size_t i = 0; i < 2; ++i) {
        const bool inPlace = mapped[i].open(a.dumpPaths[i]).ok() && !mapped[i].bytes().empty();
        const dump::Error error =
            inPlace ? readers[i].open(mapped[i].bytes().data(), mapped[i].bytes().size(),
                                      layouts[i], dump::FrameKind::kBuffers)
                    : readers[i].open(a.dumpPaths[i], layouts[i], dump::FrameKind::kBuffers);
        if (!error.ok())
            return fileFailed(error, labels[i]);
    }
    dump::Comparison comparison;
    size_t about = 0;
    if (dump::Error error = dump::compareDumps(layouts[0], &readers[0], layouts[1], &readers[1],
                                               a.tolerance, a.diffPath, &comparison, &about);
        !error.ok())
        return fileFailed(error, about < 2 ? labels[about] : diffLabel);
    const std::string report = a.json ? dump::comparisonJson(comparison, layouts[0], a.dumpPaths[0],
                                                             layouts[1], a.dumpPaths[1])
                                      : renderComparison(comparison, layouts[0], a.dumpPaths[0],
                                                         layouts[1], a.dumpPaths[1]);
    if (!writeStandardOutput("the report", report))
        return kExitNotWritten;
    return comparison.equal() ? kExitAnswered : kExitFailed;
}

}  // namespace mmutils::layout
