#include "DumpMain.h"

#include "ChosenLayout.h"
#include "DumpArguments.h"
#include "DumpCommands.h"
#include "Messages.h"
#include "NameTables.h"

namespace mmutils::layout {

int runDumpCommand(const std::vector<std::string>& args) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    DumpArguments a;
    const char* command = !args.empty() && args[0] == "pack" ? "pack" : "unpack";
    if (dump::Error error = parseDumpArguments(args, buildNameTables(helper), &a); !error.ok())
        return badInput(std::string(command) + ": " + error.message);
    if (a.help)
        return writeStandardOutput("the help", dumpHelpText()) ? kExitAnswered : kExitNotWritten;
    dump::Layout layout;
    if (const int status = chosenLayout(a.layout, std::string(command) + ": ", helper, &layout);
        status != kExitAnswered)
        return status;
    return a.pack ? runPack(layout, a.layout.path, a.files, a.fill, a.outputPath, a.pictures)
                  : runUnpack(layout, a.layout.path, a.dumpPath, a.files, a.pictures);
}

}  // namespace mmutils::layout
