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
#include "LibraryText.h"

namespace mmutils::dump {
namespace {

// Writer and reader share these constants, so renaming one changes both together. Documents
// written under the old key are then refused by gOnlyKnownKeys.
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
constexpr char kBufferSizeKey[] = "bufferSizeInBytes";

// The keys each object of the document may have: those the writer writes. What a key does not
// name is refused, so that nothing a person writes into a document goes unread.
struct ObjectKeys {
    const char* what;  // how a message names the object
    std::initializer_list<const char*> keys;
};
// The guesses guessesJson writes beside its best one, which is the document's answer, are not
// read: a layout document of a guess reads as its best layout.
constexpr char kGuessesKey[] = "guesses";
const ObjectKeys kDocumentKeys = {.what = "the document", .keys = {kRequestsKey, kGuessesKey}};
const ObjectKeys kAnswerKeys = {
    .what = "an answer",
    .keys = {kRequestKey, kStatusKey, kFormatKey, kFormatNameKey, kWidthKey, kHeightKey,
             kBufferSizeKey, kPlaneFactsKey, kPlanesKey}};
const ObjectKeys kAskedKeys = {
    .what = "a request",
    .keys = {kFormatKey, kFormatNameKey, kUsageKey, kUsageNameKey, kWidthKey, kHeightKey}};
// "meaning" is left out on purpose: gWriteAnswer adds it to failed answers, and gReadStatus turns
// those away before it looks at the keys.
const ObjectKeys kStatusKeys = {.what = "an answered request's status",
                                .keys = {kNameKey, kNumberKey}};
const ObjectKeys kPlaneFactsKeys = {.what = "planeFacts", .keys = {kKnownKey, kNoteKey}};
const ObjectKeys kPlaneKeys = {
    .what = "a plane",
    .keys = {kOffsetKey, kSizeKey, kRowStrideKey, kRowsKey, kRowsDivideKey, kComponentsKey,
             kPictureRowsKey, kPictureBytesPerRowKey}};

// Keys of the entries guessesJson puts under "guesses". The reader accepts that member but does
// not look inside it, so no ObjectKeys list goes with them.
constexpr char kRankKey[] = "rank";
constexpr char kScoreKey[] = "score";
constexpr char kBufferCountKey[] = "bufferCount";
constexpr char kEvidenceKey[] = "evidence";
constexpr char kLayoutKey[] = "layout";

// Has to stay the same text statusName gives for android::NO_ERROR, or the reader would refuse the
// writer's own answers.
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

// Extends a path by one member, as in "requests[0].width"; it becomes the field an Error names.
std::string gField(const std::string& path, const char* key) {
    return path + "." + key;
}

// Every key of the object is one of its keys.
Error gOnlyKnownKeys(const Json::Value& object, const ObjectKeys& known, const std::string& path) {
    for (const std::string& name : object.getMemberNames()) {
        // The names are compared as texts, not as pointers, because name is a std::string.
        if (std::find(known.keys.begin(), known.keys.end(), name) != known.keys.end())
            continue;
        std::string keys;
        size_t i = 0;
        for (const char* key : known.keys) {
            // Joins the keys as a sentence does: nothing before the first, " and " before the
            // last, ", " before the others. Two keys read "requests and guesses".
            keys += std::string(i == 0 ? "" : i + 1 == known.keys.size() ? " and " : ", ") + key;
            ++i;
        }
        return Error::of(ErrorKind::kBadLayout,
                         quoted(name) + " is not a field of " + known.what + ", which has " + keys,
                         path);
    }
    return {};
}

// An object member, or null when it is left out; kBadLayout when it is there but no object.
Error gObject(const Json::Value& in, const char* key, const std::string& path,
              const ObjectKeys& known, const Json::Value** ppObject) {
    *ppObject = gMember(in, key);
    // A missing member is a success with a null pointer, so callers test the pointer as well as
    // the error. A member given as JSON null is not missing and is refused below.
    if (*ppObject == nullptr)
        return {};
    if (!(*ppObject)->isObject())
        return Error::of(ErrorKind::kBadLayout, "not an object", gField(path, key));
    return gOnlyKnownKeys(**ppObject, known, gField(path, key));
}

// A member of one type, where it is given: each type with jsoncpp's test and reading of it, and
// the words for a value of another.
template <typename T>
struct JsonType {
    // Pointers to jsoncpp's own test and reading of one type. gRead calls the test first, since
    // the reading may throw or abort on a value that does not convert.
    bool (Json::Value::*is)() const;
    T (Json::Value::*as)() const;
    const char* notOne;
};
const JsonType<uint64_t> kBytes = {.is = &Json::Value::isUInt64,
                                   .as = &Json::Value::asUInt64,
                                   .notOne = "not a number of bytes (a whole number from 0)"};
const JsonType<int32_t> kInt = {.is = &Json::Value::isInt,
                                .as = &Json::Value::asInt,
                                .notOne = "not a whole number of 32 bits"};
const JsonType<bool> kBool = {
    .is = &Json::Value::isBool, .as = &Json::Value::asBool, .notOne = "not true or false"};
const JsonType<std::string> kText = {
    .is = &Json::Value::isString, .as = &Json::Value::asString, .notOne = "not a text"};

// The shared way to read an optional field. A missing one succeeds and leaves *pValue empty as the
// caller passed it; a caller that cannot do without it answers with gRequired. A value of another
// type, JSON null included, is an error.
template <typename T>
Error gRead(const Json::Value& object, const char* key, const std::string& path,
            const JsonType<T>& type, std::optional<T>* pValue) {
    const Json::Value* value = gMember(object, key);
    if (value == nullptr)
        return {};
    if (!(value->*type.is)())
        return Error::of(ErrorKind::kBadLayout, type.notOne, gField(path, key));
    *pValue = (value->*type.as)();
    return {};
}

Error gReadBytes(const Json::Value& object, const char* key, const std::string& path,
                 std::optional<uint64_t>* pValue) {
    return gRead(object, key, path, kBytes, pValue);
}
Error gReadInt(const Json::Value& object, const char* key, const std::string& path,
               std::optional<int32_t>* pValue) {
    return gRead(object, key, path, kInt, pValue);
}
Error gReadBool(const Json::Value& object, const char* key, const std::string& path,
                std::optional<bool>* pValue) {
    return gRead(object, key, path, kBool, pValue);
}
Error gReadText(const Json::Value& object, const char* key, const std::string& path,
                std::optional<std::string>* pValue) {
    return gRead(object, key, path, kText, pValue);
}

Error gRequired(const char* key, const std::string& path) {
    return Error::of(ErrorKind::kBadLayout, "missing", gField(path, key));
}

// What a field says against what the rest of the layout makes of it.
Error gDisagrees(const std::string& field, const std::string& given, const std::string& made) {
    // Reads as "given, but made": for example "5, but requests[0].planes[0].sizeInBytes 512 at
    // rowStrideInBytes 128 is 4 rows".
    return Error::of(ErrorKind::kBadLayout, given + ", but " + made, field);
}

// A format as an object gives it: "format" a code, or a name or alias as a text, and
// "formatName" (the tool writes both) naming the same one; either may be left out, not both.
Error gReadFormat(const Json::Value& in, const std::string& path, IGrallocHelper& helper,
                  int32_t* pFormat) {
    const Json::Value* format = gMember(in, kFormatKey);
    std::optional<std::string> name;
    if (Error error = gReadText(in, kFormatNameKey, path, &name); !error.ok())
        return error;
    // Looks a name or alias up and writes *pCode only when it is found, so the result has to be
    // tested before the code is used.
    const auto named = [&](const std::string& text, int32_t* pCode) {
        const FormatFacts* facts = findFormatNamed(helper, text);
        if (facts != nullptr)
            *pCode = facts->format;
        return facts != nullptr;
    };
    if (format == nullptr && !name)
        return gRequired(kFormatKey, path);
    // With the name alone, the name decides the format and there is nothing to compare it with.
    if (format == nullptr) {
        if (!named(*name, pFormat))
            return Error::of(ErrorKind::kBadLayout,
                             quoted(*name) + " is not a format name the tool knows",
                             gField(path, kFormatNameKey));
        return {};
    }
    // An integer is taken as the code even when the table does not know it; describeLayout refuses
    // it later if so. A text has to be found in the table here.
    if (format->isInt()) {
        *pFormat = format->asInt();
    } else if (!format->isString()) {
        return Error::of(ErrorKind::kBadLayout,
                         "not a format: a code (a whole number of 32 bits) or a name",
                         gField(path, kFormatKey));
    } else if (!named(format->asString(), pFormat)) {
        return Error::of(ErrorKind::kBadLayout,
                         quoted(format->asString()) + " is not a format name the tool knows",
                         gField(path, kFormatKey));
    }
    // The name is looked up into a variable of its own, so that a name for another format is
    // noticed and does not replace the code.
    int32_t byName = 0;
    // A name agrees when it leads to the same code, so an alias or other letter case passes. An
    // empty name agrees when the format has no name to show, which is what the writer puts there
    // for such a code.
    const bool same = name && (name->empty() ? formatNameOf(helper, *pFormat).empty()
                                             : named(*name, &byName) && byName == *pFormat);
    if (name && !same)
        return gDisagrees(gField(path, kFormatNameKey), quoted(*name),
                          gField(path, kFormatKey) + " is " +
                              namedCode(formatNameOf(helper, *pFormat), *pFormat));
    return {};
}

// ---- a plane ----

Json::Value gWritePlane(const Plane& plane) {
    Json::Value out(Json::objectValue);
    // These sizes are 64-bit, and the braces make the compiler refuse a type that would narrow
    // them on the way into the document.
    out[kOffsetKey] = Json::UInt64{plane.offsetInBytes};
    out[kSizeKey] = Json::UInt64{plane.sizeInBytes};
    out[kRowStrideKey] = Json::UInt64{plane.rowStrideInBytes};
    out[kRowsKey] = Json::UInt64{plane.rows()};
    // A stride of 0 divides nothing, so it is tested first and written as false.
    // gCheckPlaneReading works this out by the same expression; the two must change together.
    out[kRowsDivideKey] = plane.rowStrideInBytes != 0 && plane.remainderInBytes() == 0;
    // Without facts these three keys are left out rather than written as zeros. The reader matches
    // that and refuses them for a plane it has no facts of.
    if (plane.facts != nullptr) {
        out[kComponentsKey] = componentsText(*plane.facts);
        out[kPictureRowsKey] = Json::UInt64{plane.pictureRows};
        out[kPictureBytesPerRowKey] = Json::UInt64{plane.pictureBytesPerRow};
    }
    return out;
}

// ---- an answer ----

Json::Value gWriteAnswer(const Answer& answer) {
    Json::Value out(Json::objectValue);
    // Answers made from a guess have no request behind them, and the "request" member is then
    // missing altogether.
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
    // A failed answer ends here, with a status and its meaning but no layout members.
    // layoutFromJson refuses such an answer by its status name.
    if (answer.status != android::NO_ERROR) {
        out[kStatusKey][kMeaningKey] = statusMeaning(answer.status);
        return out;
    }
    const Layout& layout = answer.layout;
    out[kFormatKey] = layout.format;
    out[kFormatNameKey] = layout.formatName;
    out[kWidthKey] = layout.width;
    out[kHeightKey] = layout.height;
    out[kBufferSizeKey] = Json::UInt64{layout.bufferSizeInBytes};
    // Made an array before the loop, so that an answer without planes is written as [] and not as
    // null.
    Json::Value& planes = out[kPlanesKey] = Json::Value(Json::arrayValue);
    for (const Plane& plane : layout.planes)
        planes.append(gWritePlane(plane));
    // The flag and the note are the tool's reading of the layout, not part of it; gCheckReading
    // works both out anew and compares.
    out[kPlaneFactsKey][kKnownKey] = layout.hasPicture();
    out[kPlaneFactsKey][kNoteKey] = planeNote(layout);
    return out;
}

bool gLooksLikeAName(const std::string& text) {
    if (text.empty() || text.size() > kMaxStatusNameBytes)
        return false;
    for (const char c : text) {
        // isalnum is undefined for a negative char, which a byte above 127 can be, hence the cast.
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

// What was asked, where the answer says: its names must be those of its numbers.
Error gReadAsked(const Json::Value& in, const std::string& path, IGrallocHelper& helper) {
    // Checks the request but passes nothing on: the layout is described by the answer's own
    // members. The request's format is not compared with the answer's either.
    const Json::Value* asked = nullptr;
    const std::string field = gField(path, kRequestKey);
    if (Error error = gObject(in, kRequestKey, path, kAskedKeys, &asked);
        !error.ok() || asked == nullptr)
        return error;
    // Read for their type alone; a width of "64" as a text is refused, while the value itself is
    // not used.
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    std::optional<std::string> usageName;
    Error error = gReadInt(*asked, kWidthKey, field, &width);
    if (error.ok())
        error = gReadInt(*asked, kHeightKey, field, &height);
    if (error.ok())
        error = gReadText(*asked, kUsageNameKey, field, &usageName);
    if (!error.ok())
        return error;
    // gReadFormat insists on one of the two keys, but a request may leave out both, so it is
    // called when at least one is there.
    if (gMember(*asked, kFormatKey) != nullptr || gMember(*asked, kFormatNameKey) != nullptr) {
        int32_t format = 0;
        if (error = gReadFormat(*asked, field, helper, &format); !error.ok())
            return error;
    }
    // Read apart from the other numbers because the writer stores the usage as unsigned. With bit
    // 31 set alone it reads 2147483648, which gReadInt would refuse as too large for a signed
    // number.
    const Json::Value* usage = gMember(*asked, kUsageKey);
    if (usage != nullptr && !usage->isUInt())
        return Error::of(ErrorKind::kBadLayout, "not usage bits (a whole number of 32 bits from 0)",
                         gField(field, kUsageKey));
    // The bits and the name are compared when both are given; the name alone has nothing to be
    // held against. The cast back to int32_t undoes the one in gWriteAnswer, so the helper sees
    // the same bits.
    if (usage != nullptr && usageName) {
        const std::string made =
            toStdString(helper.usageName(static_cast<int32_t>(usage->asUInt())));
        if (*usageName != made)
            return gDisagrees(gField(field, kUsageNameKey), quoted(*usageName),
                              gField(field, kUsageKey) + " " + std::to_string(usage->asUInt()) +
                                  " is " + quoted(made));
    }
    return {};
}

// The status of an answer, where it has one: the request must have been answered.
Error gReadStatus(const Json::Value& in, const std::string& path) {
    const Json::Value* status = gMember(in, kStatusKey);
    // A missing status is accepted, so a layout written by hand can do without one.
    if (status == nullptr)
        return {};
    const std::string field = gField(path, kStatusKey);
    if (!status->isObject())
        return Error::of(ErrorKind::kBadLayout, "not an object", field);
    const Json::Value* name = gMember(*status, kNameKey);
    if (name == nullptr || !name->isString())
        return gRequired(kNameKey, field);
    // Comes before the check of the keys: a failed status also has "meaning", and the reader would
    // otherwise complain about that key instead of saying that the request failed. Text that does
    // not look like a status name is shown as "?".
    if (name->asString() != kAnswered)
        return Error::of(ErrorKind::kBadLayout,
                         (gLooksLikeAName(name->asString()) ? name->asString() : "?") +
                             ": the request failed, there is no layout",
                         gField(field, kNameKey));
    if (Error error = gOnlyKnownKeys(*status, kStatusKeys, field); !error.ok())
        return error;
    std::optional<int32_t> number;
    if (Error error = gReadInt(*status, kNumberKey, field, &number); !error.ok())
        return error;
    // The number may be left out, but when given it has to agree with the name, which is NO_ERROR
    // by now.
    if (number && *number != android::NO_ERROR)
        return gDisagrees(gField(field, kNumberKey), std::to_string(*number),
                          gField(field, kNameKey) + " is " + statusText(android::NO_ERROR));
    return {};
}

// The description of an answered request's layout: its format, size and planes, each number
// that is given.
Error gReadDescription(const Json::Value& in, const std::string& path, IGrallocHelper& helper,
                       LayoutDescription* pDescription) {
    // Collects the numbers without judging them together, which is left to describeLayout. A field
    // that is left out stays empty in the description, so that it can be told from one given as 0.
    LayoutDescription& description = *pDescription;
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    // Each step below runs only while the ones before it went well, so the first problem in this
    // order is the one reported and its error is not overwritten.
    Error error = gReadFormat(in, path, helper, &description.format);
    if (error.ok())
        error = gReadInt(in, kWidthKey, path, &width);
    if (error.ok() && !width)
        error = gRequired(kWidthKey, path);
    if (error.ok())
        error = gReadInt(in, kHeightKey, path, &height);
    if (error.ok() && !height)
        error = gRequired(kHeightKey, path);
    if (error.ok())
        error = gReadBytes(in, kBufferSizeKey, path, &description.bufferSizeInBytes);
    if (!error.ok())
        return error;
    // Both hold a value here, since a missing width or height has become an error above.
    description.width = *width;
    description.height = *height;
    const Json::Value* planes = gMember(in, kPlanesKey);
    // Without planes the description stays empty, which describeLayout takes as a wish for tight
    // ones.
    if (planes == nullptr)
        return {};
    if (!planes->isArray())
        return Error::of(ErrorKind::kBadLayout, "not an array", gField(path, kPlanesKey));
    // Refused here because describeLayout could not tell an empty array from one that was left
    // out, and would quietly lay out tight planes.
    if (planes->empty())
        return Error::of(ErrorKind::kBadLayout, "no planes; leave it out for tight ones",
                         gField(path, kPlanesKey));
    for (Json::ArrayIndex i = 0; i < planes->size(); ++i) {
        const Json::Value& plane = (*planes)[i];
        const std::string field = path + "." + kPlanesKey + "[" + std::to_string(i) + "]";
        if (!plane.isObject())
            return Error::of(ErrorKind::kBadLayout, "not an object", field);
        PlaneDescription given;
        // The keys are checked against all a plane may have, but only offset, size and stride are
        // taken. The others can be compared once the layout exists, in gCheckPlaneReading.
        error = gOnlyKnownKeys(plane, kPlaneKeys, field);
        if (error.ok())
            error = gReadBytes(plane, kOffsetKey, field, &given.offsetInBytes);
        if (error.ok())
            error = gReadBytes(plane, kSizeKey, field, &given.sizeInBytes);
        if (error.ok())
            error = gReadBytes(plane, kRowStrideKey, field, &given.rowStrideInBytes);
        if (!error.ok())
            return error;
        description.planes.push_back(given);
    }
    return {};
}

// What the document says of a plane besides its offset, size and stride: the tool's reading of
// them, which must be what the layout makes of them.
Error gCheckPlaneReading(const Json::Value& in, const std::string& path, const Layout& layout,
                         size_t index) {
    // Needs a finished layout, as it compares the document with the derived fields of the plane at
    // the same index. Each field is optional, and only a given one is compared.
    const Plane& plane = layout.planes[index];
    std::optional<uint64_t> rows;
    std::optional<bool> divide;
    std::optional<std::string> components;
    std::optional<uint64_t> pictureRows;
    std::optional<uint64_t> pictureBytes;
    Error error = gReadBytes(in, kRowsKey, path, &rows);
    if (error.ok())
        error = gReadBool(in, kRowsDivideKey, path, &divide);
    if (error.ok())
        error = gReadText(in, kComponentsKey, path, &components);
    if (error.ok())
        error = gReadBytes(in, kPictureRowsKey, path, &pictureRows);
    if (error.ok())
        error = gReadBytes(in, kPictureBytesPerRowKey, path, &pictureBytes);
    if (!error.ok())
        return error;
    // Names the two numbers the row count follows from, so that the message shows what the
    // document would have to change.
    const std::string sizes = gField(path, kSizeKey) + " " + std::to_string(plane.sizeInBytes) +
                              " at " + kRowStrideKey + " " + std::to_string(plane.rowStrideInBytes);
    const bool divides = plane.rowStrideInBytes != 0 && plane.remainderInBytes() == 0;
    // Size and stride are held to be right and the row count wrong, as the layout was built from
    // the former.
    if (rows && *rows != plane.rows())
        return gDisagrees(gField(path, kRowsKey), std::to_string(*rows),
                          sizes + " is " + std::to_string(plane.rows()) + " rows");
    if (divide && *divide != divides)
        return gDisagrees(gField(path, kRowsDivideKey), *divide ? "true" : "false",
                          sizes + (divides ? " is" : " is not") + " a whole number of rows");
    const std::string holder = "plane " + std::to_string(index) + " of " + formatText(layout) +
                               " " + std::to_string(layout.width) + "x" +
                               std::to_string(layout.height);
    // The three fields that exist only with plane facts, turned into text so that one loop can
    // compare them all. text is what the document says, made what the layout gives.
    const struct {
        bool given;
        const char* key;
        std::string text;
        std::string made;
    } readings[] = {
        {components.has_value(), kComponentsKey, components ? quoted(*components) : "",
         plane.facts != nullptr ? quoted(componentsText(*plane.facts)) : ""},
        {pictureRows.has_value(), kPictureRowsKey, pictureRows ? std::to_string(*pictureRows) : "",
         std::to_string(plane.pictureRows)},
        {pictureBytes.has_value(), kPictureBytesPerRowKey,
         pictureBytes ? std::to_string(*pictureBytes) : "",
         std::to_string(plane.pictureBytesPerRow)},
    };
    for (const auto& reading : readings) {
        if (!reading.given)
            continue;
        // Has to come before the comparison: without facts, made does not come from a known
        // picture, and agreeing with it would mean nothing.
        if (plane.facts == nullptr)
            return gDisagrees(gField(path, reading.key), reading.text,
                              "the tool has no facts of " + holder);
        if (reading.text != reading.made)
            return gDisagrees(gField(path, reading.key), reading.text,
                              holder + " has " + reading.made);
    }
    return {};
}

// The tool's reading of the layout as a whole, where the document gives it.
Error gCheckReading(const Json::Value& in, const std::string& path, const Layout& layout) {
    // Runs after describeLayout has built the layout. It changes nothing and serves to catch a
    // document whose numbers were edited while the remarks about them were not.
    const Json::Value* facts = nullptr;
    if (Error error = gObject(in, kPlaneFactsKey, path, kPlaneFactsKeys, &facts); !error.ok())
        return error;
    if (facts != nullptr) {
        const std::string field = gField(path, kPlaneFactsKey);
        std::optional<bool> known;
        std::optional<std::string> note;
        Error error = gReadBool(*facts, kKnownKey, field, &known);
        if (error.ok())
            error = gReadText(*facts, kNoteKey, field, &note);
        if (!error.ok())
            return error;
        // The message counts the planes because the facts depend on that as well as on the format:
        // applyFacts attaches none when the count differs from the table's.
        if (known && *known != layout.hasPicture())
            return gDisagrees(gField(field, kKnownKey), *known ? "true" : "false",
                              "the tool has " + std::string(layout.hasPicture() ? "" : "no ") +
                                  "plane facts of " + formatText(layout) + " in " +
                                  std::to_string(layout.planes.size()) + " planes");
        // Compared word for word, so a change to a note in the format table makes documents with
        // the old note fail here.
        if (note && *note != planeNote(layout))
            return gDisagrees(
                gField(field, kNoteKey), quoted(*note),
                "the note of " + formatText(layout) + " is " + quoted(planeNote(layout)));
    }
    const Json::Value* planes = gMember(in, kPlanesKey);
    // The types need no test again: gReadDescription has found an array of objects and added one
    // plane for each, so index i names the same plane in both.
    for (Json::ArrayIndex i = 0; planes != nullptr && i < planes->size(); ++i) {
        const std::string field = path + "." + kPlanesKey + "[" + std::to_string(i) + "]";
        if (Error error = gCheckPlaneReading((*planes)[i], field, layout, i); !error.ok())
            return error;
    }
    return {};
}

// How deep arrays and objects nest in text, strings skipped; stops counting past kMaxJsonDepth.
int gJsonDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    // Looks at brackets and quotes alone and does not judge whether the text is JSON. "[[1], {}]"
    // gives 2, and a bracket inside a string counts for nothing.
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
    // Each line break becomes one blank, unless the line is empty so far or ends in a blank
    // already; this drops leading breaks and merges repeated ones.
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
    // With no quote or a single one there is no quoted part to cut out, and the message is
    // returned as it stands.
    if (open == std::string::npos || close == open)
        return line;
    // Keeps what is outside the quotes and swaps them for those of quoted. In "key: 'a'" open is 5
    // and close is 7, so the part taken is the one character from 6.
    return line.substr(0, open) + quoted(line.substr(open + 1, close - open - 1)) +
           line.substr(close + 1);
}

}  // namespace

std::string jsonDocument(const Json::Value& root) {
    // The order of the keys needs no setting, as jsoncpp keeps the members of an object sorted by
    // name.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    // Six digits, not the seventeen that print a score of 0.874 as 0.87399999999999999.
    builder["precision"] = 6;
    return Json::writeString(builder, root) + "\n";
}

// ---- the document ----

std::string answersJson(std::span<const Answer> answers) {
    Json::Value root(Json::objectValue);
    // Created as an array even when there are no answers, so the member is there in every
    // document. The answers keep the order they are given in.
    Json::Value& requests = root[kRequestsKey] = Json::Value(Json::arrayValue);
    for (const Answer& answer : answers)
        requests.append(gWriteAnswer(answer));
    return jsonDocument(root);
}

// The guesses have to come best first, since the first becomes the document's one answer and the
// ranks follow the order. Without guesses "requests" is empty, and layoutFromJson refuses the
// document because it expects exactly one answer.
std::string guessesJson(std::span<const LayoutGuess> guesses) {
    Json::Value root(Json::objectValue);
    Json::Value& requests = root[kRequestsKey] = Json::Value(Json::arrayValue);
    Json::Value& all = root[kGuessesKey] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < guesses.size(); ++i) {
        const LayoutGuess& guess = guesses[i];
        // Built once and used twice for the first guess: as the answer itself and inside its entry
        // under "guesses". No request is set, so none is written.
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

// Refuses what it cannot read in stages: nesting, syntax, the frame around the one answer, the
// answer's fields, the layout they describe, and last the remarks about that layout. Each stage
// relies on the ones before it, and *pLayout is written after all of them have passed.
Error layoutFromJson(std::string_view text, IGrallocHelper& helper, Layout* pLayout) {
    if (gJsonDepth(text) > kMaxJsonDepth)
        return Error::of(ErrorKind::kBadLayout,
                         "not the tool's answer: arrays and objects nested more than " +
                             std::to_string(kMaxJsonDepth) + " deep");
    Json::CharReaderBuilder builder;
    builder["strictRoot"] = true;
    builder["failIfExtra"] = true;
    // A key given twice would otherwise leave one of its two values unread.
    builder["rejectDupKeys"] = true;
    builder["allowSpecialFloats"] = false;
    // Set a little above the tool's own limit, at 40 against 32, so that the check above answers
    // first and the parser's limit is not reached.
    builder["stackLimit"] = kMaxJsonDepth + 8;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return Error::of(ErrorKind::kBadLayout, "not JSON: " + gParserMessage(errors));
    // A root that is an array skips this check and is then refused as missing "requests", because
    // gMember finds nothing in it.
    if (root.isObject()) {
        if (Error error = gOnlyKnownKeys(root, kDocumentKeys, ""); !error.ok())
            return error;
    }
    const Json::Value* requests = gMember(root, kRequestsKey);
    if (requests == nullptr)
        return Error::of(ErrorKind::kBadLayout, "missing", kRequestsKey);
    if (!requests->isArray())
        return Error::of(ErrorKind::kBadLayout, "not an array", kRequestsKey);
    // A document of several answers is valid output of answersJson, but it does not say which
    // layout is meant.
    if (requests->size() != 1)
        return Error::of(
            ErrorKind::kBadLayout,
            std::to_string(requests->size()) + " answers; a layout is the answer to one request",
            kRequestsKey);
    const std::string path = std::string(kRequestsKey) + "[0]";
    const Json::Value& answer = (*requests)[0];
    if (!answer.isObject())
        return Error::of(ErrorKind::kBadLayout, "not an object", path);
    LayoutDescription description;
    // The status goes first, so that a failed request is reported as such before its other fields
    // are looked at.
    Error error = gReadStatus(answer, path);
    if (error.ok())
        error = gOnlyKnownKeys(answer, kAnswerKeys, path);
    if (error.ok())
        error = gReadAsked(answer, path, helper);
    if (error.ok())
        error = gReadDescription(answer, path, helper, &description);
    if (!error.ok())
        return error;
    Layout layout;
    if (error = describeLayout(description, helper, &layout); !error.ok()) {
        // describeLayout knows nothing of the document and names fields relative to the layout.
        // This turns "planes[1].sizeInBytes" into "requests[0].planes[1].sizeInBytes".
        error.field = path + "." + error.field;
        return error;
    }
    // The errors from here carry the full path already and need no prefix.
    if (error = gCheckReading(answer, path, layout); !error.ok())
        return error;
    *pLayout = std::move(layout);
    return {};
}

Error readLayoutFile(const std::string& path, IGrallocHelper& helper, Layout* pLayout) {
    FILE* file = nullptr;
    bool isStream = false;
    if (Error error = openInput(path, &file, &isStream); !error.ok())
        return error;
    // One byte more than allowed, so that a file that is too large shows: it fills 1048577 bytes,
    // while one of exactly the limit stops at 1048576. This bounds a pipe too, whose size is not
    // known beforehand.
    std::string text(kMaxLayoutFileBytes + 1, '\0');
    const size_t got = fread(text.data(), 1, text.size(), file);
    // Taken before fclose, which may change errno. EIO stands in when the stream reports an error
    // but errno is 0, so that failed is not 0 after a failure.
    const int failed = ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    // Standard input was not opened for this call and is left open for the rest of the program.
    if (file != stdin)
        fclose(file);
    text.resize(got);
    // A read error is reported ahead of the size and the parsing, as the text may then be cut
    // short anywhere.
    if (failed != 0)
        return {.kind = ErrorKind::kCannotRead, .message = strerror(failed)};
    if (got > kMaxLayoutFileBytes)
        return {.kind = ErrorKind::kCannotRead,
                .message = "larger than the tool's answer to one request can be"};
    return layoutFromJson(text, helper, pLayout);
}

}  // namespace mmutils::dump
