/*
 * How a run that writes files ends on SIGINT, SIGTERM, SIGHUP or SIGQUIT: its temporary files
 * removed (the dump library's abandonOutputs()), so that every earlier file is as it was, one
 * line said, and the process ended by the signal, as the shell expects of it (128 + N).
 */
#pragma once

namespace mmutils::layout {

// Blocks the four signals in this thread, and so in every thread made after it, and waits for
// them on a thread of its own. Call before any other thread is made, and before the first file.
void stopCleanlyOnSignals();

}  // namespace mmutils::layout
