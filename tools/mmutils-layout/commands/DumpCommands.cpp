/*
 * Runs unpack and pack on a layout that is already made, and turns each fault into one line and an
 * exit status. Both commands first check that files were given, that the layout's format suits
 * them and that the rendering options have a use, and only then open a reader. The reader goes to
 * the dump library with a callback that advances the progress, which is ended before an error is
 * reported. What a file option can do comes from the facts of its output kind, so the checks serve
 * outputs and inputs alike. The error and thread helpers are shared with compare.
 */
#include "DumpCommands.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>

#include "FileOptions.h"
#include "Messages.h"
#include "Progress.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

using dump::Error;
using dump::ErrorKind;
using dump::Layout;

// The option must be a real row. The dump itself is a FileArgument with a null option, so it can
// be labelled but not looked up here.
const dump::OutputKindFacts& gFacts(const FileOption& option) {
    return dump::outputKindFacts(option.kind);
}

std::string gOption(const FileOption& option) {
    return std::string("--") + option.name;
}

// How messages name a file: "dump 'P'", "--y4m 'P'".
std::string gLabel(const FileArgument& file) {
    return (file.option != nullptr ? gOption(*file.option) : std::string("dump")) + " " +
           quoted(file.path);
}

int gFailed(const Error& error, const FileArgument& file) {
    return fileFailed(error, gLabel(file));
}

// The options that take a layout's buffers, among those a command offers.
std::vector<const FileOption*> gTakers(const Layout& layout,
                                       const std::vector<const FileOption*>& offered) {
    std::vector<const FileOption*> takers;
    for (const FileOption* option : offered) {
        if (gFacts(*option).takes(layout))
            takers.push_back(option);
    }
    return takers;
}

// Puts last before the final option and commas before the others: three options with " or " give
// "--a, --b or --c", two give "--a or --b". A single option stands alone, because the first-item
// test comes before the last-item test.
std::string gJoined(const std::vector<const FileOption*>& options, const char* last) {
    std::string text;
    for (size_t i = 0; i < options.size(); ++i)
        text += (i == 0 ? "" : i + 1 == options.size() ? last : ", ") + gOption(*options[i]);
    return text;
}

// The first file the layout's format is not for, in one line; empty when every file takes it.
std::string gCheckFormat(const Layout& layout, const char* command,
                         const std::vector<FileArgument>& files,
                         const std::vector<const FileOption*>& offered) {
    // Worked out over every option the command offers, not just those given, so that a refusal can
    // name options that would work. If there are none, no choice of files could help and the
    // message says that instead.
    const std::vector<const FileOption*> takers = gTakers(layout, offered);
    if (takers.empty())
        return dump::formatText(layout) + ": the tool has no picture facts for this format, " +
               command + " cannot read its buffers";
    for (const FileArgument& file : files) {
        const dump::OutputKindFacts& facts = gFacts(*file.option);
        if (facts.takes(layout))
            continue;
        // Without a picture the refusal text of the option would mislead, so the line names what
        // takes the raw bytes instead.
        if (!layout.hasPicture())
            return dump::formatText(layout) +
                   " holds bytes without rows or components: " + command + " takes " +
                   gJoined(takers, " or ") + " for it";
        std::string line =
            gOption(*file.option) + ": " + dump::formatText(layout) + " " + facts.refusal;
        // Another picture option is suggested only when the refused one reads pictures too; an
        // option of a different sort is not offered as a replacement.
        std::vector<const FileOption*> pictures;
        for (const FileOption* taker : takers) {
            if (gFacts(*taker).readsPicture)
                pictures.push_back(taker);
        }
        if (facts.readsPicture && !pictures.empty())
            line += "; " + gJoined(pictures, " or ") + " take it";
        return line;
    }
    return {};
}

// The layout file, when there is one, is a file no output may be.
std::vector<dump::Input> gLayoutInput(const std::string& layoutPath) {
    if (layoutPath.empty())
        return {};
    return {{.what = "--layout " + quoted(layoutPath), .path = layoutPath}};
}

// The settings of the rendering a run does not make its pictures by, refused rather than left
// unread: what the layout's pictures are not made by, or no output of the run (or input) uses.
struct RenderingOption {
    const char* option;
    // One member pointer reads the same flag from two places: what the command line gave, and what
    // the layout's pictures are made by. A new setting therefore needs a member in RenderingUse
    // and a row in the table.
    bool dump::RenderingUse::*member;
    const char* unused;  // after the format, why the layout's pictures are not made by it
    bool y4m;            // a Y4M uses it too, not a PNG alone
};
constexpr RenderingOption kRenderingOptions[] = {
    {.option = "--range",
     .member = &dump::RenderingUse::range,
     .unused = "has no luma",
     .y4m = true},
    {.option = "--matrix",
     .member = &dump::RenderingUse::matrix,
     .unused = "is not YUV",
     .y4m = false},
    {.option = "--bayer",
     .member = &dump::RenderingUse::bayer,
     .unused = "holds no sensor samples",
     .y4m = false},
};

// Returns the first fault as a line, or an empty string when there is none. Each entry of files
// must have an option, since its kind is read.
std::string gCheckPictures(const Layout& layout, const PictureChoice& pictures,
                           const std::vector<FileArgument>& files) {
    const dump::RenderingUse use = dump::renderingUse(layout);
    for (const RenderingOption& row : kRenderingOptions) {
        if (!(pictures.given.*row.member))
            continue;
        // The layout is tested before the files, so a setting the format can't use is refused for
        // that reason even when no picture is asked for.
        if (!(use.*row.member))
            return std::string(row.option) + ": " + dump::formatText(layout) + " " + row.unused;
        // One suitable file is enough. With --y4m alone, --range passes because its row has y4m
        // set, while --matrix is refused with "--matrix makes pictures of --png, and there is
        // none".
        const bool used = std::any_of(files.begin(), files.end(), [&](const FileArgument& file) {
            return file.option->kind == dump::OutputKind::kPng ||
                   (row.y4m && file.option->kind == dump::OutputKind::kY4m);
        });
        if (!used)
            return std::string(row.option) + " makes pictures of --png" +
                   (row.y4m ? " and --y4m" : "") + ", and there is none";
    }
    // The crop is tried only to learn whether it fits the layout; the cropped layout is dropped
    // and the caller goes on with the whole one.
    if (pictures.selection.crop) {
        Layout cropped;
        if (const Error error = dump::cropLayout(layout, *pictures.selection.crop, &cropped);
            !error.ok())
            return "--crop " + quoted(pictures.cropText) + ": " + error.message;
    }
    return {};
}

}  // namespace

unsigned pngThreadCount() {
    if (const char* value = getenv(kThreadsVariable)) {
        const char* end = value + strlen(value);
        unsigned count = 0;
        // from_chars takes no leading space or sign for an unsigned value, and stop must reach the
        // end. So "8" gives 8, while "", " 8", "+8", "8x", "0" and "257" all fall through to the
        // processor count, without a message.
        const auto [stop, error] = std::from_chars(value, end, count);
        if (error == std::errc() && stop == end && count >= 1 && count <= kMaxThreads)
            return count;
    }
    return dump::processorCount();
}

// label is used only for faults in reading or in content. A failed write is reported by the
// error's own text, so a caller may pass an input's label even when the output is what failed.
int fileFailed(const Error& error, const std::string& label) {
    switch (error.kind) {
        case ErrorKind::kCannotRead:
            return badInput("cannot read " + label + ": " + error.message);
        case ErrorKind::kBadInput:
            return badInput(label + ": " + error.message);
        case ErrorKind::kNotWritten:
            return notWritten(error.text());
        default:
            return badInput(error.text());
    }
}

int runUnpack(const Layout& layout, const std::string& layoutPath, const std::string& dumpPath,
              const std::vector<FileArgument>& outputs, const PictureChoice& pictures) {
    const std::vector<const FileOption*> offered = unpackOutputs();
    if (outputs.empty())
        return badInput("unpack: no output: give " + gJoined(offered, " or "));
    if (std::string error = gCheckFormat(layout, "unpack", outputs, offered); !error.empty())
        return badInput(error);
    if (std::string error = gCheckPictures(layout, pictures, outputs); !error.empty())
        return badInput(error);
    for (const FileArgument& output : outputs) {
        bool numbered = false;
        // An example in the facts marks the kinds that write a file per frame; only their paths
        // are checked as frame names.
        const bool filePerFrame = gFacts(*output.option).example != nullptr;
        if (Error error = filePerFrame ? dump::checkFrameName(output.path, &numbered) : Error{};
            !error.ok())
            return gFailed(error, output);
    }

    const FileArgument dumpFile = {.option = nullptr, .path = dumpPath};
    dump::DumpReader reader;
    if (Error error = reader.open(dumpPath, layout, dump::FrameKind::kBuffers); !error.ok())
        return gFailed(error, dumpFile);
    // Kept in the same order as outputs, because the index that writeFrames sets is used to look
    // up outputs below.
    std::vector<dump::Output> runOutputs;
    for (const FileArgument& output : outputs)
        runOutputs.push_back({.kind = output.option->kind, .path = output.path});
    // The frames to be written, where the dump's length is known.
    const dump::FrameSelection& selection = pictures.selection;
    const uint64_t known = reader.frameCount();
    // The last frame counts, hence the + 1. With 10 frames known and 2-20 asked for, last is
    // min(20, 9) = 9 and the total is 9 - 2 + 1 = 8; a selection starting at 12 gives 0. When
    // known is 0, known - 1 wraps to the largest value, but the test for 0 on the next line keeps
    // it out of the total.
    const uint64_t last = std::min(selection.last.value_or(UINT64_MAX), known - 1);
    Progress progress(known != 0 && last >= selection.first ? last - selection.first + 1 : 0);
    // An index into outputs; a value past the end means the dump. Starting at 0, it blames the
    // first output if an error leaves it unset.
    size_t about = 0;
    const Error error = dump::writeFrames(layout, &reader, runOutputs,
                                          {.inputs = gLayoutInput(layoutPath),
                                           .frameDone = [&] { progress.frameDone(); },
                                           .rendering = pictures.rendering,
                                           .selection = pictures.selection,
                                           .threadCount = pngThreadCount()},
                                          &about);
    progress.end();
    if (!error.ok())
        return gFailed(error, about < outputs.size() ? outputs[about] : dumpFile);
    return kExitAnswered;
}

int runPack(const Layout& layout, const std::string& layoutPath,
            const std::vector<FileArgument>& inputs, uint8_t fill, const std::string& outputPath,
            const PictureChoice& pictures) {
    const std::vector<const FileOption*> offered = packInputs();
    // Refuses no input as well as several, which is what makes inputs[0] below valid.
    if (inputs.size() != 1)
        return badInput("pack: give one of " + gJoined(offered, " and "));
    if (outputPath.empty())
        return badInput("pack: no --output");
    if (std::string error = gCheckFormat(layout, "pack", inputs, offered); !error.empty())
        return badInput(error);
    if (std::string error = gCheckPictures(layout, pictures, inputs); !error.empty())
        return badInput(error);
    const FileArgument& input = inputs[0];

    // The input's kind supplies its own reader, given the rendering settings because a picture's
    // samples depend on them. The rest of the run does not need to know which kind it is.
    const std::unique_ptr<dump::FrameReader> reader =
        gFacts(*input.option).reader(layout, pictures.rendering);
    if (Error error = reader->open(input.path); !error.ok())
        return gFailed(error, input);
    // The input joins the layout file in the list of files the output may not be, so that packing
    // cannot overwrite what it is still reading.
    std::vector<dump::Input> guarded = gLayoutInput(layoutPath);
    guarded.push_back({.what = gLabel(input), .path = input.path});
    Progress progress(reader->frameCount());
    const Error error =
        dump::packFrames(layout, reader.get(), fill, outputPath,
                         {.inputs = guarded, .frameDone = [&] { progress.frameDone(); }});
    progress.end();
    if (!error.ok())
        return gFailed(error, input);
    return kExitAnswered;
}

}  // namespace mmutils::layout
