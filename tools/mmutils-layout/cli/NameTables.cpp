/*
 * Builds the tables of format and usage names by asking the library, through IGrallocHelper, what
 * it calls each candidate value, and looks names up in them. Usage names are found by probing:
 * single-nibble values are passed to usageName, and further probes with one bit flipped at a time
 * find the field a name belongs to. The remaining functions turn the tables into text for
 * messages.
 */
#include "NameTables.h"

#include <strings.h>

#include <algorithm>

#include <mmutils/dump/Formats.h>
#include <mmutils/dump/Layout.h>

namespace mmutils::layout {
namespace {

// usageName's text starts with "0", then "|NAME" for each named field or bit.
constexpr std::string_view kUsagePrefix = "0|";

std::string gToString(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

// The field of a usage name: every bit whose change takes the name out of usageName's text.
uint32_t gFieldMask(IGrallocHelper& helper, uint32_t bits, const std::string& name) {
    uint32_t fieldMask = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t flipped = bits ^ (1u << bit);
        // The added bar closes the last name too, so the search matches a whole name and not the
        // start of a longer one. Flipping a bit of another field may change the other names but
        // leaves this one in the text, which keeps that bit out of the mask.
        const std::string text = gToString(helper.usageName(static_cast<int32_t>(flipped))) + "|";
        if (text.find("|" + name + "|") == std::string::npos)
            fieldMask |= 1u << bit;
    }
    return fieldMask;
}

}  // namespace

NameTables buildNameTables(IGrallocHelper& helper) {
    NameTables tables;
    for (const dump::FormatFacts& facts : dump::allFormatFacts()) {
        std::string name = dump::formatNameOf(helper, facts.format);
        if (name.empty())
            continue;
        tables.formats.push_back({.name = std::move(name), .value = facts.format});
        for (const char* alias : facts.aliases) {
            if (alias != nullptr)
                tables.formatAliases.push_back({.name = alias, .value = facts.format});
        }
    }

    for (uint32_t shift = 0; shift < 32; shift += 4) {
        for (uint32_t nibble = 1; nibble <= 0xF; ++nibble) {
            const uint32_t bits = nibble << shift;
            const std::string text = gToString(helper.usageName(static_cast<int32_t>(bits)));
            if (!text.starts_with(kUsagePrefix) ||
                text.find('|', kUsagePrefix.size()) != std::string::npos)
                continue;  // no name, or several
            std::string name = text.substr(kUsagePrefix.size());
            if (findName(tables.usages, name) != nullptr)
                continue;
            // Worked out before the entry is built, because the name is moved into it.
            const uint32_t fieldMask = gFieldMask(helper, bits, name);
            tables.usages.push_back({.name = std::move(name),
                                     .value = static_cast<int32_t>(bits),
                                     .fieldMask = fieldMask});
        }
    }
    return tables;
}

const NamedValue* findName(const std::vector<NamedValue>& table, std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(), [&](const NamedValue& entry) {
        // The lengths must agree first: strncasecmp compares name.size() characters only and would
        // otherwise take a prefix for a match. The pointer returned leads into the table, so it
        // holds only while the table is unchanged.
        return entry.name.size() == name.size() &&
               strncasecmp(entry.name.c_str(), name.data(), name.size()) == 0;
    });
    return found != table.end() ? &*found : nullptr;
}

std::vector<std::string> namesOf(const std::vector<NamedValue>& table) {
    std::vector<std::string> names;
    for (const NamedValue& entry : table)
        names.push_back(entry.name);
    return names;
}

std::vector<std::string> aliasesOf(const NameTables& names) {
    std::vector<std::string> aliases;
    for (const NamedValue& alias : names.formatAliases) {
        // The result is used without a test for end(). That holds because buildNameTables adds a
        // code's aliases only after adding its name to formats.
        const auto named =
            std::find_if(names.formats.begin(), names.formats.end(),
                         [&](const NamedValue& entry) { return entry.value == alias.value; });
        aliases.push_back(alias.name + "=" + named->name);
    }
    return aliases;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& entry : texts)
        text += (text.empty() ? "" : " ") + entry;
    return text;
}

}  // namespace mmutils::layout
