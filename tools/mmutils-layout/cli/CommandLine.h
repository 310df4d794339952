/*
 * The command-line layer every command of mmutils-layout reads its arguments through: a
 * command's options are rows of one table type, scanned by one getopt_long wrapper, and what is
 * wrong with them is worded the same for every command:
 *   unknown option '--X' (try HELP)            ambiguous option '--s' (--size, --svg?)
 *   option '--X' needs a value: HINT           option '--X' takes no value
 *   option '--X' is given twice                option '--X' needs a file name, not an empty text
 *   unexpected argument 'A' (HINT)
 * A long option may be shortened while it stays unambiguous, and its value written --name=value.
 */
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include <mmutils/dump/Error.h>

namespace mmutils::layout {

enum class OptionValue {
    kNone,  // a flag: given twice, it is the flag once
    kText,  // a value, read by the command
    kFile,  // a file's name, which is not empty
};

struct OptionRow {
    int id = 0;                  // what the command knows the option by
    const char* name = nullptr;  // the long name, without its dashes
    char shortName = 0;          // 0: none
    OptionValue value = OptionValue::kNone;
    const char* hint = nullptr;  // what the value is, said where it is missing
    bool repeatable = false;     // a value given any number of times; otherwise at most once
    bool final = false;          // --help, --version: nothing after it is read
};

struct CommandSyntax {
    std::span<const OptionRow> options;
    // Whether arguments that are not options may stand anywhere among the options (unpack's
    // DUMP); otherwise the first of them ends the options.
    bool operandsAnywhere;
    const char* helpHint;  // what an unknown option's message says to try: "--help"
};

// Called with each option as it is scanned, and its value ("" for a flag). An error stops the
// scan and is what parseCommandLine returns.
using OptionHandler = std::function<dump::Error(const OptionRow& option, const std::string& value)>;

// Scans args (what follows the program's or the command's name) with getopt_long, afresh on
// every call, and hands each option to take in the order given. The first error, of the scan or
// of take: kBadInput, one line. *pOperands: the arguments that are not options, in their order.
dump::Error parseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args,
                             const OptionHandler& take, std::vector<std::string>* pOperands);

// The words of a message, so that each problem is said the same wherever it arises.
dump::Error unexpectedArgument(const std::string& argument, const std::string& hint);
// The one DUMP among a command's operands, or what is wrong: none, or more than one.
dump::Error takeOneDump(const std::vector<std::string>& operands, std::string* pDumpPath);
dump::Error givenTwice(const OptionRow& option);

}  // namespace mmutils::layout
