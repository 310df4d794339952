/*
 * Turns the answers into one JSON document, in the order given. renderJson adds one object per
 * answer; gJsonAnswer writes the request and the status, and for a success also the format, size
 * and planes. The plane figures are copied from the answer, not worked out here.
 */
#include "JsonReport.h"

#include <json/json.h>

namespace mmutils::layout {
namespace {

Json::Value gJsonPlanes(const Answer& answer) {
    Json::Value planes(Json::arrayValue);
    for (const AnswerPlane& plane : answer.planes) {
        Json::Value& out = planes.append(Json::Value(Json::objectValue));
        out["offsetInBytes"] = Json::UInt64{plane.offsetInBytes};
        out["sizeInBytes"] = Json::UInt64{plane.sizeInBytes};
        out["rowStrideInBytes"] = Json::UInt64{plane.rowStrideInBytes};
        out["rows"] = Json::UInt64{plane.rows};
        // A stride of 0 gives false whatever the remainder, since such a plane has no rows to
        // divide into.
        out["rowsDivide"] = plane.rowStrideInBytes != 0 && plane.remainderInBytes == 0;
        // The picture keys are left out, not written as null or 0, so a script must test for them.
        if (plane.facts == nullptr)
            continue;
        out["components"] = plane.facts->components;
        out["pictureRows"] = Json::UInt64{plane.pictureRows};
        out["pictureBytesPerRow"] = Json::UInt64{plane.pictureBytesPerRow};
    }
    return planes;
}

Json::Value gJsonAnswer(const Answer& answer) {
    const GrallocAllocRequest& request = answer.request;
    Json::Value out(Json::objectValue);
    Json::Value& asked = out["request"];
    asked["format"] = request.format;
    asked["formatName"] = answer.requestFormatName;
    // A bit set: bit 31 is a bit like the others, not a sign.
    asked["usage"] = Json::UInt{static_cast<uint32_t>(request.usage)};
    asked["usageName"] = answer.requestUsageName;
    asked["width"] = request.width;
    asked["height"] = request.height;
    out["status"]["name"] = statusName(answer.status);
    out["status"]["number"] = answer.status;
    // A failure ends with its meaning; the format, size and plane keys are absent.
    if (answer.status != android::NO_ERROR) {
        out["status"]["meaning"] = statusMeaning(answer.status);
        return out;
    }
    out["format"] = answer.format;
    out["formatName"] = answer.formatName;
    out["width"] = answer.width;
    out["height"] = answer.height;
    out["planes"] = gJsonPlanes(answer);
    out["planeFacts"]["known"] = answer.planeFactsKnown;
    out["planeFacts"]["note"] = answer.planeNote;
    return out;
}

}  // namespace

std::string renderJson(const std::vector<Answer>& answers) {
    Json::Value root(Json::objectValue);
    // Made an array before the loop, so that an empty list renders as [] and not null.
    Json::Value& requests = root["requests"] = Json::Value(Json::arrayValue);
    for (const Answer& answer : answers)
        requests.append(gJsonAnswer(answer));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, root) + "\n";
}

}  // namespace mmutils::layout
