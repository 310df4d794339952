/*
 * Assembles what --help and --version print and returns it as strings; writing them out is the
 * caller's part. helpText() starts from the fixed options text and appends lists of names from the
 * name tables. The list of formats is partly found at run time: gGroupsByAnswer() sends a small
 * request through the helper for each format the library names and groups the names by the status
 * that comes back. The same build can therefore print different groups where the library answers
 * differently. The lists all go through gAppendGroup(), which does the wrapping.
 */
#include "HelpText.h"

#include <algorithm>
#include <vector>

#include <mmutils/dump/Formats.h>
#include <mmutils/dump/Layout.h>

#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

// A raw string, so its line breaks and indentation are printed as they stand here. It ends in a
// newline, which makes the "\n" that helpText() appends next an empty line. The option rules and
// exit statuses are told here by hand, so a change to the parser or to what runLayout() returns
// needs its change here too.
constexpr char kOptionsText[] =
    R"(usage: mmutils-layout [OPTIONS]                                     the built-in requests
       mmutils-layout [OPTIONS] --format F --size WxH [--usage U]   one request
       mmutils-layout [OPTIONS] --request F:WxH[:U] [--request ...] several requests
       mmutils-layout [OPTIONS] --format F --size WxH [--strides S0,S1,..] [--offsets O0,O1,..]
                      [--buffer-size N]  |  --layout FILE              a layout of your own

Prints the memory layout libzeq_mmutils determines for buffer allocation requests: per request
the reported format, width and height, and each plane's offset in the buffer, size in bytes and
row stride in bytes; then the tool's reading of them: the rows they make, the components the
plane holds and how many of its rows and of each row's bytes are picture (the rest, counted in
sizeInBytes, is padding). A failed request says what its status means.

Requests:
  --format F     pixel format: a name as the library prints it or an alias of one (case does
                 not matter; the names are listed below), or a code, decimal or 0x hex
  --size WxH     width and height in pixels, both at least 1
  --usage U      usage bits, decimal or 0x hex, or names joined with '|' (listed below), e.g.
                 'HW_CAMERA_WRITE|SW_READ_OFTEN'; names and numbers may be mixed; 0 if not given
                 --format and --size, with --usage, make one request: in any order, each once.
  --request F:WxH[:U]
                 one request of format F, size WxH and usage U (0 if not given), the values as
                 above; given again for each further request, e.g.
                 --request NV21:64x64 --request 'YV12:640x480:SW_READ_OFTEN'.
                 Not together with --format, --size or --usage.
  Without a request a built-in set of the requests camera and media code makes most is used.

A layout of your own, shown as an answer is but not asked of the library:
  --strides S0,S1,..
                 each plane's row stride in bytes, a value for each plane (decimal or 0x hex)
  --offsets O0,O1,..
                 where each plane starts in the buffer, a value for each plane: gaps between
                 planes are the offsets' to say
  --buffer-size N
                 the buffer's size in bytes
                 With --format and --size, any of them lays the buffer out as they say, each
                 plane tight where they say nothing (a stride of the picture's bytes per row,
                 each plane where the one before it ends, the buffer where the last one does);
                 a format the library has no plane rule for is always laid out so.
  --layout FILE  a layout file: the tool's --json answer to one request, or a file of its form

Output:
  --json         one JSON document on standard output instead of the table
  --svg FILE     draws each answer's memory to scale in FILE (SVG): planes as bands in memory
                 order, picture and padding in different colours, each band labelled with its
                 components, size and stride. FILE is written whole or not at all; it must be a
                 regular file or a new one. "-" writes the picture to standard output, in place
                 of the table (not with --json).
  --log, -v      shows the library's log lines on standard error, as "P/tag: text" (P one of
                 V D I W E F), with the dump of its whole cache after the answers
  -q, --quiet    no log lines on standard error: the default, kept for scripts that pass it.
                 Of --log, -v and -q the last one given counts.
  --loglevel N   runs the library with verbose diagnostics at level N (1 and more: plane size
                 warnings, YCbCr probe trace); implies --log unless -q is given. The library reads
                 its log-level property when it is loaded, before this tool's code runs, so the
                 tool sets the property debug.mmutils.gralloc.loglevel, runs itself again, and
                 restores the previous value when that run ends. On a host the property is kept
                 in the file MMUTILS_PROPERTY_FILE names, or in a temporary file when none is
                 named; a file the run made is removed again.
  --version      the tool's version
  -h, --help     this text

Exit status: 0 every request was answered; 1 a request failed (its status is printed by name,
number and meaning, the other requests are still answered), or the log level could not be set;
2 bad input (one line on standard error; nothing is asked and no file is written); 3 the report,
the picture or this text could not be written whole (full disk, closed pipe or standard output),
said in one line on standard error; no part of a picture file is left behind.
)";
// The longest wrapped line in characters, its indent counted and its newline not. The options text
// above is wrapped by hand and does not use it.
constexpr size_t kHelpWidth = 96;

// names under a heading, wrapped and indented.
void gAppendGroup(std::string* pText, const std::string& heading,
                  const std::vector<std::string>& names) {
    // An empty group leaves nothing behind, not even its heading. It also means that the line
    // written after the loop holds at least one name.
    if (names.empty())
        return;
    // The usage names come with an empty heading, as helpText() has already written a sentence
    // above them.
    if (!heading.empty())
        *pText += "  " + heading + ":\n";
    // Three blanks and the one put before each name indent the names by four, two deeper than
    // their heading.
    std::string line = "   ";
    for (const std::string& name : names) {
        // The 1 is the blank before the name. With 90 characters on the line a name of 5 still
        // fits, 90 + 1 + 5 = 96, while one of 6 makes 97 and starts a new line.
        if (line.size() + 1 + name.size() > kHelpWidth) {
            *pText += line + "\n";
            line = "   ";
        }
        line += " " + name;
    }
    *pText += line + "\n";
}

// One heading of the format list: a status and the formats whose request ended with it.
struct StatusGroup {
    android::status_t status;
    std::vector<std::string> names;
};

// The format names by the status of a small request of each, the groups in order of first
// appearance.
std::vector<StatusGroup> gGroupsByAnswer(const NameTables& names, IGrallocHelper& helper) {
    std::vector<StatusGroup> groups;
    // The facts are used without a null test, here and in helpText(), so each format value in the
    // name tables must be one that findFormatFacts() knows.
    for (const NamedValue& entry : names.formats) {
        // A name of the table's own is of a format the library does not name: nothing to ask.
        if (dump::findFormatFacts(entry.value)->name != nullptr)
            continue;
        // The usage is not set, so the request keeps its default, which the printed sentence gives
        // as usage 0.
        GrallocAllocRequest request;
        request.format = entry.value;
        request.width = kHelpRequestWidth;
        request.height = kHelpRequestHeight;
        // query() needs somewhere to put its result, but only the status is used.
        GrallocStaticInfo info;
        const android::status_t status = helper.query(&request, &info);
        // A linear search is enough for the few distinct statuses, and a vector keeps the groups
        // in the order they were first met, which a map sorted by status would not.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const StatusGroup& g) { return g.status == status; });
        // insert() may move the vector's storage, which ends the validity of the old iterator; the
        // one it returns points at the new group, so the push_back below works in both cases.
        if (group == groups.end())
            group = groups.insert(groups.end(), {.status = status, .names = {}});
        group->names.push_back(entry.name);
    }
    return groups;
}

}  // namespace

std::string helpText(const NameTables& names, IGrallocHelper& helper) {
    std::string text = kOptionsText;
    // The size in the sentence comes from the constants the requests are made with, so the two
    // cannot drift apart.
    text += "\nFormat names, by the answer to a " + std::to_string(kHelpRequestWidth) + "x" +
            std::to_string(kHelpRequestHeight) + " request of each (usage 0) asked just now:\n";
    for (const StatusGroup& group : gGroupsByAnswer(names, helper)) {
        // A failed group is headed by the status's text and its meaning, joined by a comma;
        // success needs only the one word.
        const std::string heading =
            group.status == android::NO_ERROR
                ? "answered"
                : dump::statusText(group.status) + ", " + dump::statusMeaning(group.status);
        gAppendGroup(&text, heading, group.names);
    }
    // These are picked by describedOnly, whereas gGroupsByAnswer() skips formats by their name
    // fact. A format that has no name fact of its own is asked of the library even if it is
    // describedOnly, and would then be listed twice; one that has a name but is not describedOnly
    // would be in neither list.
    std::vector<std::string> described;
    for (const NamedValue& entry : names.formats) {
        if (dump::findFormatFacts(entry.value)->describedOnly)
            described.push_back(entry.name);
    }
    gAppendGroup(&text, "described by a layout, the library having no plane rule (LAYOUT below)",
                 described);
    gAppendGroup(&text, "aliases", aliasesOf(names));
    text += "\nUsage names, each the value of one usage field (join them with |):\n";
    gAppendGroup(&text, "", namesOf(names.usages));
    return text;
}

std::string versionText() {
    return std::string(kProgramName) + " " + kToolVersion + "\n";
}

}  // namespace mmutils::layout
