/*
 * Host stand-in of the system property read: properties come from the file named by the
 * environment variable MMUTILS_PROPERTY_FILE, one "key=value" a line, read afresh on every call.
 */
#include <cutils/properties.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t kMaxValueLength = PROPERTY_VALUE_MAX - 1;

// Copies at most kMaxValueLength characters of source and terminates; the length copied.
size_t gCopyValue(const char* pSource, size_t length, char* pValue) {
    const size_t copied = length < kMaxValueLength ? length : kMaxValueLength;
    memcpy(pValue, pSource, copied);
    pValue[copied] = '\0';
    return copied;
}

// The value of key's last definition in the file, into pValue; its length, 0 when undefined.
// The value is the rest of the line after the first '=', kept verbatim.
size_t gReadProperty(const char* key, char* pValue) {
    const char* pPath = getenv("MMUTILS_PROPERTY_FILE");
    FILE* pFile = pPath == nullptr ? nullptr : fopen(pPath, "re");
    pValue[0] = '\0';
    if (pFile == nullptr) {
        return 0;
    }
    const size_t keyLength = strlen(key);
    size_t valueLength = 0;
    char* pLine = nullptr;
    size_t capacity = 0;
    ssize_t lineLength = 0;
    while ((lineLength = getline(&pLine, &capacity, pFile)) >= 0) {
        size_t length = static_cast<size_t>(lineLength);
        if (length > 0 && pLine[length - 1] == '\n') {
            --length;
        }
        const bool defines = length > keyLength && pLine[0] != '#' &&
                             strncmp(pLine, key, keyLength) == 0 && pLine[keyLength] == '=';
        if (defines) {
            valueLength = gCopyValue(pLine + keyLength + 1, length - keyLength - 1, pValue);
        }
    }
    free(pLine);
    fclose(pFile);
    return valueLength;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
    if (value == nullptr) {
        return -1;
    }
    const size_t length = key == nullptr || key[0] == '\0' ? 0 : gReadProperty(key, value);
    if (length > 0) {
        return static_cast<int>(length);
    }
    value[0] = '\0';
    return default_value == nullptr
               ? 0
               : static_cast<int>(gCopyValue(default_value, strlen(default_value), value));
}
