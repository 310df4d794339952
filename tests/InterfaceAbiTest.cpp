// The binary interface clients are compiled against: record layouts, the order of the virtual
// operations and the one helper object.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <latch>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>

namespace {

using android::status_t;
using mmutils::GrallocAllocRequest;
using mmutils::GrallocHandleInfo;
using mmutils::GrallocStaticInfo;
using mmutils::IGrallocHelper;

// Offset of a member inside an object, for records that are not standard layout (the platform
// vector is polymorphic, so offsetof does not apply).
template <typename Record, typename Member>
ptrdiff_t gOffsetIn(const Record& record, const Member& member) {
    return reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&record);
}

TEST(RecordLayout, AllocRequestIsFourSigned32BitFieldsInOrder) {
    const GrallocAllocRequest request;
    EXPECT_EQ(sizeof(GrallocAllocRequest), 16u);
    EXPECT_EQ(gOffsetIn(request, request.usage), 0);
    EXPECT_EQ(gOffsetIn(request, request.format), 4);
    EXPECT_EQ(gOffsetIn(request, request.width), 8);
    EXPECT_EQ(gOffsetIn(request, request.height), 12);
    static_assert(std::is_same_v<decltype(GrallocAllocRequest::usage), int32_t>);
    static_assert(std::is_same_v<decltype(GrallocAllocRequest::format), int32_t>);
    static_assert(std::is_same_v<decltype(GrallocAllocRequest::width), int32_t>);
    static_assert(std::is_same_v<decltype(GrallocAllocRequest::height), int32_t>);
}

TEST(RecordLayout, StaticInfoHasThreeSigned32BitFieldsThenThePlanesVector) {
    const GrallocStaticInfo info;
    EXPECT_EQ(gOffsetIn(info, info.format), 0);
    EXPECT_EQ(gOffsetIn(info, info.width), 4);
    EXPECT_EQ(gOffsetIn(info, info.height), 8);
    EXPECT_EQ(gOffsetIn(info, info.planes), 16);
    EXPECT_EQ(sizeof(GrallocStaticInfo), 16 + sizeof(android::Vector<GrallocStaticInfo::Plane>));
    static_assert(std::is_same_v<decltype(GrallocStaticInfo::format), int32_t>);
    static_assert(std::is_same_v<decltype(GrallocStaticInfo::width), int32_t>);
    static_assert(std::is_same_v<decltype(GrallocStaticInfo::height), int32_t>);
    static_assert(std::is_same_v<decltype(GrallocStaticInfo::planes),
                                 android::Vector<GrallocStaticInfo::Plane>>);
}

TEST(RecordLayout, PlaneIsTwoUnsigned64BitFieldsInOrder) {
    const GrallocStaticInfo::Plane plane{};
    EXPECT_EQ(sizeof(GrallocStaticInfo::Plane), 16u);
    EXPECT_EQ(gOffsetIn(plane, plane.sizeInBytes), 0);
    EXPECT_EQ(gOffsetIn(plane, plane.rowStrideInBytes), 8);
    static_assert(std::is_same_v<decltype(GrallocStaticInfo::Plane::sizeInBytes), size_t>);
    static_assert(std::is_same_v<decltype(GrallocStaticInfo::Plane::rowStrideInBytes), size_t>);
    static_assert(sizeof(size_t) == 8);
    static_assert(std::is_trivially_copyable_v<GrallocStaticInfo::Plane>);
}

TEST(RecordLayout, HandleInfoStartsWithTheIonDescriptors) {
    const GrallocHandleInfo info;
    EXPECT_EQ(gOffsetIn(info, info.ionFds), 0);
    static_assert(std::is_same_v<decltype(GrallocHandleInfo::ionFds), android::Vector<int32_t>>);
}

// The platform vector moves planes by memory copy and has nothing to construct or destroy.
TEST(RecordLayout, PlaneTraitsAreTrivial) {
    using Traits = android::traits<GrallocStaticInfo::Plane>;
    EXPECT_TRUE(Traits::has_trivial_ctor);
    EXPECT_TRUE(Traits::has_trivial_dtor);
    EXPECT_TRUE(Traits::has_trivial_copy);
    EXPECT_TRUE(Traits::has_trivial_move);
}

// A pointer to a virtual member function holds the byte offset of its slot in the virtual table.
// The Itanium C++ ABI marks it virtual with 1 added to that offset and an adjustment of 0 (for a
// class without bases); the Arm C++ ABI keeps the offset plain and marks it in the adjustment's
// low bit instead (adjustment 2 x 0 + 1).
template <typename MemberPointer>
ptrdiff_t gVtableSlot(MemberPointer member) {
    struct Representation {
        ptrdiff_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(MemberPointer) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &member, sizeof(representation));
#if defined(__aarch64__) || defined(__arm__)
    EXPECT_EQ(representation.adjustment, 1) << "not a virtual member function";
    const ptrdiff_t offset = representation.pointer;
#else
    EXPECT_EQ(representation.adjustment, 0);
    EXPECT_EQ(representation.pointer % static_cast<ptrdiff_t>(sizeof(void*)), 1)
        << "not a virtual member function";
    const ptrdiff_t offset = representation.pointer - 1;
#endif
    EXPECT_EQ(offset % static_cast<ptrdiff_t>(sizeof(void*)), 0);
    return offset / static_cast<ptrdiff_t>(sizeof(void*));
}

using QueryByRequest = status_t (IGrallocHelper::*)(const GrallocAllocRequest*, GrallocStaticInfo*);
using QueryByHandle = status_t (IGrallocHelper::*)(buffer_handle_t, GrallocStaticInfo*,
                                                   GrallocHandleInfo*);

// The destructor comes first and takes two slots (complete and deleting destructor).
TEST(VirtualTable, OperationsSitInTheirFixedSlots) {
    EXPECT_EQ(gVtableSlot(static_cast<QueryByRequest>(&IGrallocHelper::query)), 2);
    EXPECT_EQ(gVtableSlot(static_cast<QueryByHandle>(&IGrallocHelper::query)), 3);
    EXPECT_EQ(gVtableSlot(&IGrallocHelper::setSfStatusPreset1), 4);
    EXPECT_EQ(gVtableSlot(&IGrallocHelper::setSfStatusPreset2), 5);
    EXPECT_EQ(gVtableSlot(&IGrallocHelper::formatName), 6);
    EXPECT_EQ(gVtableSlot(&IGrallocHelper::usageName), 7);
    EXPECT_EQ(gVtableSlot(&IGrallocHelper::dumpToLog), 8);
    EXPECT_EQ(gVtableSlot(&IGrallocHelper::setSfStatus), 9);
}

TEST(VirtualTable, InterfaceHasNoDataAndCannotBeDestroyedByClients) {
    EXPECT_EQ(sizeof(IGrallocHelper), sizeof(void*));
    EXPECT_TRUE(std::is_abstract_v<IGrallocHelper>);
    EXPECT_TRUE(std::has_virtual_destructor_v<IGrallocHelper>);
    EXPECT_FALSE(std::is_destructible_v<IGrallocHelper>);
}

TEST(Singleton, EveryThreadGetsTheSameNonNullHelper) {
    constexpr int kThreads = 16;
    std::vector<IGrallocHelper*> seen(kThreads, nullptr);
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            seen[t] = IGrallocHelper::singleton();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const std::set<IGrallocHelper*> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), nullptr);
    EXPECT_EQ(*distinct.begin(), IGrallocHelper::singleton());
}

}  // namespace
