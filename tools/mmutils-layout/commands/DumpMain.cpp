#include "DumpMain.h"

#include "DumpArguments.h"
#include "DumpCommands.h"
#include "Messages.h"
#include "NameTables.h"

namespace mmutils::layout {
namespace {

// The library's answer to the request, as a layout.
int gLayoutOfRequest(const GrallocAllocRequest& request, const char* command,
                     IGrallocHelper& helper, dump::Layout* pLayout) {
    const dump::Error error = dump::layoutOfRequest(helper, request, pLayout);
    if (error.kind == dump::ErrorKind::kBadLayout)
        return badInput(std::string(command) + ": the library's answer: " + error.text());
    if (!error.ok())
        return badInput(std::string(command) + ": " + error.text());
    return kExitAnswered;
}

int gLayoutOfFile(const std::string& path, IGrallocHelper& helper, dump::Layout* pLayout) {
    const dump::Error error = dump::readLayoutFile(path, helper, pLayout);
    if (error.kind == dump::ErrorKind::kCannotRead)
        return badInput("cannot read --layout " + quoted(path) + ": " + error.message);
    if (!error.ok())
        return badInput("--layout " + quoted(path) + ": " + error.text());
    return kExitAnswered;
}

}  // namespace

int runDumpCommand(const std::vector<std::string>& args) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    DumpArguments a;
    const char* command = !args.empty() && args[0] == "pack" ? "pack" : "unpack";
    if (dump::Error error = parseDumpArguments(args, buildNameTables(helper), &a); !error.ok())
        return badInput(std::string(command) + ": " + error.message);
    if (a.help)
        return writeStandardOutput("the help", dumpHelpText()) ? kExitAnswered : kExitNotWritten;
    dump::Layout layout;
    const int status = a.request ? gLayoutOfRequest(*a.request, command, helper, &layout)
                                 : gLayoutOfFile(a.layoutPath, helper, &layout);
    if (status != kExitAnswered)
        return status;
    return a.pack ? runPack(layout, a.layoutPath, a.files, a.fill, a.outputPath)
                  : runUnpack(layout, a.layoutPath, a.dumpPath, a.files);
}

}  // namespace mmutils::layout
