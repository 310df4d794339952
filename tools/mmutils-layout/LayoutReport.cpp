#include "LayoutReport.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>

namespace mmutils::layout {

namespace {

struct StatusRow {
    android::status_t status;
    const char* name;
};

constexpr StatusRow kStatusNames[] = {
    {.status = android::NO_ERROR, .name = "NO_ERROR"},
    {.status = android::BAD_VALUE, .name = "BAD_VALUE"},
    {.status = android::NO_MEMORY, .name = "NO_MEMORY"},
    {.status = android::NAME_NOT_FOUND, .name = "NAME_NOT_FOUND"},
    {.status = android::UNKNOWN_ERROR, .name = "UNKNOWN_ERROR"},
};

constexpr char kPlaneColumns[][20] = {"plane", "offsetInBytes", "sizeInBytes", "rowStrideInBytes"};

std::string gHex(int32_t code) {
    char text[16];
    snprintf(text, sizeof(text), "0x%" PRIx32, static_cast<uint32_t>(code));
    return text;
}

// "RGBA_8888 (0x1)", or the bare hex code when the code has no name.
std::string gNamedCode(const std::string& name, int32_t code) {
    return name.empty() ? gHex(code) : name + " (" + gHex(code) + ")";
}

std::string gSize(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string gStatusText(android::status_t status) {
    return statusName(status) + " (" + std::to_string(status) + ")";
}

// Right-aligned under its column heading, two blanks between columns.
void gAppendPlaneRow(std::string* pOut, const std::string (&cells)[std::size(kPlaneColumns)]) {
    *pOut += "   ";
    for (size_t i = 0; i < std::size(kPlaneColumns); ++i) {
        const size_t width = std::max(strlen(kPlaneColumns[i]), cells[i].size());
        *pOut += "  " + std::string(width - cells[i].size(), ' ') + cells[i];
    }
    *pOut += '\n';
}

void gAppendPlaneTable(std::string* pOut, const GrallocStaticInfo& info) {
    std::string headings[std::size(kPlaneColumns)];
    std::copy(std::begin(kPlaneColumns), std::end(kPlaneColumns), headings);
    gAppendPlaneRow(pOut, headings);
    size_t offsetInBytes = 0;
    for (size_t i = 0; i < info.planes.size(); ++i) {
        const GrallocStaticInfo::Plane& plane = info.planes[i];
        gAppendPlaneRow(
            pOut, {std::to_string(i), std::to_string(offsetInBytes),
                   std::to_string(plane.sizeInBytes), std::to_string(plane.rowStrideInBytes)});
        offsetInBytes += plane.sizeInBytes;
    }
}

std::string gJsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void gAppendJsonAnswer(std::string* pOut, const Answer& answer) {
    const GrallocAllocRequest& request = answer.request;
    std::string& out = *pOut;
    out += "    {\n";
    out += "      \"request\": {\"format\": " + std::to_string(request.format) +
           ", \"formatName\": " + gJsonString(answer.requestFormatName) +
           ", \"usage\": " + std::to_string(static_cast<uint32_t>(request.usage)) +
           ", \"usageName\": " + gJsonString(answer.requestUsageName) +
           ", \"width\": " + std::to_string(request.width) +
           ", \"height\": " + std::to_string(request.height) + "},\n";
    out += "      \"status\": {\"name\": " + gJsonString(statusName(answer.status)) +
           ", \"number\": " + std::to_string(answer.status) + "}";
    if (answer.status == android::NO_ERROR) {
        const GrallocStaticInfo& info = answer.info;
        out += ",\n      \"format\": " + std::to_string(info.format) +
               ",\n      \"formatName\": " + gJsonString(answer.reportedFormatName) +
               ",\n      \"width\": " + std::to_string(info.width) +
               ",\n      \"height\": " + std::to_string(info.height) + ",\n      \"planes\": [";
        size_t offsetInBytes = 0;
        for (size_t i = 0; i < info.planes.size(); ++i) {
            const GrallocStaticInfo::Plane& plane = info.planes[i];
            out += std::string(i == 0 ? "" : ",") +
                   "\n        {\"offsetInBytes\": " + std::to_string(offsetInBytes) +
                   ", \"sizeInBytes\": " + std::to_string(plane.sizeInBytes) +
                   ", \"rowStrideInBytes\": " + std::to_string(plane.rowStrideInBytes) + "}";
            offsetInBytes += plane.sizeInBytes;
        }
        out += info.planes.isEmpty() ? "]" : "\n      ]";
    }
    out += "\n    }";
}

}  // namespace

std::string statusName(android::status_t status) {
    for (const StatusRow& row : kStatusNames) {
        if (row.status == status)
            return row.name;
    }
    return "STATUS";
}

std::string renderTable(const std::vector<Answer>& answers) {
    std::string out;
    size_t failed = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        const Answer& answer = answers[i];
        const GrallocAllocRequest& request = answer.request;
        if (i != 0)
            out += '\n';
        out += "[" + std::to_string(i + 1) + "] request  format " +
               gNamedCode(answer.requestFormatName, request.format) + "  usage " +
               gNamedCode(answer.requestUsageName, request.usage) + "  size " +
               gSize(request.width, request.height) + "\n";
        out += "    answer   " + gStatusText(answer.status);
        if (answer.status != android::NO_ERROR) {
            ++failed;
            out += '\n';
            continue;
        }
        out += "  format " + gNamedCode(answer.reportedFormatName, answer.info.format) + "  size " +
               gSize(answer.info.width, answer.info.height) + "\n";
        gAppendPlaneTable(&out, answer.info);
    }
    out += "\n" + std::to_string(answers.size()) +
           " requests: " + std::to_string(answers.size() - failed) + " answered, " +
           std::to_string(failed) + " failed\n";
    return out;
}

std::string renderJson(const std::vector<Answer>& answers) {
    std::string out = "{\n  \"requests\": [";
    for (size_t i = 0; i < answers.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        gAppendJsonAnswer(&out, answers[i]);
    }
    out += answers.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace mmutils::layout
