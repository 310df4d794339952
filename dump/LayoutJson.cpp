// Layout documents, the JSON answers mmutils-layout writes: each part written and read side by
// side, by one set of keys.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <mmutils/dump/Guess.h>
#include <mmutils/dump/Layout.h>

#include "InputFile.h"
#include "JsonDocument.h"

namespace mmutils::dump {
namespace {

constexpr char kRequestsKey[] = "requests";
constexpr char kRequestKey[] = "request";
constexpr char kStatusKey[] = "status";
constexpr char kNameKey[] = "name";
constexpr char kNumberKey[] = "number";
constexpr char kMeaningKey[] = "meaning";
constexpr char kFormatKey[] = "format";
constexpr char kFormatNameKey[] = "formatName";
constexpr char kUsageKey[] = "usage";
constexpr char kUsageNameKey[] = "usageName";
constexpr char kWidthKey[] = "width";
constexpr char kHeightKey[] = "height";
constexpr char kPlaneFactsKey[] = "planeFacts";
constexpr char kKnownKey[] = "known";
constexpr char kNoteKey[] = "note";
constexpr char kPlanesKey[] = "planes";
constexpr char kOffsetKey[] = "offsetInBytes";
constexpr char kSizeKey[] = "sizeInBytes";
constexpr char kRowStrideKey[] = "rowStrideInBytes";
constexpr char kRowsKey[] = "rows";
constexpr char kRowsDivideKey[] = "rowsDivide";
constexpr char kComponentsKey[] = "components";
constexpr char kPictureRowsKey[] = "pictureRows";
constexpr char kPictureBytesPerRowKey[] = "pictureBytesPerRow";

constexpr char kGuessesKey[] = "guesses";
constexpr char kRankKey[] = "rank";
constexpr char kScoreKey[] = "score";
constexpr char kBufferCountKey[] = "bufferCount";
constexpr char kEvidenceKey[] = "evidence";
constexpr char kLayoutKey[] = "layout";

constexpr char kAnswered[] = "NO_ERROR";
// Deeper documents are refused before jsoncpp reads them: past its own limit it throws (or, built
// without exceptions as on a device, aborts). The tool's answer is four deep.
constexpr int kMaxJsonDepth = 32;
// The answer to one request is a few kilobytes; a larger file is not one.
constexpr size_t kMaxLayoutFileBytes = 1 << 20;
// A status name from a file is shown only when it looks like one.
constexpr size_t kMaxStatusNameBytes = 40;

// A member of an object, or null when value is not an object or has no such member. jsoncpp's
// own accessors assert on a value of another type.
const Json::Value* gMember(const Json::Value& value, const char* key) {
    if (!value.isObject())
        return nullptr;
    return value.find(key, key + strlen(key));
}

Error gReadBytes(const Json::Value& object, const char* key, const std::string& path,
                 uint64_t* pValue) {
    const Json::Value* value = gMember(object, key);
    if (value == nullptr)
        return Error::of(ErrorKind::kBadLayout, "missing", path + key);
    if (!value->isUInt64())
        return Error::of(ErrorKind::kBadLayout, "not a number of bytes (a whole number from 0)",
                         path + key);
    *pValue = value->asUInt64();
    return {};
}

Error gReadInt(const Json::Value& object, const char* key, const std::string& path,
               int32_t* pValue) {
    const Json::Value* value = gMember(object, key);
    if (value == nullptr)
        return Error::of(ErrorKind::kBadLayout, "missing", path + key);
    if (!value->isInt())
        return Error::of(ErrorKind::kBadLayout, "not a whole number of 32 bits", path + key);
    *pValue = value->asInt();
    return {};
}

// ---- a plane ----

Json::Value gWritePlane(const Plane& plane) {
    Json::Value out(Json::objectValue);
    out[kOffsetKey] = Json::UInt64{plane.offsetInBytes};
    out[kSizeKey] = Json::UInt64{plane.sizeInBytes};
    out[kRowStrideKey] = Json::UInt64{plane.rowStrideInBytes};
    out[kRowsKey] = Json::UInt64{plane.rows()};
    out[kRowsDivideKey] = plane.rowStrideInBytes != 0 && plane.remainderInBytes() == 0;
    if (plane.facts != nullptr) {
        out[kComponentsKey] = componentsText(*plane.facts);
        out[kPictureRowsKey] = Json::UInt64{plane.pictureRows};
        out[kPictureBytesPerRowKey] = Json::UInt64{plane.pictureBytesPerRow};
    }
    return out;
}

// What the layout is read by: the offset, size and stride. The rest of a plane is the tool's
// reading of them, made again from the format's facts.
Error gReadPlane(const Json::Value& in, const std::string& path, Plane* pPlane) {
    if (!in.isObject())
        return Error::of(ErrorKind::kBadLayout, "not an object", path);
    const std::string prefix = path + ".";
    Error error = gReadBytes(in, kOffsetKey, prefix, &pPlane->offsetInBytes);
    if (error.ok())
        error = gReadBytes(in, kSizeKey, prefix, &pPlane->sizeInBytes);
    if (error.ok())
        error = gReadBytes(in, kRowStrideKey, prefix, &pPlane->rowStrideInBytes);
    return error;
}

// ---- an answer ----

Json::Value gWriteAnswer(const Answer& answer) {
    Json::Value out(Json::objectValue);
    if (answer.asked) {
        const GrallocAllocRequest& request = answer.asked->request;
        Json::Value& asked = out[kRequestKey];
        asked[kFormatKey] = request.format;
        asked[kFormatNameKey] = answer.asked->formatName;
        // A bit set: bit 31 is a bit like the others, not a sign.
        asked[kUsageKey] = Json::UInt{static_cast<uint32_t>(request.usage)};
        asked[kUsageNameKey] = answer.asked->usageName;
        asked[kWidthKey] = request.width;
        asked[kHeightKey] = request.height;
    }
    out[kStatusKey][kNameKey] = statusName(answer.status);
    out[kStatusKey][kNumberKey] = answer.status;
    if (answer.status != android::NO_ERROR) {
        out[kStatusKey][kMeaningKey] = statusMeaning(answer.status);
        return out;
    }
    const Layout& layout = answer.layout;
    out[kFormatKey] = layout.format;
    out[kFormatNameKey] = layout.formatName;
    out[kWidthKey] = layout.width;
    out[kHeightKey] = layout.height;
    Json::Value& planes = out[kPlanesKey] = Json::Value(Json::arrayValue);
    for (const Plane& plane : layout.planes)
        planes.append(gWritePlane(plane));
    out[kPlaneFactsKey][kKnownKey] = layout.hasPicture();
    out[kPlaneFactsKey][kNoteKey] = planeNote(layout);
    return out;
}

bool gLooksLikeAName(const std::string& text) {
    if (text.empty() || text.size() > kMaxStatusNameBytes)
        return false;
    for (const char c : text) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

// The layout of an answered request: format, size and planes, before the checks. The format is
// named by the library's names, which are the same on every machine.
Error gReadAnswer(const Json::Value& in, const std::string& path, IGrallocHelper& helper,
                  Layout* pLayout) {
    if (!in.isObject())
        return Error::of(ErrorKind::kBadLayout, "not an object", path);
    const std::string prefix = path + ".";
    if (const Json::Value* status = gMember(in, kStatusKey)) {
        const Json::Value* name = gMember(*status, kNameKey);
        const std::string field = prefix + kStatusKey + "." + kNameKey;
        if (name == nullptr || !name->isString())
            return Error::of(ErrorKind::kBadLayout, "missing", field);
        if (name->asString() != kAnswered)
            return Error::of(ErrorKind::kBadLayout,
                             (gLooksLikeAName(name->asString()) ? name->asString() : "?") +
                                 ": the request failed, there is no layout",
                             field);
    }
    Layout& layout = *pLayout;
    Error error = gReadInt(in, kFormatKey, prefix, &layout.format);
    if (error.ok())
        error = gReadInt(in, kWidthKey, prefix, &layout.width);
    if (error.ok())
        error = gReadInt(in, kHeightKey, prefix, &layout.height);
    if (!error.ok())
        return error;
    layout.formatName = helper.formatName(layout.format).c_str();
    const Json::Value* planes = gMember(in, kPlanesKey);
    if (planes == nullptr)
        return Error::of(ErrorKind::kBadLayout, "missing", prefix + kPlanesKey);
    if (!planes->isArray())
        return Error::of(ErrorKind::kBadLayout, "not an array", prefix + kPlanesKey);
    for (Json::ArrayIndex i = 0; i < planes->size(); ++i) {
        Plane plane;
        error =
            gReadPlane((*planes)[i], prefix + kPlanesKey + "[" + std::to_string(i) + "]", &plane);
        if (!error.ok())
            return error;
        layout.planes.push_back(plane);
    }
    return {};
}

// How deep arrays and objects nest in text, strings skipped; stops counting past kMaxJsonDepth.
int gJsonDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size() && deepest <= kMaxJsonDepth; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The parser's message, on one line: "* Line 1, Column 8 Duplicate key: 'a'". It quotes the text
// it stopped at (a key given twice, a number too long), from its first quote to its last: that
// is echoed as every text from outside is, escaped and cut.
std::string gParserMessage(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    const size_t open = line.find('\'');
    const size_t close = line.rfind('\'');
    if (open == std::string::npos || close == open)
        return line;
    return line.substr(0, open) + quoted(line.substr(open + 1, close - open - 1)) +
           line.substr(close + 1);
}

}  // namespace

std::string jsonDocument(const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    // Six digits, not the seventeen that print a score of 0.874 as 0.87399999999999999.
    builder["precision"] = 6;
    return Json::writeString(builder, root) + "\n";
}

// ---- the document ----

std::string answersJson(std::span<const Answer> answers) {
    Json::Value root(Json::objectValue);
    Json::Value& requests = root[kRequestsKey] = Json::Value(Json::arrayValue);
    for (const Answer& answer : answers)
        requests.append(gWriteAnswer(answer));
    return jsonDocument(root);
}

std::string guessesJson(std::span<const LayoutGuess> guesses) {
    Json::Value root(Json::objectValue);
    Json::Value& requests = root[kRequestsKey] = Json::Value(Json::arrayValue);
    Json::Value& all = root[kGuessesKey] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < guesses.size(); ++i) {
        const LayoutGuess& guess = guesses[i];
        const Json::Value answer = gWriteAnswer({.asked = {}, .layout = guess.layout});
        if (i == 0)
            requests.append(answer);
        Json::Value out(Json::objectValue);
        out[kRankKey] = Json::UInt64{i + 1};
        out[kScoreKey] = guess.score;
        out[kBufferCountKey] = Json::UInt64{guess.bufferCount};
        Json::Value& evidence = out[kEvidenceKey] = Json::Value(Json::arrayValue);
        for (const std::string& line : guess.evidence)
            evidence.append(line);
        out[kLayoutKey] = answer;
        all.append(out);
    }
    return jsonDocument(root);
}

Error layoutFromJson(std::string_view text, IGrallocHelper& helper, Layout* pLayout) {
    if (gJsonDepth(text) > kMaxJsonDepth)
        return Error::of(ErrorKind::kBadLayout,
                         "not the tool's answer: arrays and objects nested more than " +
                             std::to_string(kMaxJsonDepth) + " deep");
    Json::CharReaderBuilder builder;
    builder["strictRoot"] = true;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    builder["allowSpecialFloats"] = false;
    builder["stackLimit"] = kMaxJsonDepth + 8;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return Error::of(ErrorKind::kBadLayout, "not JSON: " + gParserMessage(errors));
    const Json::Value* requests = gMember(root, kRequestsKey);
    if (requests == nullptr)
        return Error::of(ErrorKind::kBadLayout, "missing", kRequestsKey);
    if (!requests->isArray())
        return Error::of(ErrorKind::kBadLayout, "not an array", kRequestsKey);
    if (requests->size() != 1)
        return Error::of(
            ErrorKind::kBadLayout,
            std::to_string(requests->size()) + " answers; a layout is the answer to one request",
            kRequestsKey);
    const std::string path = std::string(kRequestsKey) + "[0]";
    Layout layout;
    if (Error error = gReadAnswer((*requests)[0], path, helper, &layout); !error.ok())
        return error;
    applyFacts(&layout);
    if (Error error = checkLayout(layout); !error.ok()) {
        error.field = path + "." + error.field;
        return error;
    }
    *pLayout = std::move(layout);
    return {};
}

Error readLayoutFile(const std::string& path, IGrallocHelper& helper, Layout* pLayout) {
    FILE* file = nullptr;
    bool isStream = false;
    if (Error error = openInput(path, &file, &isStream); !error.ok())
        return error;
    std::string text(kMaxLayoutFileBytes + 1, '\0');
    const size_t got = fread(text.data(), 1, text.size(), file);
    const int failed = ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (file != stdin)
        fclose(file);
    text.resize(got);
    if (failed != 0)
        return {.kind = ErrorKind::kCannotRead, .message = strerror(failed)};
    if (got > kMaxLayoutFileBytes)
        return {.kind = ErrorKind::kCannotRead,
                .message = "larger than the tool's answer to one request can be"};
    return layoutFromJson(text, helper, pLayout);
}

}  // namespace mmutils::dump
