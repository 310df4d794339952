/*
 * Passes the answers to the dump library's writer, text unchanged.
 */
#include "JsonReport.h"

namespace mmutils::layout {

std::string renderJson(const std::vector<dump::Answer>& answers) {
    return dump::answersJson(answers);
}

}  // namespace mmutils::layout
