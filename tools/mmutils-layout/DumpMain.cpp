/*
 * Carries one unpack or pack command from its words to its exit status. The arguments are parsed
 * first, then a layout is made either from a --layout file or by asking the graphics library, and
 * the layout goes to runUnpack or runPack. Each step prints its own error and returns a status
 * other than kExitAnswered, which ends the command.
 */
#include "DumpMain.h"

#include <stdio.h>

#include "DumpArguments.h"
#include "DumpCommands.h"
#include "Messages.h"
#include "NameTables.h"
#include "RequestValues.h"

namespace mmutils::layout {
namespace {

// The library's answer to the request the arguments make, read as a layout.
int gLayoutOfRequest(const DumpArguments& a, const char* command, IGrallocHelper& helper,
                     dump::Layout* pLayout) {
    const NameTables names = buildNameTables(helper);
    GrallocAllocRequest request;
    // Each value is parsed only while error is empty, so the first bad one is reported. --usage
    // may be left out, and request.usage then keeps its default.
    std::string error = parseFormatValue(a.format, names, &request.format);
    if (error.empty() && !a.usage.empty())
        error = parseUsageValue(a.usage, names, &request.usage);
    if (error.empty())
        error = parseSizeValue(a.size, &request.width, &request.height);
    if (!error.empty())
        return badInput(std::string(command) + ": " + error);
    // A bad layout means that the library answered but its answer failed the checks, so the
    // message blames the answer. Other errors are given without that prefix.
    const dump::Error layoutError = dump::layoutOfRequest(helper, request, pLayout);
    if (layoutError.kind == dump::ErrorKind::kBadLayout)
        return badInput(std::string(command) + ": the library's answer: " + layoutError.text());
    if (!layoutError.ok())
        return badInput(std::string(command) + ": " + layoutError.text());
    return kExitAnswered;
}

int gLayoutOfFile(const std::string& path, IGrallocHelper& helper, dump::Layout* pLayout) {
    // A file that cannot be read and a file with wrong contents get different wording, so the user
    // knows whether to look at the path or at the JSON.
    const dump::Error error = dump::readLayoutFile(path, helper, pLayout);
    if (error.kind == dump::ErrorKind::kCannotRead)
        return badInput("cannot read --layout " + quoted(path) + ": " + error.message);
    if (!error.ok())
        return badInput("--layout " + quoted(path) + ": " + error.text());
    return kExitAnswered;
}

}  // namespace

int runDumpCommand(const std::vector<std::string>& args) {
    const DumpParse parse = parseDumpArguments(args);
    if (!parse.ok())
        return badInput(parse.error);
    const DumpArguments& a = parse.arguments;
    // Help is answered before the graphics library is asked for, so it needs no layout. A failed
    // write, to a closed pipe for instance, shows up at commit and gives the not-written status.
    if (a.help) {
        dump::OutputFile output;
        output.open("-", "the help");  // standard output is never refused
        output.write(std::string(dumpHelpText()));
        const dump::Error error = output.commit();
        return error.ok() ? kExitAnswered : notWritten(error.message);
    }
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    const char* command = a.pack ? "pack" : "unpack";
    dump::Layout layout;
    // The parser has made sure that exactly one of the two sources was given, so an empty
    // layoutPath means that format and size are filled in.
    const int status = !a.layoutPath.empty() ? gLayoutOfFile(a.layoutPath, helper, &layout)
                                             : gLayoutOfRequest(a, command, helper, &layout);
    if (status != kExitAnswered)
        return status;
    return a.pack ? runPack(layout, a.files, a.fill, a.outputPath)
                  : runUnpack(layout, a.dumpPath, a.files);
}

}  // namespace mmutils::layout
