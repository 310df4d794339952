/*
 * Takes the command from its arguments to its exit status. The order is fixed: parse, set up
 * logging, answer --version or --help, start the run again for --loglevel, open the picture,
 * collect the answers, write them, dump the library's cache. A layout described by the user and
 * the library's replies both become dump::Answer values, so the three renderers share one input. A
 * failed write outranks a failed request in the exit status.
 */
#include "LayoutCommand.h"

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Layout.h>
#include <mmutils/dump/OutputFile.h>

#include "BuiltInRequests.h"
#include "ChosenLayout.h"
#include "HelpText.h"
#include "JsonReport.h"
#include "LogLevelRun.h"
#include "LogLines.h"
#include "Messages.h"
#include "NameTables.h"
#include "RequestParser.h"
#include "StopSignals.h"
#include "SvgPicture.h"
#include "TableReport.h"

namespace mmutils::layout {

int runLayout(int argc, char** argv, const std::string& moreHelp) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    const NameTables names = buildNameTables(helper);
    Options options;
    if (const dump::Error error =
            parseArguments(std::vector<std::string>(argv + 1, argv + argc), names, &options);
        !error.ok())
        return badInput(error.message);
    installLogger(!options.showLog);
    if (options.version || options.help) {
        const bool written =
            options.version
                ? writeStandardOutput("the version", versionText())
                : writeStandardOutput("the help", helpText(names, helper) + "\n" + moreHelp);
        return written ? kExitAnswered : kExitNotWritten;
    }
    // The second run gets the same argv, --loglevel included; without the isLogLevelRun() test it
    // would start a further run, and so on.
    if (options.logLevel && !isLogLevelRun())
        return runWithLogLevel(argv, *options.logLevel);

    // A picture that cannot be written is known before anything is asked.
    dump::OutputFile picture;
    if (!options.svgPath.empty()) {
        stopCleanlyOnSignals();
        if (const dump::Error error = picture.open(options.svgPath, "the picture"); !error.ok())
            return badInput(error.message);
    }
    std::vector<dump::Answer> answers;
    if (options.shown) {
        dump::Answer shown;
        if (const int status = chosenLayout(*options.shown, "", helper, &shown.layout);
            status != kExitAnswered)
            return status;
        answers.push_back(std::move(shown));
    }
    // For a layout of the user's own this list is empty and its answer stays the only one. A
    // request that fails is kept as an answer with its status, and the rest are still asked.
    for (const GrallocAllocRequest& request : options.shown ? std::vector<GrallocAllocRequest>()
                                              : options.requests.empty() ? builtInRequests()
                                                                         : options.requests)
        answers.push_back(dump::askLibrary(helper, request));

    // Flushed before the dump, so the dump follows it also where both streams go to one place.
    bool written = true;
    // With "-" the picture takes standard output, and a table there would spoil the SVG.
    if (options.svgPath != "-")
        written = writeStandardOutput("the report",
                                      options.json ? renderJson(answers) : renderTable(answers));
    if (!options.svgPath.empty()) {
        // A failed write is found by the commit, which then leaves no file behind.
        picture.write(renderSvg(answers));
        if (const dump::Error error = picture.commit(); !error.ok()) {
            sayError(error.message);
            written = false;
        }
    }
    helper.dumpToLog();
    if (!written)
        return kExitNotWritten;
    for (const dump::Answer& answer : answers) {
        if (answer.status != android::NO_ERROR)
            return kExitFailed;
    }
    return kExitAnswered;
}

}  // namespace mmutils::layout
