/*
 * How the tool says that something failed: one line on standard error, "mmutils-layout: " and
 * the message, and the exit status that goes with it. Every command says its errors through
 * these.
 */
#pragma once

#include <string>

#include <mmutils/dump/Error.h>

#include "ToolConstants.h"

namespace mmutils::layout {

using dump::quoted;

// What a reading of the command line returns when an argument is wrong: kBadInput, one line.
inline dump::Error argumentError(std::string message) {
    return dump::Error::of(dump::ErrorKind::kBadInput, std::move(message));
}

// The line alone.
void sayError(const std::string& message);

// From a thread that is ending the process with a line of its own: a thread that would say an
// error from then on waits for that end instead, so that the line is the run's only one.
void silenceErrors();

// The line, and kExitBadInput: nothing was asked and nothing written.
int badInput(const std::string& message);

// The line, and kExitNotWritten: an output could not be written whole.
int notWritten(const std::string& message);

// All of text to standard output, flushed; false, with the line said, when any of it is lost.
// what names it in the line: "the report", "the help".
bool writeStandardOutput(const char* what, const std::string& text);

// The help to standard output: kExitAnswered, or kExitNotWritten with the line said.
int writeHelp(const std::string& text);

}  // namespace mmutils::layout
