#include "DumpMain.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "Answer.h"
#include "BufferLayout.h"
#include "DumpArguments.h"
#include "DumpCommands.h"
#include "Echo.h"
#include "NameTables.h"
#include "RequestValues.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

// The tool's answer to one request is a few kilobytes; a larger file is not one.
constexpr size_t kMaxLayoutFileBytes = 1 << 20;

int gBadInput(const std::string& message) {
    fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    return kExitBadInput;
}

bool gReadLayoutFile(const std::string& path, std::string* pText, std::string* pError) {
    FILE* file = path == "-" ? stdin : fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        *pError = strerror(errno);
        return false;
    }
    pText->resize(kMaxLayoutFileBytes + 1);
    const size_t got = fread(pText->data(), 1, pText->size(), file);
    const bool failed = ferror(file) != 0;
    if (file != stdin)
        fclose(file);
    pText->resize(got);
    if (failed)
        *pError = "it cannot be read";
    else if (got > kMaxLayoutFileBytes)
        *pError = "larger than the tool's answer to one request can be";
    return !failed && got <= kMaxLayoutFileBytes;
}

// The library's answer to the request the arguments make, read as a layout.
bool gLayoutOfRequest(const DumpArguments& a, IGrallocHelper& helper, BufferLayout* pLayout,
                      std::string* pError) {
    const NameTables names = buildNameTables(helper);
    GrallocAllocRequest request;
    *pError = parseFormatValue(a.format, names, &request.format);
    if (pError->empty() && !a.usage.empty())
        *pError = parseUsageValue(a.usage, names, &request.usage);
    if (pError->empty())
        *pError = parseSizeValue(a.size, &request.width, &request.height);
    if (!pError->empty())
        return false;
    GrallocStaticInfo info;
    const android::status_t status = helper.query(&request, &info);
    if (status != android::NO_ERROR) {
        *pError = "the library has no layout for " +
                  namedCode(helper.formatName(request.format).c_str(), request.format) + " " +
                  std::to_string(request.width) + "x" + std::to_string(request.height) + ": " +
                  statusText(status) + ", " + statusMeaning(status);
        return false;
    }
    return layoutFromInfo(info, helper.formatName(info.format).c_str(), pLayout, pError);
}

}  // namespace

int runDumpCommand(const std::vector<std::string>& args) {
    const DumpParse parse = parseDumpArguments(args);
    if (!parse.ok())
        return gBadInput(parse.error);
    const DumpArguments& a = parse.arguments;
    if (a.help) {
        const bool written = fputs(dumpHelpText(), stdout) >= 0 && fflush(stdout) == 0;
        if (!written)
            fprintf(stderr, "%s: cannot write the help to standard output: %s\n", kProgramName,
                    strerror(errno));
        return written ? kExitAnswered : kExitNotWritten;
    }
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    const char* command = a.pack ? "pack" : "unpack";
    BufferLayout layout;
    std::string error;
    if (!a.layoutPath.empty()) {
        std::string text;
        if (!gReadLayoutFile(a.layoutPath, &text, &error))
            return gBadInput("cannot read --layout " + quoted(a.layoutPath) + ": " + error);
        const auto name = [&helper](int32_t format) {
            return std::string(helper.formatName(format).c_str());
        };
        if (!layoutFromJson(text, name, &layout, &error))
            return gBadInput("--layout " + quoted(a.layoutPath) + ": " + error);
    } else if (!gLayoutOfRequest(a, helper, &layout, &error)) {
        return gBadInput(std::string(command) + ": " + error);
    }
    return a.pack ? runPack(layout, a.packing) : runUnpack(layout, a.unpack);
}

}  // namespace mmutils::layout
