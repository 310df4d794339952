/*
 * mmutils-layout: asks libzeq_mmutils for the layout of buffers a request would allocate, on the
 * platform the library was built for (on a host, its simulated allocator), and prints the answers.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "LayoutReport.h"
#include "LogLevelRun.h"
#include "LogLines.h"
#include "RequestParser.h"

namespace mmutils::layout {
namespace {

constexpr char kProgramName[] = "mmutils-layout";

enum ExitStatus {
    kExitAnswered = 0,
    kExitFailed = 1,  // a request failed, or the tool could not run its queries
    kExitBadInput = 2,
};

constexpr char kHelp[] = R"(usage: mmutils-layout [--json] [-q] [--loglevel N]
                      [[--format F] [--usage U] --size WxH]...

Prints the memory layout libzeq_mmutils determines for buffer allocation requests: per request
the reported format, width and height, and each plane's offset in the buffer, size in bytes and
row stride in bytes. Afterwards the library dumps its whole cache to the log.

Requests:
  --format F     pixel format: a name as the library prints it (case does not matter), or a
                 code, decimal or 0x hex
  --usage U      usage bits, decimal or 0x hex, or names joined with '|', e.g.
                 SW_READ_OFTEN|HW_TEXTURE (names and numbers may be mixed); 0 if not given
  --size WxH     width and height in pixels, both at least 1
  --format and --usage stay in force until given again; each --size completes one request
  with the current format and usage. A --size needs a --format before it, and a --format or
  --usage must be followed by a --size. Without any --size a built-in set of requests is used.

Output:
  --json         one JSON document on standard output instead of the table
  -q, --quiet    no log lines on standard error
  --loglevel N   runs the library with verbose diagnostics at level N (1 and more: plane size
                 warnings, YCbCr probe trace). The library reads its log-level property when it
                 is loaded, before this tool's code runs, so the tool sets the property
                 debug.mmutils.gralloc.loglevel, runs itself again, and restores the previous
                 value when that run ends. On a host the property is kept in the file
                 MMUTILS_PROPERTY_FILE names, or in a temporary file when none is named.
  -h, --help     this text

Log lines go to standard error as "P/tag: text" (P one of V D I W E F).

Exit status: 0 every request was answered; 1 a request failed (its status is printed by name and
number, the other requests are still answered); 2 bad input (one line on standard error, nothing
is asked).
)";

std::string gToString(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

NameTables gLibraryNames(IGrallocHelper* helper) {
    return buildNameTables([helper](int code) { return gToString(helper->formatName(code)); },
                           [helper](int bits) { return gToString(helper->usageName(bits)); });
}

std::vector<Answer> gAsk(IGrallocHelper* helper, const std::vector<GrallocAllocRequest>& requests) {
    std::vector<Answer> answers;
    for (const GrallocAllocRequest& request : requests) {
        Answer answer;
        answer.request = request;
        answer.requestFormatName = gToString(helper->formatName(request.format));
        answer.requestUsageName = gToString(helper->usageName(request.usage));
        answer.status = helper->query(&request, &answer.info);
        if (answer.status == android::NO_ERROR)
            answer.reportedFormatName = gToString(helper->formatName(answer.info.format));
        answers.push_back(answer);
    }
    return answers;
}

int gMain(int argc, char** argv) {
    IGrallocHelper* helper = IGrallocHelper::singleton();
    const ParseResult parsed =
        parseArguments(std::vector<std::string>(argv + 1, argv + argc), gLibraryNames(helper));
    if (!parsed.ok()) {
        fprintf(stderr, "%s: %s\n", kProgramName, parsed.error.c_str());
        return kExitBadInput;
    }
    const Options& options = parsed.options;
    if (options.help) {
        fputs(kHelp, stdout);
        return kExitAnswered;
    }
    if (options.logLevel && !isLogLevelRun())
        return runWithLogLevel(argv, *options.logLevel);

    installLogger(options.quiet);
    const std::vector<Answer> answers =
        gAsk(helper, options.requests.empty() ? builtInRequests() : options.requests);
    fputs((options.json ? renderJson(answers) : renderTable(answers)).c_str(), stdout);
    // The table comes before the dump, also where both streams go to one terminal or file.
    fflush(stdout);
    helper->dumpToLog();

    for (const Answer& answer : answers) {
        if (answer.status != android::NO_ERROR)
            return kExitFailed;
    }
    return kExitAnswered;
}

}  // namespace
}  // namespace mmutils::layout

int main(int argc, char** argv) {
    return mmutils::layout::gMain(argc, argv);
}
