// Drives layout determination with arbitrary buffers: the simulated allocator makes a buffer with
// the input's attributes and YCbCr plane offsets, its test controls fail (or rewrite) attribute
// queries, the lock and the descriptor read as the input says, and the public query by handle
// answers. Every answer is checked against what the allocator was made to report.
//
// Input, read front to back (missing bytes read as 0): a format selector byte (then an int32
// format when it selects none of the known codes), usage, width and height selectors, stride,
// vstride and allocation size, three plane offsets and two strides, then fault bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>

#include "FuzzSupport.h"
#include "platform/GrallocExtra.h"

namespace {

using mmutils::GrallocHandleInfo;
using mmutils::GrallocStaticInfo;
using mmutils::IGrallocHelper;

class Input {
  public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    template <typename T>
    T take() {
        T value{};
        const size_t n = mSize - mOffset < sizeof(T) ? mSize - mOffset : sizeof(T);
        memcpy(&value, mData + mOffset, n);
        mOffset += n;
        return value;
    }

  private:
    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
};

// Every code the layout rules know, with its plane count (0: rejected), and a few neighbours.
struct FormatRow {
    int32_t format;
    size_t planeCount;
    bool probed;  // plane starts come from the YCbCr lock
};

constexpr FormatRow kFormats[] = {
    {.format = 0x1, .planeCount = 1, .probed = false},
    {.format = 0x5, .planeCount = 1, .probed = false},
    {.format = 0x3, .planeCount = 1, .probed = false},
    {.format = 0x14, .planeCount = 1, .probed = false},
    {.format = 0x20, .planeCount = 1, .probed = false},
    {.format = 0x21, .planeCount = 1, .probed = false},
    {.format = 0x20203859, .planeCount = 1, .probed = false},
    {.format = 0x24, .planeCount = 1, .probed = false},
    {.format = 0x22, .planeCount = 1, .probed = false},
    {.format = 0x111, .planeCount = 1, .probed = false},
    {.format = 0x11, .planeCount = 2, .probed = true},
    {.format = 0x32315659, .planeCount = 3, .probed = true},
    {.format = 0x23, .planeCount = 0, .probed = false},
    {.format = 0x2, .planeCount = 0, .probed = false},
    {.format = 0x4, .planeCount = 0, .probed = false},
    {.format = 0x10, .planeCount = 0, .probed = false},
    {.format = 0x20363159, .planeCount = 0, .probed = false},
    {.format = 0, .planeCount = 0, .probed = false},
    {.format = -1, .planeCount = 0, .probed = false},
    {.format = 0x25, .planeCount = 0, .probed = false},
};
constexpr size_t kFormatCount = std::size(kFormats);

const FormatRow* gFindFormat(int32_t format) {
    for (const FormatRow& row : kFormats) {
        if (row.format == format)
            return &row;
    }
    return nullptr;
}

// Width and height only reach the record and the lock rectangle: a few small and extreme values
// keep the number of distinct cache keys (and so the cache) small over a long run.
constexpr uint64_t kDimensions[] = {0,          1,           2,    3,    0x7FFFFFFF, 0x80000000,
                                    0xFFFFFFFF, 0x100000005, 1920, 1080, ~0ull,      4096};

uint64_t gDimension(uint8_t selector) {
    return kDimensions[selector % std::size(kDimensions)];
}

// Offsets stay where adding them to a mapping's address cannot wrap.
int64_t gOffset(int64_t raw) {
    return raw % (int64_t{1} << 40);
}

// In the order the fault bytes name them.
constexpr uint32_t kLayoutAttributes[] = {
    mmutils::kGrallocExtraFormat,   mmutils::kGrallocExtraUsage,
    mmutils::kGrallocExtraWidth,    mmutils::kGrallocExtraHeight,
    mmutils::kGrallocExtraStride,   mmutils::kGrallocExtraVerticalStride,
    mmutils::kGrallocExtraAllocSize};

// What the seven queries report once the faults that rewrite a value have been applied.
struct Reported {
    simgralloc::BufferAttributes attributes;
    bool failed = false;
};

// A rewritten attribute, stored as its storage type would hold it.
void gApplyWrittenValue(uint32_t attribute, int64_t value, simgralloc::BufferAttributes* pOut) {
    switch (attribute) {
        case mmutils::kGrallocExtraFormat:
            pOut->format = static_cast<int32_t>(value);
            break;
        case mmutils::kGrallocExtraUsage:
            pOut->usage = static_cast<int32_t>(value);
            break;
        case mmutils::kGrallocExtraWidth:
            pOut->width = static_cast<uint64_t>(value);
            break;
        case mmutils::kGrallocExtraHeight:
            pOut->height = static_cast<uint64_t>(value);
            break;
        case mmutils::kGrallocExtraStride:
            pOut->stride = static_cast<uint64_t>(value);
            break;
        case mmutils::kGrallocExtraVerticalStride:
            pOut->vstride = static_cast<uint64_t>(value);
            break;
        case mmutils::kGrallocExtraAllocSize:
            pOut->allocSizeInBytes = static_cast<uint64_t>(value);
            break;
    }
}

// The simulated lock refuses a rectangle that is empty or reaches beyond the buffer it made; the
// probe asks for (0, 0, width, height) as the queries reported them.
bool gLockable(const simgralloc::BufferAttributes& seen, const simgralloc::BufferAttributes& made) {
    const int32_t right = static_cast<int32_t>(seen.width);
    const int32_t bottom = static_cast<int32_t>(seen.height);
    return right > 0 && bottom > 0 && static_cast<uint64_t>(right) <= made.width &&
           static_cast<uint64_t>(bottom) <= made.height;
}

bool gOffsetsInOrder(const FormatRow& row, const simgralloc::YCbCrLayout& ycbcr, uint64_t size) {
    const int64_t cr = ycbcr.crOffset - ycbcr.yOffset;
    const int64_t cb = ycbcr.cbOffset - ycbcr.yOffset;
    if (cr < 0 || static_cast<uint64_t>(cr) > size)
        return false;
    return row.planeCount == 2 || (cb >= cr && static_cast<uint64_t>(cb) <= size);
}

void gCheckPlanes(const FormatRow& row, const GrallocStaticInfo& info, uint64_t sizeInBytes) {
    FUZZ_CHECK(info.planes.size() == row.planeCount);
    uint64_t total = 0;
    for (size_t i = 0; i < info.planes.size(); ++i) {
        FUZZ_CHECK(info.planes[i].sizeInBytes <= sizeInBytes);
        total += info.planes[i].sizeInBytes;
    }
    FUZZ_CHECK(total == sizeInBytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFuzzQuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    simgralloc::reset();
    simgralloc::setCallRecording(false);

    simgralloc::BufferAttributes attributes;
    const uint8_t formatSelector = in.take<uint8_t>();
    attributes.format =
        formatSelector < kFormatCount ? kFormats[formatSelector].format : in.take<int32_t>();
    attributes.usage = in.take<int32_t>();
    attributes.width = gDimension(in.take<uint8_t>());
    attributes.height = gDimension(in.take<uint8_t>());
    attributes.stride = in.take<uint64_t>();
    attributes.vstride = in.take<uint64_t>();
    attributes.allocSizeInBytes = in.take<uint64_t>();
    attributes.ycbcr.yOffset = gOffset(in.take<int64_t>());
    attributes.ycbcr.crOffset = gOffset(in.take<int64_t>());
    attributes.ycbcr.cbOffset = gOffset(in.take<int64_t>());
    attributes.ycbcr.ystride = in.take<uint64_t>();
    attributes.ycbcr.cstride = in.take<uint64_t>();

    // Faults: a mask of failing layout attributes, with status and written value each.
    Reported reported{.attributes = attributes};
    const uint8_t failMask = in.take<uint8_t>();
    for (size_t i = 0; i < std::size(kLayoutAttributes); ++i) {
        if ((failMask & (1u << i)) == 0)
            continue;
        const int status = in.take<int8_t>();
        if (in.take<uint8_t>() % 2 == 0) {
            simgralloc::failQuery(kLayoutAttributes[i], status);
            // A "failure" with status 0 writes nothing: the storage keeps its zero.
            gApplyWrittenValue(kLayoutAttributes[i], 0, &reported.attributes);
        } else {
            const int64_t value = in.take<int64_t>();
            simgralloc::failQueryWritingValue(kLayoutAttributes[i], status, value);
            gApplyWrittenValue(kLayoutAttributes[i], value, &reported.attributes);
        }
        reported.failed |= status != 0;
    }
    const int lockStatus = in.take<int8_t>();
    if (lockStatus != 0)
        simgralloc::failLock(lockStatus);
    const uint8_t descriptor = in.take<uint8_t>();
    const bool askDescriptor = descriptor & 1;
    const bool descriptorFails = descriptor & 2;
    if (descriptorFails)
        simgralloc::failQueryWritingValue(mmutils::kGrallocExtraIonFd, (descriptor & 4) ? 0 : -5,
                                          -1);

    buffer_handle_t handle = simgralloc::createBuffer(attributes);
    if (handle == nullptr)
        return 0;

    IGrallocHelper& helper = *IGrallocHelper::singleton();
    GrallocStaticInfo info;
    info.format = 0x7777;
    info.planes.resize(5);
    GrallocHandleInfo handleInfo;
    const android::status_t status =
        helper.query(handle, &info, askDescriptor ? &handleInfo : nullptr);

    // What the format rules make of what the queries reported.
    const simgralloc::BufferAttributes& seen = reported.attributes;
    const FormatRow* row = gFindFormat(seen.format);
    const bool supported = row != nullptr && row->planeCount > 0;
    android::status_t expected = android::NO_ERROR;
    bool filled = false;
    if (reported.failed) {
        expected = android::UNKNOWN_ERROR;
    } else if (!supported) {
        expected = seen.format == 0x23 ? android::UNKNOWN_ERROR : android::NAME_NOT_FOUND;
    } else if (row->probed && (lockStatus != 0 || !gLockable(seen, attributes) ||
                               !gOffsetsInOrder(*row, attributes.ycbcr, seen.allocSizeInBytes))) {
        expected = android::UNKNOWN_ERROR;
    } else {
        // Only the descriptor read fails after the layout has been handed out.
        filled = true;
        expected = askDescriptor && descriptorFails ? android::UNKNOWN_ERROR : android::NO_ERROR;
    }
    FUZZ_CHECK(status == expected);

    if (filled) {
        FUZZ_CHECK(info.format == seen.format);
        FUZZ_CHECK(info.width == static_cast<int32_t>(seen.width));
        FUZZ_CHECK(info.height == static_cast<int32_t>(seen.height));
        gCheckPlanes(*row, info, seen.allocSizeInBytes);
    } else {
        FUZZ_CHECK(info.format == 0x7777 && info.planes.size() == 5);
    }
    if (askDescriptor) {
        const bool appended = status == android::NO_ERROR;
        FUZZ_CHECK(handleInfo.ionFds.size() == (appended ? 1u : 0u));
        FUZZ_CHECK(!appended || handleInfo.ionFds[0] == simgralloc::ionFdOf(handle));
    }
    FUZZ_CHECK(simgralloc::lockedBuffers() == 0);
    simgralloc::destroyBuffer(handle);
    return 0;
}
