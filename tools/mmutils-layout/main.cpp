/*
 * mmutils-layout: asks libzeq_mmutils for the layout of buffers a request would allocate, on the
 * platform the library was built for (on a host, its simulated allocator), and prints the answers.
 * Each command lives in a unit of its own; this picks one.
 */
#include <signal.h>

#include "LayoutCommand.h"

int main(int argc, char** argv) {
    // A reader that went away is a write error to report, not a signal that ends the tool unheard.
    signal(SIGPIPE, SIG_IGN);
    return mmutils::layout::runLayout(argc, argv);
}
