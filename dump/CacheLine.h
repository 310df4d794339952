/*
 * Memory for frames that starts on a cache line: the kernel's copy of a read() into memory at
 * malloc's 16-byte alignment was measured slower than into memory on a 64-byte boundary
 * (docs/benchmarks.md, "Unpacking dumps"), and the reading thread bounds the unpack goals.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace mmutils::dump {

constexpr size_t kCacheLineBytes = 64;

// sizeInBytes bytes of *pMemory from a cache line's boundary: the same bytes again while the size
// is the same.
inline uint8_t* cacheLineBytes(std::vector<uint8_t>* pMemory, size_t sizeInBytes) {
    pMemory->resize(sizeInBytes + kCacheLineBytes - 1);
    const uintptr_t address = reinterpret_cast<uintptr_t>(pMemory->data());
    return pMemory->data() + ((kCacheLineBytes - address % kCacheLineBytes) % kCacheLineBytes);
}

}  // namespace mmutils::dump
