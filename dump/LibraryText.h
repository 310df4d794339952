// The library's names and texts, which it gives as String8, as the dump library's strings.
#pragma once

#include <string>

#include <utils/String8.h>

namespace mmutils::dump {

inline std::string toStdString(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

}  // namespace mmutils::dump
