/*
 * Picks the command on dumps by its name and runs it. A table maps each name to a function; the
 * same lookup answers whether a word is such a command and which function to call. Guess and
 * compare are handed on with the joined help text, while unpack and pack are carried out here:
 * arguments parsed, layout made, then the run for the one chosen.
 */
#include "DumpMain.h"

#include "ChosenLayout.h"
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

int gRunUnpackOrPack(const std::vector<std::string>& args) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    DumpArguments a;
    // Serves only as the prefix of messages, and is read from args because a.pack can't be relied
    // on when parsing fails. Which command runs is decided by a.pack.
    const char* command = !args.empty() && args[0] == "pack" ? "pack" : "unpack";
    if (dump::Error error = parseDumpArguments(args, buildNameTables(helper), &a); !error.ok())
        return badInput(std::string(command) + ": " + error.message);
    // Answered before the layout is made, so --help works without one.
    if (a.help)
        return writeHelp(dumpCommandsHelpText());
    dump::Layout layout;
    if (const int status = chosenLayout(a.layout, std::string(command) + ": ", helper, &layout);
        status != kExitAnswered)
        return status;
    return a.pack ? runPack(layout, a.layout.path, a.files, a.fill, a.outputPath, a.pictures)
                  : runUnpack(layout, a.layout.path, a.dumpPath, a.files, a.pictures);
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

// args[0] must be a name that isDumpCommand accepts, since the lookup's result is used directly.
// Empty args make at(0) throw std::out_of_range.
int runDumpCommand(const std::vector<std::string>& args) {
    return gFindCommand(args.at(0))->run(args);
}

std::string dumpCommandsHelpText() {
    return dumpHelpText() + guessHelpText() + compareHelpText();
}

}  // namespace mmutils::layout
