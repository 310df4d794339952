#include "LayoutCommand.h"

#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "Answer.h"
#include "BuiltInRequests.h"
#include "DumpArguments.h"
#include "Echo.h"
#include "HelpText.h"
#include "JsonReport.h"
#include "LogLevelRun.h"
#include "LogLines.h"
#include "NameTables.h"
#include "OutputFile.h"
#include "RequestParser.h"
#include "SvgPicture.h"
#include "TableReport.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

// Writes all of text to standard output and flushes it; says why in one line when any is lost.
bool gWriteStandardOutput(const std::string& what, const std::string& text) {
    OutputFile output;
    std::string reason;
    output.open("-", &reason);  // standard output is never refused
    output.write(text);         // a failed write is found by the commit
    if (output.commit(&reason))
        return true;
    fprintf(stderr, "%s: cannot write %s to standard output: %s\n", kProgramName, what.c_str(),
            reason.c_str());
    return false;
}

void gCannotWritePicture(const std::string& path, const std::string& reason) {
    fprintf(stderr, "%s: cannot write the picture to %s: %s\n", kProgramName,
            path == "-" ? "standard output" : quoted(path).c_str(), reason.c_str());
}

}  // namespace

int runLayout(int argc, char** argv) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    const NameTables names = buildNameTables(helper);
    const ParseResult parsed =
        parseArguments(std::vector<std::string>(argv + 1, argv + argc), names);
    if (!parsed.ok()) {
        fprintf(stderr, "%s: %s\n", kProgramName, parsed.error.c_str());
        return kExitBadInput;
    }
    const Options& options = parsed.options;
    installLogger(!options.showLog);
    if (options.version || options.help) {
        const bool written =
            options.version
                ? gWriteStandardOutput("the version", versionText())
                : gWriteStandardOutput("the help", helpText(names, helper) + "\n" + dumpHelpText());
        return written ? kExitAnswered : kExitNotWritten;
    }
    if (options.logLevel && !isLogLevelRun())
        return runWithLogLevel(argv, *options.logLevel);

    // A picture that cannot be written is known before anything is asked.
    OutputFile picture;
    std::string reason;
    if (!options.svgPath.empty() && !picture.open(options.svgPath, &reason)) {
        gCannotWritePicture(options.svgPath, reason);
        return kExitBadInput;
    }
    std::vector<Answer> answers;
    for (const GrallocAllocRequest& request :
         options.requests.empty() ? builtInRequests() : options.requests)
        answers.push_back(askLibrary(helper, request));

    // Flushed before the dump, so the dump follows it also where both streams go to one place.
    bool written = true;
    if (options.svgPath != "-")
        written = gWriteStandardOutput("the report",
                                       options.json ? renderJson(answers) : renderTable(answers));
    if (!options.svgPath.empty()) {
        // A failed write is found by the commit, which then leaves no file behind.
        picture.write(renderSvg(answers));
        if (!picture.commit(&reason)) {
            gCannotWritePicture(options.svgPath, reason);
            written = false;
        }
    }
    helper.dumpToLog();
    if (!written)
        return kExitNotWritten;
    for (const Answer& answer : answers) {
        if (answer.status != android::NO_ERROR)
            return kExitFailed;
    }
    return kExitAnswered;
}

}  // namespace mmutils::layout
