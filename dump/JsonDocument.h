/*
 * The JSON documents the dump library writes (layout documents, guesses, comparisons), written
 * alike.
 */
#pragma once

#include <string>

#include <json/json.h>

namespace mmutils::dump {

// Keys in alphabetical order, indented by two blanks, numbers to six significant digits, ending
// in a newline.
std::string jsonDocument(const Json::Value& root);

}  // namespace mmutils::dump
