#include "DumpMain.h"

#include "CompareArguments.h"
#include "CompareCommand.h"
#include "DumpArguments.h"
#include "DumpCommands.h"
#include "GuessArguments.h"
#include "GuessCommand.h"
#include "Messages.h"
#include "NameTables.h"

namespace mmutils::layout {
namespace {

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

int gRunUnpackOrPack(const std::vector<std::string>& args) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    DumpArguments a;
    const char* command = !args.empty() && args[0] == "pack" ? "pack" : "unpack";
    if (dump::Error error = parseDumpArguments(args, buildNameTables(helper), &a); !error.ok())
        return badInput(std::string(command) + ": " + error.message);
    if (a.help)
        return writeHelp(dumpCommandsHelpText());
    dump::Layout layout;
    if (const int status = layoutOf(a.layout, command, helper, &layout); status != kExitAnswered)
        return status;
    return a.pack ? runPack(layout, a.layout.layoutPath, a.files, a.fill, a.outputPath)
                  : runUnpack(layout, a.layout.layoutPath, a.dumpPath, a.files);
}

int gRunGuess(const std::vector<std::string>& args) {
    return runGuess(args, dumpCommandsHelpText());
}

int gRunCompare(const std::vector<std::string>& args) {
    return runCompare(args, dumpCommandsHelpText());
}

struct DumpCommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

constexpr DumpCommand kCommands[] = {
    {.name = "unpack", .run = gRunUnpackOrPack},
    {.name = "pack", .run = gRunUnpackOrPack},
    {.name = "guess", .run = gRunGuess},
    {.name = "compare", .run = gRunCompare},
};

const DumpCommand* gFindCommand(const std::string& name) {
    for (const DumpCommand& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

}  // namespace

bool isDumpCommand(const std::string& argument) {
    return gFindCommand(argument) != nullptr;
}

int runDumpCommand(const std::vector<std::string>& args) {
    return gFindCommand(args.at(0))->run(args);
}

std::string dumpCommandsHelpText() {
    return dumpHelpText() + guessHelpText() + compareHelpText();
}

int layoutOf(const LayoutArgument& argument, const char* command, IGrallocHelper& helper,
             dump::Layout* pLayout) {
    return argument.request ? gLayoutOfRequest(*argument.request, command, helper, pLayout)
                            : gLayoutOfFile(argument.layoutPath, helper, pLayout);
}

}  // namespace mmutils::layout
