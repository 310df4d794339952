/*
 * The names --format and --usage accept, each with the code or bits it stands for: the format
 * names the library gives the codes of the tool's format table, their aliases, and the names the
 * library gives the values of its usage fields.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include <mmutils/IGrallocHelper.h>

namespace mmutils::layout {

struct NamedValue {
    std::string name;
    int32_t value;
    uint32_t fieldMask = 0;  // usage names: the bits of the field whose value this is
};

struct NameTables {
    std::vector<NamedValue> formats;        // ascending code
    std::vector<NamedValue> formatAliases;  // other names of named codes, in the order of codes
    std::vector<NamedValue> usages;         // in the order the library prints them
};

// Formats: each code of the format table with the name formatName gives it (a code it gives none
// is left out), and the table's aliases. Usages: the one name usageName gives a single field value
// (a nibble shifted into place), the smallest such value winning; its field is every bit whose
// change takes the name away. Only naming operations are called.
NameTables buildNameTables(IGrallocHelper& helper);

// The entry of that name, case not mattering, or null.
const NamedValue* findName(const std::vector<NamedValue>& table, std::string_view name);

// The names of a table, in its order.
std::vector<std::string> namesOf(const std::vector<NamedValue>& table);
// Each alias as "ALIAS=NAME".
std::vector<std::string> aliasesOf(const NameTables& names);
// Texts joined with blanks.
std::string joined(const std::vector<std::string>& texts);

}  // namespace mmutils::layout
