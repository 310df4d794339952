/*
 * Makes one layout from whichever source the options chose, trying a request first, then a
 * description, then a layout file, and turns a failure into one line and an exit status.
 */
#include "ChosenLayout.h"

#include "Messages.h"
#include "ToolConstants.h"

namespace mmutils::layout {

int chosenLayout(const LayoutChoice& choice, const std::string& prefix, IGrallocHelper& helper,
                 dump::Layout* pLayout) {
    if (choice.request) {
        const dump::Error error = dump::layoutOfRequest(helper, *choice.request, pLayout);
        // A kBadLayout here is a fault in what the library answered, not in what was asked, so the
        // line says so.
        if (error.kind == dump::ErrorKind::kBadLayout)
            return badInput(prefix + "the library's answer: " + error.text());
        if (!error.ok())
            return badInput(prefix + error.text());
        return kExitAnswered;
    }
    if (choice.description) {
        const dump::Error error = dump::describeLayout(*choice.description, helper, pLayout);
        if (!error.ok())
            return badInput(prefix + "the command line's layout: " + error.text());
        return kExitAnswered;
    }
    // Reached only with neither request nor description, so path must name the file. These lines
    // name --layout and leave prefix out.
    const dump::Error error = dump::readLayoutFile(choice.path, helper, pLayout);
    if (error.kind == dump::ErrorKind::kCannotRead)
        return badInput("cannot read --layout " + quoted(choice.path) + ": " + error.message);
    if (!error.ok())
        return badInput("--layout " + quoted(choice.path) + ": " + error.text());
    return kExitAnswered;
}

}  // namespace mmutils::layout
