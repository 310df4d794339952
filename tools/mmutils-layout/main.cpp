/*
 * mmutils-layout: asks libzeq_mmutils for the layout of buffers a request would allocate, on the
 * platform the library was built for (on a host, its simulated allocator), and prints the answers.
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "DumpArguments.h"
#include "DumpMain.h"
#include "Echo.h"
#include "LayoutReport.h"
#include "LogLevelRun.h"
#include "LogLines.h"
#include "OutputFile.h"
#include "RequestParser.h"
#include "SvgPicture.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

constexpr char kHelp[] = R"(usage: mmutils-layout [--json] [--svg FILE] [-q] [--loglevel N]
                      [[--format F] [--usage U] --size WxH]...

Prints the memory layout libzeq_mmutils determines for buffer allocation requests: per request
the reported format, width and height, and each plane's offset in the buffer, size in bytes and
row stride in bytes; then the tool's reading of them: the rows they make, the components the
plane holds and how many of its rows and of each row's bytes are picture (the rest, counted in
sizeInBytes, is padding). Afterwards the library dumps its whole cache to the log.

Requests:
  --format F     pixel format: a name as the library prints it or an alias of one (case does
                 not matter; the names are listed at the end), or a code, decimal or 0x hex
  --usage U      usage bits, decimal or 0x hex, or names joined with '|', e.g.
                 SW_READ_OFTEN|HW_TEXTURE (names and numbers may be mixed); 0 if not given
  --size WxH     width and height in pixels, both at least 1
  --format and --usage stay in force until given again; each --size completes one request
  with the current format and usage. A --size needs a --format before it, and a --format or
  --usage must be followed by a --size. Without any --size a built-in set of requests is used.

Output:
  --json         one JSON document on standard output instead of the table
  --svg FILE     also draws each answered request's memory to scale in FILE (SVG): planes as
                 bands in memory order, picture and padding in different colours, each band
                 labelled with its components, size and stride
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
is asked); 3 the report, the picture or this text could not be written whole (full disk,
closed pipe or standard output), said in one line on standard error.

Format names:
)";
constexpr size_t kHelpWidth = 96;

std::string gToString(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

NameTables gLibraryNames(IGrallocHelper* helper) {
    return buildNameTables([helper](int code) { return gToString(helper->formatName(code)); },
                           [helper](int bits) { return gToString(helper->usageName(bits)); });
}

// The help with the format names the library gives, in groups, each wrapped and indented.
std::string gHelpText(const NameTables& names) {
    std::string text = kHelp;
    for (const NameGroup& group : formatNameGroups(names)) {
        text += std::string("  ") + group.heading + ":\n";
        std::string line = "   ";
        for (const std::string& name : group.names) {
            if (line.size() + 1 + name.size() > kHelpWidth) {
                text += line + "\n";
                line = "   ";
            }
            line += " " + name;
        }
        text += line + "\n";
    }
    return text + "\n" + dumpHelpText();
}

// Writes all of text to stream and flushes it; false, with errno saying why, when any is lost.
bool gWriteAll(FILE* stream, const std::string& text) {
    const bool written = fwrite(text.data(), 1, text.size(), stream) == text.size();
    return fflush(stream) == 0 && written && ferror(stream) == 0;
}

// Writes text whole to path or leaves nothing there; says why in one line when it cannot.
bool gWriteFile(const std::string& path, const std::string& what, const std::string& text) {
    OutputFile file;
    std::string reason;
    if (file.open(path, &reason) && file.write(text) && file.commit(&reason))
        return true;
    if (reason.empty())
        reason = strerror(errno);
    fprintf(stderr, "%s: cannot write %s to %s: %s\n", kProgramName, what.c_str(),
            quoted(path).c_str(), reason.c_str());
    return false;
}

// Says in one line what could not be written and why; false, for the caller's result.
bool gNotWritten(const std::string& what) {
    fprintf(stderr, "%s: cannot write %s: %s\n", kProgramName, what.c_str(), strerror(errno));
    return false;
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
    // A reader that went away is a write error to report, not a signal that ends the tool unheard.
    signal(SIGPIPE, SIG_IGN);
    IGrallocHelper* helper = IGrallocHelper::singleton();
    const NameTables names = gLibraryNames(helper);
    if (argc > 1 && isDumpCommand(argv[1])) {
        installLogger(true);
        return runDumpCommand(std::vector<std::string>(argv + 1, argv + argc), helper, names);
    }
    const ParseResult parsed =
        parseArguments(std::vector<std::string>(argv + 1, argv + argc), names);
    if (!parsed.ok()) {
        fprintf(stderr, "%s: %s\n", kProgramName, parsed.error.c_str());
        return kExitBadInput;
    }
    const Options& options = parsed.options;
    if (options.help) {
        const bool written =
            gWriteAll(stdout, gHelpText(names)) || gNotWritten("the help to standard output");
        return written ? kExitAnswered : kExitNotWritten;
    }
    if (options.logLevel && !isLogLevelRun())
        return runWithLogLevel(argv, *options.logLevel);

    installLogger(options.quiet);
    const std::vector<Answer> answers =
        gAsk(helper, options.requests.empty() ? builtInRequests() : options.requests);
    // Flushed before the dump, so the dump follows it also where both streams go to one place.
    const bool written =
        gWriteAll(stdout, options.json ? renderJson(answers) : renderTable(answers)) ||
        gNotWritten("the report to standard output");
    const bool drawn =
        options.svgPath.empty() || gWriteFile(options.svgPath, "the picture", renderSvg(answers));
    helper->dumpToLog();
    if (!written || !drawn)
        return kExitNotWritten;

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
