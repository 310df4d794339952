/*
 * mmutils-layout: asks libzeq_mmutils for the layout of buffers a request would allocate, on the
 * platform the library was built for (on a host, its simulated allocator), and prints the answers.
 * Each command lives in a unit of its own; this picks one.
 */
#include <signal.h>

#include <string>
#include <vector>

#include "DumpMain.h"
#include "LayoutCommand.h"
#include "LogLines.h"
#include "StopSignals.h"

int main(int argc, char** argv) {
    // A reader that went away is a write error to report, not a signal that ends the tool unheard.
    signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && mmutils::layout::isDumpCommand(argv[1])) {
        // Their messages are the tool's own; the library's log lines stay in the system log.
        mmutils::layout::installLogger(true);
        mmutils::layout::stopCleanlyOnSignals();
        return mmutils::layout::runDumpCommand(std::vector<std::string>(argv + 1, argv + argc));
    }
    return mmutils::layout::runLayout(argc, argv, mmutils::layout::dumpCommandsHelpText());
}
