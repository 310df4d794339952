/*
 * GrallocHelper: the one implementation of IGrallocHelper.
 *
 * A layout is determined from a buffer handle by reading seven attributes through the gralloc
 * extension library and applying the format's plane rule (with a YCbCr lock for the planar YUV
 * formats). Layouts are cached for the life of the process, keyed by the normalised request.
 */
#define LOG_TAG "mmutils/GrallocHelper"

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>

#include <android/log.h>
#include <cutils/properties.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/Rect.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/SortedVector.h>
#include <utils/String8.h>
#include <utils/StrongPointer.h>
#include <utils/Timers.h>
#include <utils/Vector.h>

#include <mmutils/IGrallocHelper.h>

#include "platform/GrallocExtra.h"

using android::GraphicBuffer;
using android::GraphicBufferMapper;
using android::Mutex;
using android::sp;
using android::status_t;
using android::String8;

// Every message starts with "[routine] "; errors end with " (routine){#line:file}", taken from the
// logging statement itself.
#define MMUTILS_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, "[%s] " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)
#define MMUTILS_LOGD(fmt, ...) MMUTILS_LOG(ANDROID_LOG_DEBUG, fmt __VA_OPT__(, ) __VA_ARGS__)
#define MMUTILS_LOGW(fmt, ...) MMUTILS_LOG(ANDROID_LOG_WARN, fmt __VA_OPT__(, ) __VA_ARGS__)
#define MMUTILS_LOGE_LEAD(lead, fmt, ...)                                                       \
    __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, lead "[%s] " fmt " (%s){#%d:%s}", __func__, \
                        __VA_ARGS__ __VA_OPT__(, ) __func__, __LINE__, __FILE__)
#define MMUTILS_LOGE(fmt, ...) MMUTILS_LOGE_LEAD("", fmt __VA_OPT__(, ) __VA_ARGS__)

namespace mmutils {

// What the library keeps of a determined layout. The first four fields are GrallocStaticInfo's.
struct StaticInfoRecord {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    android::Vector<GrallocStaticInfo::Plane> planes;
    int64_t allocTimeNs = 0;        // the trial allocation; 0 when built from an existing handle
    int32_t usage = 0;              // as the allocator reports it
    uint64_t allocSizeInBytes = 0;  // as the allocator reports it
};

struct StaticInfoCacheEntry {
    GrallocAllocRequest key;
    StaticInfoRecord value;
};

// Keys order by format, then usage, then width, then height, each as a signed 32-bit integer.
static int gCompareKeys(const GrallocAllocRequest& lhs, const GrallocAllocRequest& rhs) {
    if (lhs.format != rhs.format)
        return lhs.format < rhs.format ? -1 : 1;
    if (lhs.usage != rhs.usage)
        return lhs.usage < rhs.usage ? -1 : 1;
    if (lhs.width != rhs.width)
        return lhs.width < rhs.width ? -1 : 1;
    if (lhs.height != rhs.height)
        return lhs.height < rhs.height ? -1 : 1;
    return 0;
}

}  // namespace mmutils

namespace android {
// The cache searches and orders entries by key alone.
template <>
inline int compare_type(const mmutils::StaticInfoCacheEntry& lhs,
                        const mmutils::StaticInfoCacheEntry& rhs) {
    return mmutils::gCompareKeys(lhs.key, rhs.key);
}
}  // namespace android

namespace mmutils {

using StaticInfoCache = android::SortedVector<StaticInfoCacheEntry>;

constexpr char kLogLevelProperty[] = "debug.mmutils.gralloc.loglevel";
constexpr uint32_t kTrialUsageBit = 0x80000000u;
constexpr char kTrialRequestorName[] = "<Unknown>";
constexpr uint32_t kYCbCrProbeUsage = 0x3;  // software read, often

// ---- names -------------------------------------------------------------------------------------

// A camera format of the allocator's own, outside the platform's list of codes.
constexpr int32_t kFormatCameraOpaque = 0x111;

// One case per named code. Each text is built once, on the first request of its code, under the
// runtime's guard of a function-local static; every later request copies it.
static String8 gFormatName(int format) {
#define MMUTILS_FORMAT_NAME(code, name)  \
    case code: {                         \
        static const String8 text(name); \
        return text;                     \
    }
    switch (format) {
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_RGBA_8888, "RGBA_8888")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_RGBX_8888, "RGBX_8888")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_RGB_888, "RGB_888")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_RGB_565, "RGB_565")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_BGRA_8888, "BGRA_8888")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_YCBCR_422_SP, "YCbCr_422_SP")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_YCRCB_420_SP, "YCrCb_420_SP")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_YCBCR_422_I, "YCbCr_422_I")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_RAW16, "RAW16")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_BLOB, "BLOB")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED, "IMPLEMENTATION_DEFINED")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_YCBCR_420_888, "YCbCr_420_888")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_RAW_OPAQUE, "RAW_OPAQUE")
        MMUTILS_FORMAT_NAME(kFormatCameraOpaque, "CAMERA_OPAQUE")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_Y8, "Y8")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_Y16, "Y16")
        MMUTILS_FORMAT_NAME(HAL_PIXEL_FORMAT_YV12, "YV12")
        default:
            return String8();
    }
#undef MMUTILS_FORMAT_NAME
}

struct UsageFieldName {
    uint32_t mask;   // the bits of the field
    uint32_t value;  // the field's value that has this name
    const char* text;
};

// In the order the names appear in the text. Fields are tested as a whole.
constexpr UsageFieldName kUsageNames[] = {
    {.mask = 0xF, .value = 0x3, .text = "|SW_READ_OFTEN"},
    {.mask = 0xF, .value = 0x2, .text = "|SW_READ_RARELY"},
    {.mask = 0xF0, .value = 0x30, .text = "|SW_WRITE_OFTEN"},
    {.mask = 0xF0, .value = 0x20, .text = "|SW_WRITE_RARELY"},
    {.mask = 0x60000, .value = 0x60000, .text = "|HW_CAMERA_ZSL"},
    {.mask = 0x60000, .value = 0x40000, .text = "|HW_CAMERA_READ"},
    {.mask = 0x60000, .value = 0x20000, .text = "|HW_CAMERA_WRITE"},
    {.mask = 0x100, .value = 0x100, .text = "|HW_TEXTURE"},
    {.mask = 0x200, .value = 0x200, .text = "|HW_RENDER"},
    {.mask = 0x400, .value = 0x400, .text = "|HW_2D"},
    {.mask = 0x800, .value = 0x800, .text = "|HW_COMPOSER"},
    {.mask = 0x1000, .value = 0x1000, .text = "|HW_FB"},
    {.mask = 0x10000, .value = 0x10000, .text = "|HW_VIDEO_ENCODER"},
};

static String8 gUsageName(int usage) {
    String8 text("0");
    for (const UsageFieldName& name : kUsageNames) {
        if ((static_cast<uint32_t>(usage) & name.mask) == name.value)
            text.append(name.text);
    }
    return text;
}

// ---- log level ---------------------------------------------------------------------------------

// Reads the text as atoi does (leading blanks, a sign, then digits), clamped to 32 bits instead of
// overflowing: strtol saturates at the range of long.
static int32_t gParseLogLevel(const char* text) {
    return static_cast<int32_t>(std::clamp<long>(strtol(text, nullptr, 10), INT32_MIN, INT32_MAX));
}

static int32_t gReadLogLevel() {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(kLogLevelProperty, value, "0");
    return gParseLogLevel(value);
}

// Verbose diagnostics (plane-size warnings, the YCbCr probe trace) when 1 or more. Stored once,
// when the library loads, right after the helper is constructed and before any client can call.
static std::atomic<int32_t> gLogLevel{0};

static bool gStoreLogLevel() {
    gLogLevel.store(gReadLogLevel(), std::memory_order_relaxed);
    return true;
}

static bool gVerbose() {
    return gLogLevel.load(std::memory_order_relaxed) >= 1;
}

// ---- layout determination ----------------------------------------------------------------------

// Locks the buffer once as YCbCr to learn where its planes start, and unlocks it at once.
static status_t gQueryYCbCr(android_ycbcr* pYCbCr, buffer_handle_t handle, int32_t width,
                            int32_t height) {
    const android::Rect bounds(0, 0, width, height);
    // A failed lock may leave the description unwritten; the trace below still reads it.
    *pYCbCr = android_ycbcr{};
    const status_t status =
        GraphicBufferMapper::get().lockYCbCr(handle, kYCbCrProbeUsage, bounds, pYCbCr);
    GraphicBufferMapper::get().unlock(handle);

    if (gVerbose()) {
        const uintptr_t y = reinterpret_cast<uintptr_t>(pYCbCr->y);
        const uintptr_t cb = reinterpret_cast<uintptr_t>(pYCbCr->cb);
        const uintptr_t cr = reinterpret_cast<uintptr_t>(pYCbCr->cr);
        MMUTILS_LOGD(
            "cr-y:%zu cb-cr:%zu y:%p cb:%p cr:%p ystride:%zu cstride:%zu "
            "chroma_step:%zu status:%d",
            static_cast<size_t>(cr - y), static_cast<size_t>(cb - cr), pYCbCr->y, pYCbCr->cb,
            pYCbCr->cr, pYCbCr->ystride, pYCbCr->cstride, pYCbCr->chroma_step, status);
    }
    if (status == android::NO_ERROR)
        return android::NO_ERROR;
    MMUTILS_LOGE_LEAD("[Fatal] ", "status:%d", status);
    return status;
}

// The raw attributes of a buffer, as the extension library reports them.
struct BufferAttributes {
    int32_t format = 0;
    int32_t usage = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t stride = 0;   // pixels per row
    uint64_t vstride = 0;  // rows
    uint64_t sizeInBytes = 0;
};

// Queries all seven attributes, whatever the earlier ones return; the results are OR-ed.
static int gQueryAttributes(buffer_handle_t handle, BufferAttributes* pAttributes) {
    const std::pair<uint32_t, void*> queries[] = {
        {kGrallocExtraFormat, &pAttributes->format},
        {kGrallocExtraUsage, &pAttributes->usage},
        {kGrallocExtraWidth, &pAttributes->width},
        {kGrallocExtraHeight, &pAttributes->height},
        {kGrallocExtraStride, &pAttributes->stride},
        {kGrallocExtraVerticalStride, &pAttributes->vstride},
        {kGrallocExtraAllocSize, &pAttributes->sizeInBytes},
    };
    *pAttributes = BufferAttributes{};
    int results = 0;
    for (const auto& [attribute, storage] : queries) {
        results |= gralloc_extra_query(handle, attribute, storage);
    }
    return results;
}

enum class PlaneSource {
    kAttributes,  // one plane from stride, vstride and size
    kYCbCrProbe,  // planes start where a YCbCr lock says
};

enum class StepBefore {
    kNone,
    kZslLine,         // formats that only a camera ZSL stream is expected to use
    kRejectFlexible,  // a flexible format the allocator should have resolved
};

enum PlaneStart { kPlaneStartY, kPlaneStartCb, kPlaneStartCr };

constexpr size_t kMaxPlanes = 3;

// How a format's planes follow from the allocator's attributes. Attribute formats have one plane
// whose row stride is (stride * strideMultiplier) >> strideShift; probe formats have planes that
// start at the listed addresses, in memory order, with the lock's row strides.
struct FormatRule {
    int32_t format = 0;
    PlaneSource source = PlaneSource::kAttributes;
    StepBefore stepBefore = StepBefore::kNone;
    size_t planeCount = 0;
    uint64_t strideMultiplier = 0;
    uint32_t strideShift = 0;
    PlaneStart planeStarts[kMaxPlanes] = {};
    uint32_t rowsShift[kMaxPlanes] = {};  // rows of plane i: vstride >> rowsShift[i]
    bool yuv422iWarnings = false;
};

constexpr FormatRule kFormatRules[] = {
    {.format = HAL_PIXEL_FORMAT_RGBA_8888, .planeCount = 1, .strideMultiplier = 4},
    {.format = HAL_PIXEL_FORMAT_BGRA_8888, .planeCount = 1, .strideMultiplier = 4},
    {.format = HAL_PIXEL_FORMAT_RGB_888, .planeCount = 1, .strideMultiplier = 3},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .planeCount = 1,
     .strideMultiplier = 2,
     .yuv422iWarnings = true},
    {.format = HAL_PIXEL_FORMAT_RAW16, .planeCount = 1, .strideMultiplier = 2},
    {.format = HAL_PIXEL_FORMAT_BLOB, .planeCount = 1, .strideMultiplier = 1},
    {.format = HAL_PIXEL_FORMAT_Y8, .planeCount = 1, .strideMultiplier = 1},
    {.format = HAL_PIXEL_FORMAT_RAW_OPAQUE, .planeCount = 1, .strideMultiplier = 1},
    {.format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .stepBefore = StepBefore::kZslLine,
     .planeCount = 1,
     .strideMultiplier = 10,
     .strideShift = 3},
    {.format = kFormatCameraOpaque,
     .stepBefore = StepBefore::kZslLine,
     .planeCount = 1,
     .strideMultiplier = 10,
     .strideShift = 3},
    {.format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .source = PlaneSource::kYCbCrProbe,
     .planeCount = 2,
     .planeStarts = {kPlaneStartY, kPlaneStartCr},
     .rowsShift = {0, 1}},
    {.format = HAL_PIXEL_FORMAT_YV12,
     .source = PlaneSource::kYCbCrProbe,
     .planeCount = 3,
     .planeStarts = {kPlaneStartY, kPlaneStartCr, kPlaneStartCb},
     .rowsShift = {0, 1, 1}},
    {.format = HAL_PIXEL_FORMAT_YCBCR_420_888, .stepBefore = StepBefore::kRejectFlexible},
};

static const FormatRule* gFindFormatRule(int32_t format) {
    for (const FormatRule& rule : kFormatRules) {
        if (rule.format == format)
            return &rule;
    }
    return nullptr;
}

struct PlaneGeometry {
    uint64_t sizeInBytes;
    uint64_t rowStrideInBytes;
    uint64_t rows;  // what sizeInBytes should be a whole number of rows of
};

static void gAttributePlane(const FormatRule& rule, const BufferAttributes& attributes,
                            PlaneGeometry (&planes)[kMaxPlanes]) {
    planes[0] = {
        .sizeInBytes = attributes.sizeInBytes,
        .rowStrideInBytes = (attributes.stride * rule.strideMultiplier) >> rule.strideShift,
        .rows = attributes.vstride};
}

// Plane sizes are the distances between plane starts, the last one up to the end of the
// allocation. False when the starts are out of order or beyond the allocation: the differences
// would wrap to sizes nobody could use.
static bool gProbePlanes(const FormatRule& rule, const BufferAttributes& attributes,
                         const android_ycbcr& ycbcr, PlaneGeometry (&planes)[kMaxPlanes]) {
    const uintptr_t starts[] = {reinterpret_cast<uintptr_t>(ycbcr.y),
                                reinterpret_cast<uintptr_t>(ycbcr.cb),
                                reinterpret_cast<uintptr_t>(ycbcr.cr)};
    const uintptr_t y = starts[kPlaneStartY];
    uint64_t offsets[kMaxPlanes + 1] = {};
    for (size_t i = 0; i < rule.planeCount; ++i) {
        const uintptr_t start = starts[rule.planeStarts[i]];
        const uint64_t previous = i == 0 ? 0 : offsets[i - 1];
        if (start < y || start - y < previous || start - y > attributes.sizeInBytes) {
            return false;
        }
        offsets[i] = start - y;
    }
    offsets[rule.planeCount] = attributes.sizeInBytes;
    for (size_t i = 0; i < rule.planeCount; ++i) {
        planes[i] = {.sizeInBytes = offsets[i + 1] - offsets[i],
                     .rowStrideInBytes = i == 0 ? ycbcr.ystride : ycbcr.cstride,
                     .rows = attributes.vstride >> rule.rowsShift[i]};
    }
    return true;
}

static void checkPlaneSize(const StaticInfoRecord& record, size_t index, uint64_t rows) {
    const GrallocStaticInfo::Plane& plane = record.planes[index];
    if (plane.sizeInBytes == plane.rowStrideInBytes * rows || !gVerbose())
        return;
    const String8 name = gFormatName(record.format);
    MMUTILS_LOGW("[%s:%zu] sizeInBytes:%zu != %zu x %zu", name.c_str(), index, plane.sizeInBytes,
                 plane.rowStrideInBytes, static_cast<size_t>(rows));
}

static void gWritePlanes(StaticInfoRecord* pRecord, const FormatRule& rule,
                         const PlaneGeometry (&planes)[kMaxPlanes]) {
    pRecord->planes.resize(rule.planeCount);
    for (size_t i = 0; i < rule.planeCount; ++i) {
        pRecord->planes.editItemAt(i) = {.sizeInBytes = planes[i].sizeInBytes,
                                         .rowStrideInBytes = planes[i].rowStrideInBytes};
        checkPlaneSize(*pRecord, i, planes[i].rows);
    }
}

// Fills *pRecord with the layout of an existing buffer.
static status_t queryStaticInfo(buffer_handle_t handle, StaticInfoRecord* pRecord) {
    BufferAttributes attributes;
    const int results = gQueryAttributes(handle, &attributes);
    if (results != 0) {
        MMUTILS_LOGE("Given buffer_handle_t:%p, gralloc_extra_query returns %d",
                     static_cast<const void*>(handle), results);
        return android::UNKNOWN_ERROR;
    }
    pRecord->format = attributes.format;
    pRecord->usage = attributes.usage;
    pRecord->width = static_cast<int32_t>(attributes.width);
    pRecord->height = static_cast<int32_t>(attributes.height);
    pRecord->allocSizeInBytes = attributes.sizeInBytes;

    const FormatRule* rule = gFindFormatRule(pRecord->format);
    if (rule == nullptr) {
        MMUTILS_LOGE("Not support format: %#x(%s)", pRecord->format,
                     gFormatName(pRecord->format).c_str());
        return android::NAME_NOT_FOUND;
    }
    switch (rule->stepBefore) {
        case StepBefore::kNone:
            break;
        case StepBefore::kZslLine:
            MMUTILS_LOGD("only in zsl mode: %#x(%s)", pRecord->format,
                         gFormatName(pRecord->format).c_str());
            break;
        case StepBefore::kRejectFlexible:
            MMUTILS_LOGE("format from gralloc_extra_query should not be: %#x(%s)", pRecord->format,
                         gFormatName(pRecord->format).c_str());
            return android::UNKNOWN_ERROR;
    }

    PlaneGeometry planes[kMaxPlanes] = {};
    if (rule->source == PlaneSource::kAttributes) {
        gAttributePlane(*rule, attributes, planes);
    } else {
        android_ycbcr ycbcr;
        if (gQueryYCbCr(&ycbcr, handle, pRecord->width, pRecord->height) != android::NO_ERROR) {
            return android::UNKNOWN_ERROR;
        }
        if (!gProbePlanes(*rule, attributes, ycbcr, planes)) {
            MMUTILS_LOGE(
                "YCbCr planes out of order or beyond the allocation: y:%p cb:%p cr:%p "
                "allocSizeInBytes:%zu",
                ycbcr.y, ycbcr.cb, ycbcr.cr, static_cast<size_t>(attributes.sizeInBytes));
            return android::UNKNOWN_ERROR;
        }
    }
    gWritePlanes(pRecord, *rule, planes);

    if (rule->yuv422iWarnings) {
        const GrallocStaticInfo::Plane& plane = pRecord->planes[0];
        if ((plane.rowStrideInBytes & 0x1F) != 0) {
            MMUTILS_LOGW("[YCbCr_422_I] rowStrideInBytes:%d%%32!=0",
                         static_cast<int32_t>(plane.rowStrideInBytes));
        }
        if (plane.sizeInBytes < plane.rowStrideInBytes * 16) {
            MMUTILS_LOGW("[YCbCr_422_I] sizeInBytes:%d<rowStrideInBytes:%d*16",
                         static_cast<int32_t>(plane.sizeInBytes),
                         static_cast<int32_t>(plane.rowStrideInBytes));
        }
    }
    return android::NO_ERROR;
}

// ---- the helper --------------------------------------------------------------------------------

static GrallocAllocRequest gKeyFromRequest(const GrallocAllocRequest& request) {
    GrallocAllocRequest key = request;
    // Only the flexible formats resolve to a layout that depends on usage.
    if ((key.format & ~1) != HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED)
        key.usage = 0;
    return key;
}

static GrallocAllocRequest gKeyFromRecord(const StaticInfoRecord& record) {
    GrallocAllocRequest key;
    key.format = record.format;
    key.width = record.width;
    key.height = record.height;
    return key;
}

static void gCopyOut(const StaticInfoRecord& record, GrallocStaticInfo* pStaticInfo) {
    pStaticInfo->format = record.format;
    pStaticInfo->width = record.width;
    pStaticInfo->height = record.height;
    // The platform vector shares its storage on assignment: no allocation, and copy-on-write keeps
    // the cache's planes safe from a client that edits its own.
    pStaticInfo->planes = record.planes;
}

// Allocates a trial buffer for the key, times the allocation and determines its layout.
static status_t determine(const GrallocAllocRequest& key, StaticInfoRecord* pRecord) {
    const nsecs_t t0 = systemTime(SYSTEM_TIME_MONOTONIC);
    const sp<GraphicBuffer> buffer = new (std::nothrow) GraphicBuffer(
        static_cast<uint32_t>(key.width), static_cast<uint32_t>(key.height), key.format,
        static_cast<uint32_t>(key.usage) | kTrialUsageBit, std::string(kTrialRequestorName));
    ANativeWindowBuffer* nativeBuffer = buffer != nullptr ? buffer->getNativeBuffer() : nullptr;
    buffer_handle_t handle = nativeBuffer != nullptr ? nativeBuffer->handle : nullptr;
    if (handle == nullptr) {
        MMUTILS_LOGE(
            "Bad GraphicBuffer:%p getNativeBuffer:%p handle:%p %dx%d format:%#x(%s) "
            "usage:%#x(%s)",
            static_cast<const void*>(buffer.get()), static_cast<const void*>(nativeBuffer),
            static_cast<const void*>(handle), key.width, key.height, key.format,
            gFormatName(key.format).c_str(), key.usage, gUsageName(key.usage).c_str());
        return android::NO_MEMORY;
    }
    pRecord->allocTimeNs = systemTime(SYSTEM_TIME_MONOTONIC) - t0;
    return queryStaticInfo(handle, pRecord);
}

class GrallocHelper : public IGrallocHelper {
  public:
    GrallocHelper() = default;
    // Runs at unload or exit: entries, then the cache, then the mutex; no lock, no log.
    ~GrallocHelper() override = default;

    status_t query(const GrallocAllocRequest* pRequest, GrallocStaticInfo* pStaticInfo) override;
    status_t query(buffer_handle_t handle, GrallocStaticInfo* pStaticInfo,
                   GrallocHandleInfo* pHandleInfo) override;
    status_t setSfStatusPreset1(buffer_handle_t handle) override;
    status_t setSfStatusPreset2(buffer_handle_t handle) override;
    String8 formatName(int format) override { return gFormatName(format); }
    String8 usageName(int usage) override { return gUsageName(usage); }
    void dumpToLog() override;
    status_t setSfStatus(buffer_handle_t handle, unsigned mask, unsigned value) override;

    // Logs one cache entry. The caller holds mLock.
    void dump(const GrallocAllocRequest& key, const StaticInfoRecord& record);

  private:
    // Both need mLock held: the position of the key's entry (negative when there is none), and the
    // dump and insertion of a new entry.
    ssize_t indexOfLocked(const GrallocAllocRequest& key) const;
    void insertLocked(const GrallocAllocRequest& key, const StaticInfoRecord& record);

    Mutex mLock;  // serialises every access to mCache
    StaticInfoCache mCache;
    // Serialises status read-modify-writes inside the process. Apart from mLock, so that a
    // marking never waits for a trial allocation.
    Mutex mSfStatusLock;
};

ssize_t GrallocHelper::indexOfLocked(const GrallocAllocRequest& key) const {
    StaticInfoCacheEntry probe;
    probe.key = key;
    return mCache.indexOf(probe);
}

void GrallocHelper::insertLocked(const GrallocAllocRequest& key, const StaticInfoRecord& record) {
    dump(key, record);
    StaticInfoCacheEntry entry;
    entry.key = key;
    entry.value = record;
    // A failed insertion is tolerated: the next query with this key determines it again.
    mCache.add(entry);
}

status_t GrallocHelper::query(const GrallocAllocRequest* pRequest, GrallocStaticInfo* pStaticInfo) {
    if (pRequest == nullptr) {
        MMUTILS_LOGE("NULL pRequest");
        return android::BAD_VALUE;
    }
    if (pStaticInfo == nullptr) {
        MMUTILS_LOGE("NULL pStaticInfo");
        return android::BAD_VALUE;
    }
    const GrallocAllocRequest key = gKeyFromRequest(*pRequest);

    Mutex::Autolock lock(mLock);
    const ssize_t index = indexOfLocked(key);
    if (index >= 0) {
        gCopyOut(mCache[index].value, pStaticInfo);
        return android::NO_ERROR;
    }
    StaticInfoRecord record;
    const status_t status = determine(key, &record);
    if (status != android::NO_ERROR)
        return status;
    insertLocked(key, record);
    gCopyOut(record, pStaticInfo);
    return android::NO_ERROR;
}

status_t GrallocHelper::query(buffer_handle_t handle, GrallocStaticInfo* pStaticInfo,
                              GrallocHandleInfo* pHandleInfo) {
    if (handle == nullptr) {
        MMUTILS_LOGE("NULL buffer_handle_t");
        return android::BAD_VALUE;
    }
    StaticInfoRecord record;
    const status_t status = queryStaticInfo(handle, &record);
    if (status != android::NO_ERROR)
        return status;

    const GrallocAllocRequest key = gKeyFromRecord(record);
    {
        Mutex::Autolock lock(mLock);
        if (indexOfLocked(key) < 0)
            insertLocked(key, record);
    }
    // The answer is this buffer's own layout, even where the cache holds another for its key.
    if (pStaticInfo != nullptr)
        gCopyOut(record, pStaticInfo);
    if (pHandleInfo == nullptr)
        return android::NO_ERROR;

    int32_t ionFd = -1;
    const int err = gralloc_extra_query(handle, kGrallocExtraIonFd, &ionFd);
    if (err != 0 || ionFd < 0) {
        MMUTILS_LOGE("[buffer_handle_t:%p] err:%d ionFd:%d", static_cast<const void*>(handle), err,
                     ionFd);
        return android::UNKNOWN_ERROR;
    }
    pHandleInfo->ionFds.push_back(ionFd);
    return android::NO_ERROR;
}

void GrallocHelper::dump(const GrallocAllocRequest& key, const StaticInfoRecord& record) {
    MMUTILS_LOGD("*****************************************************************************");
    MMUTILS_LOGD("gralloc time: %lld us", static_cast<long long>(record.allocTimeNs / 1000));
    {
        const String8 usage = usageName(key.usage);
        const String8 format = formatName(key.format);
        MMUTILS_LOGD("%dx%d usage:0x%08x(%s) format:0x%08x(%s) -->", key.width, key.height,
                     key.usage, usage.c_str(), key.format, format.c_str());
    }
    {
        const String8 usage = usageName(record.usage);
        const String8 format = formatName(record.format);
        MMUTILS_LOGD("%dx%d usage:0x%08x(%s) format:0x%08x(%s)", record.width, record.height,
                     record.usage, usage.c_str(), record.format, format.c_str());
    }
    for (size_t i = 0; i < record.planes.size(); ++i) {
        const GrallocStaticInfo::Plane& plane = record.planes[i];
        MMUTILS_LOGD("  [%zu] sizeInBytes:%zu rowStrideInBytes:%zu", i, plane.sizeInBytes,
                     plane.rowStrideInBytes);
    }
}

void GrallocHelper::dumpToLog() {
    MMUTILS_LOGD("+");
    Mutex::Autolock lock(mLock);
    for (size_t i = 0; i < mCache.size(); ++i) {
        dump(mCache[i].key, mCache[i].value);
    }
    MMUTILS_LOGD("-");
}

status_t GrallocHelper::setSfStatus(buffer_handle_t handle, unsigned mask, unsigned value) {
    // A null handle is no buffer; and a record that could not be read must not be written back,
    // or the buffer's other status bits would be overwritten with zeros.
    if (handle == nullptr)
        return android::BAD_VALUE;
    Mutex::Autolock lock(mSfStatusLock);
    SfInfoRecord record = {};
    const int read = gralloc_extra_query(handle, kGrallocExtraSfInfo, &record);
    if (read != 0)
        return read;
    gralloc_extra_sf_set_status(&record, mask, value);
    return gralloc_extra_perform(handle, kGrallocExtraSfInfo, &record);
}

status_t GrallocHelper::setSfStatusPreset1(buffer_handle_t handle) {
    return setSfStatus(handle, 0xC03, 0xC03);
}

status_t GrallocHelper::setSfStatusPreset2(buffer_handle_t handle) {
    return setSfStatus(handle, 0xE0000000, 0x40000000);
}

// ---- start-up ----------------------------------------------------------------------------------

// Constructed when the library loads; its destructor is registered with the runtime's exit
// handling for this library and runs at unload or exit.
static GrallocHelper gHelper;
static const bool gLogLevelStored = gStoreLogLevel();

IGrallocHelper* IGrallocHelper::singleton() {
    return &gHelper;
}

}  // namespace mmutils
