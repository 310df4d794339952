// Many client threads at once, each running a fixed list of operations: queries by request (keys
// new and cached), queries by handle (buffers shared by all threads and buffers of one thread),
// dumpToLog, format and usage names, and status marking.
//
// A fresh process: the cache starts empty, so the final dumpToLog shows exactly the keys made
// here. What every operation should answer comes from a forked child that asks each question
// alone, one after the other, before any thread starts.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>

namespace mmutils::testing {
namespace {

constexpr int kThreads = 16;
constexpr int kOperationsPerThread = 480;
// Far beyond what the whole run takes under any sanitizer or emulator; only a deadlock gets here.
constexpr std::chrono::seconds kDeadlockLimit{420};

constexpr int32_t kTrialUsageBit = static_cast<int32_t>(0x80000000u);
constexpr char kTrialRequestorName[] = "<Unknown>";

// ---- what the threads ask ------------------------------------------------------------------

// A cache key as the helper keeps it (usage already 0 for every format but 0x22 and 0x23).
struct Key {
    int32_t format;
    int32_t usage;
    int32_t width;
    int32_t height;

    // Member by member, in the order the helper orders its keys.
    auto operator<=>(const Key&) const = default;
};

struct RequestRow {
    Key key;
    // false: no layout (the allocator refuses the size, or the format has no plane rule), so
    // every request determines again
    bool cached;
};

constexpr RequestRow kRequests[] = {
    {.key = {.format = 0x1, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x1, .usage = 0, .width = 80, .height = 60}, .cached = true},
    {.key = {.format = 0x1, .usage = 0, .width = 80, .height = 0}, .cached = false},
    {.key = {.format = 0x3, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x5, .usage = 0, .width = 96, .height = 32}, .cached = true},
    {.key = {.format = 0x14, .usage = 0, .width = 64, .height = 16}, .cached = true},
    {.key = {.format = 0x20, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x21, .usage = 0, .width = 4096, .height = 1}, .cached = true},
    {.key = {.format = 0x24, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x111, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x20203859, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x11, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x11, .usage = 0, .width = 128, .height = 96}, .cached = true},
    {.key = {.format = 0x32315659, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x32315659, .usage = 0, .width = 160, .height = 120}, .cached = true},
    {.key = {.format = 0x22, .usage = 0x3, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x22, .usage = 0x300, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x22, .usage = 0x10000, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x22, .usage = 0x60000, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x23, .usage = 0, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x23, .usage = 0x100, .width = 64, .height = 48}, .cached = true},
    {.key = {.format = 0x4, .usage = 0, .width = 64, .height = 48}, .cached = false},
    {.key = {.format = 0x10, .usage = 0, .width = 64, .height = 48}, .cached = false},
};
constexpr int kRequestCount = static_cast<int>(std::size(kRequests));

// Usages that formats other than 0x22 and 0x23 ignore: all of them share the key's one entry.
constexpr int32_t kIgnoredUsages[] = {0, 0x3, 0x933, 0x33, 0x10000};

bool gUsageMatters(int32_t format) {
    return format == 0x22 || format == 0x23;
}

GrallocAllocRequest gRequestOf(int row, int variant) {
    const Key& key = kRequests[row].key;
    GrallocAllocRequest request;
    request.format = key.format;
    request.usage = gUsageMatters(key.format)
                        ? key.usage
                        : kIgnoredUsages[variant % static_cast<int>(std::size(kIgnoredUsages))];
    request.width = key.width;
    request.height = key.height;
    return request;
}

// Buffers that every thread queries, made before the threads start. Two of them have one format
// and size (one entry between them); one has a format without a plane rule.
struct BufferRow {
    int32_t format;
    uint32_t usage;  // resolves 0x22 and 0x23 in the allocator
    uint32_t width;
    uint32_t height;
};

constexpr BufferRow kSharedBuffers[] = {
    {.format = 0x1, .usage = 0, .width = 320, .height = 240},
    {.format = 0x1, .usage = 0, .width = 320, .height = 240},
    {.format = 0x11, .usage = 0, .width = 352, .height = 288},
    {.format = 0x32315659, .usage = 0, .width = 176, .height = 144},
    {.format = 0x22, .usage = 0x60000, .width = 400, .height = 300},
    {.format = 0x14, .usage = 0, .width = 360, .height = 8},
    {.format = 0x21, .usage = 0, .width = 8192, .height = 1},
    {.format = 0x4, .usage = 0, .width = 320, .height = 240},
};
constexpr int kSharedBufferCount = static_cast<int>(std::size(kSharedBuffers));

// Buffers each thread makes for itself: several of sizes all threads share (they determine the
// same new key at once), one of a size of its own.
constexpr int kCommonSizeBuffers = 8;
constexpr int kPrivateBuffersPerThread = kCommonSizeBuffers + 1;

BufferRow gPrivateBufferRow(int thread, int index) {
    if (index < kCommonSizeBuffers) {
        return {.format = index % 2 == 0 ? 0x11 : 0x1,
                .usage = 0,
                .width = static_cast<uint32_t>(640 + 16 * index),
                .height = 96};
    }
    return {.format = 0x32315659,
            .usage = 0,
            .width = static_cast<uint32_t>(500 + 2 * thread),
            .height = 64};
}

simgralloc::BufferAttributes gAttributesOf(const BufferRow& row) {
    simgralloc::BufferAttributes attributes;
    const bool served =
        simgralloc::computeLayout(row.width, row.height, row.format, row.usage, &attributes);
    EXPECT_TRUE(served) << "the allocator refuses format " << row.format;
    return attributes;
}

constexpr int kFormatCodes[] = {0x1, 0x2, 0x5, 0x11, 0x22, 0x23, 0x111, 0x32315659, 0x25, -1};
constexpr int kUsageCodes[] = {0, 0x3, 0x22, 0x933, 0x60000, 0x1F00, -1};

// Status bits: thread t owns bit kThreadBitShift + t; the presets own 0xC03 and 0xE0000000;
// kUntouchedBits no operation selects.
constexpr int kThreadBitShift = 12;
constexpr int kFinalStatusRounds = 16;
constexpr uint32_t kUntouchedBits = 0x30;
constexpr uint32_t kInitialStatus = kUntouchedBits | 0xA0000000u;

uint32_t gThreadBit(int thread) {
    return 1u << (kThreadBitShift + thread);
}

// Bits of the threads that end with their bit set.
uint32_t gFinalThreadBits() {
    uint32_t bits = 0;
    for (int t = 0; t < kThreads; t += 2)
        bits |= gThreadBit(t);
    return bits;
}

// ---- answers -------------------------------------------------------------------------------

struct Answer {
    android::status_t status = 0;
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::pair<uint64_t, uint64_t>> planes;

    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    out << "status " << answer.status << " format " << answer.format << " " << answer.width << "x"
        << answer.height << " planes";
    for (const auto& [size, stride] : answer.planes)
        out << " " << size << "/" << stride;
    return out;
}

Answer gAnswerOf(android::status_t status, const GrallocStaticInfo& info) {
    Answer answer;
    answer.status = status;
    if (status != android::NO_ERROR)
        return answer;  // the record is the caller's own junk
    answer.format = info.format;
    answer.width = info.width;
    answer.height = info.height;
    for (size_t i = 0; i < info.planes.size(); ++i)
        answer.planes.emplace_back(info.planes[i].sizeInBytes, info.planes[i].rowStrideInBytes);
    return answer;
}

Answer gAskRequest(IGrallocHelper& helper, const GrallocAllocRequest& request) {
    GrallocStaticInfo info;
    const android::status_t status = helper.query(&request, &info);
    return gAnswerOf(status, info);
}

Answer gAskHandle(IGrallocHelper& helper, buffer_handle_t handle, GrallocHandleInfo* pHandleInfo) {
    GrallocStaticInfo info;
    const android::status_t status = helper.query(handle, &info, pHandleInfo);
    return gAnswerOf(status, info);
}

// What every question gets when asked alone, in a fresh process.
struct Reference {
    std::vector<Answer> requests;        // by row of kRequests
    std::vector<Answer> sharedBuffers;   // by row of kSharedBuffers
    std::vector<Answer> privateBuffers;  // by thread * kPrivateBuffersPerThread + index
    std::vector<std::string> formatNames;
    std::vector<std::string> usageNames;
};

void gWriteAnswers(std::ostream& out, const std::vector<Answer>& answers) {
    out << answers.size() << "\n";
    for (const Answer& answer : answers) {
        out << answer.status << " " << answer.format << " " << answer.width << " " << answer.height
            << " " << answer.planes.size();
        for (const auto& [size, stride] : answer.planes)
            out << " " << size << " " << stride;
        out << "\n";
    }
}

std::vector<Answer> gReadAnswers(std::istream& in) {
    size_t count = 0;
    in >> count;
    std::vector<Answer> answers(count);
    for (Answer& answer : answers) {
        size_t planes = 0;
        in >> answer.status >> answer.format >> answer.width >> answer.height >> planes;
        answer.planes.resize(planes);
        for (auto& [size, stride] : answer.planes)
            in >> size >> stride;
    }
    return answers;
}

// Names go one a line; none of them contains a line break.
void gWriteNames(std::ostream& out, const std::vector<std::string>& names) {
    out << names.size() << "\n";
    for (const std::string& name : names)
        out << name << "\n";
}

std::vector<std::string> gReadNames(std::istream& in) {
    size_t count = 0;
    in >> count;
    in.ignore(1);
    std::vector<std::string> names(count);
    for (std::string& name : names)
        std::getline(in, name);
    return names;
}

std::string gAskEverythingAlone(const std::vector<buffer_handle_t>& sharedBuffers) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    Reference reference;
    for (int row = 0; row < kRequestCount; ++row)
        reference.requests.push_back(gAskRequest(helper, gRequestOf(row, 0)));
    for (buffer_handle_t handle : sharedBuffers)
        reference.sharedBuffers.push_back(gAskHandle(helper, handle, nullptr));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPrivateBuffersPerThread; ++i) {
            buffer_handle_t handle =
                simgralloc::createBuffer(gAttributesOf(gPrivateBufferRow(t, i)));
            reference.privateBuffers.push_back(gAskHandle(helper, handle, nullptr));
            simgralloc::destroyBuffer(handle);
        }
    }
    for (int code : kFormatCodes)
        reference.formatNames.push_back(helper.formatName(code).c_str());
    for (int code : kUsageCodes)
        reference.usageNames.push_back(helper.usageName(code).c_str());

    std::ostringstream out;
    gWriteAnswers(out, reference.requests);
    gWriteAnswers(out, reference.sharedBuffers);
    gWriteAnswers(out, reference.privateBuffers);
    gWriteNames(out, reference.formatNames);
    gWriteNames(out, reference.usageNames);
    return out.str();
}

// Forks before any thread exists; the child's cache starts as empty as this process's.
Reference gReferenceFromChild(const std::vector<buffer_handle_t>& sharedBuffers) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string text = gAskEverythingAlone(sharedBuffers);
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = write(fds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                _exit(2);
            written += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof(chunk))) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reference child failed";

    std::istringstream in(text);
    Reference reference;
    reference.requests = gReadAnswers(in);
    reference.sharedBuffers = gReadAnswers(in);
    reference.privateBuffers = gReadAnswers(in);
    reference.formatNames = gReadNames(in);
    reference.usageNames = gReadNames(in);
    return reference;
}

// ---- the log, thread by thread -------------------------------------------------------------

// Each thread's lines stay in storage of its own while it runs, so the logger adds no ordering
// between threads that could hide a race of the helper.
thread_local std::vector<std::string>* gThreadLines = nullptr;

void gThreadLogger(const struct __android_logger_data* data, const char* message) {
    if (gThreadLines != nullptr && data->priority == ANDROID_LOG_DEBUG)
        gThreadLines->push_back(message);
}

// "[dump] WxH usage:0x%08x(...) format:0x%08x(...) -->", the line that names an entry's key.
bool gParseKeyLine(const std::string& text, Key* pKey) {
    const std::string tail = " -->";
    if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail))
        return false;
    unsigned usage = 0;
    unsigned format = 0;
    char name[128];
    if (sscanf(text.c_str(), "[dump] %dx%d usage:0x%x(%127[^)]) format:0x%x", &pKey->width,
               &pKey->height, &usage, name, &format) != 5 &&
        sscanf(text.c_str(), "[dump] %dx%d usage:0x%x() format:0x%x", &pKey->width, &pKey->height,
               &usage, &format) != 4) {
        return false;
    }
    pKey->usage = static_cast<int32_t>(usage);
    pKey->format = static_cast<int32_t>(format);
    return true;
}

// One thread's log: the keys dumped on entry into the cache, and the keys of each dumpToLog walk.
struct ThreadLog {
    std::vector<Key> insertionDumps;
    std::vector<std::vector<Key>> walks;
};

ThreadLog gSplitThreadLog(const std::vector<std::string>& lines) {
    ThreadLog log;
    bool inWalk = false;
    for (const std::string& text : lines) {
        if (text == "[dumpToLog] +") {
            inWalk = true;
            log.walks.emplace_back();
            continue;
        }
        if (text == "[dumpToLog] -") {
            inWalk = false;
            continue;
        }
        Key key;
        if (!gParseKeyLine(text, &key))
            continue;
        if (inWalk)
            log.walks.back().push_back(key);
        else
            log.insertionDumps.push_back(key);
    }
    return log;
}

// ---- running ---------------------------------------------------------------------------------

enum class Operation { kRequest, kSharedHandle, kPrivateHandle, kNames, kStatus, kDump };

// One operation in twelve is a dump, one a status marking, one the names; the rest query.
constexpr Operation kSchedule[] = {
    Operation::kRequest, Operation::kSharedHandle, Operation::kRequest,
    Operation::kStatus,  Operation::kRequest,      Operation::kPrivateHandle,
    Operation::kRequest, Operation::kNames,        Operation::kSharedHandle,
    Operation::kRequest, Operation::kDump,         Operation::kPrivateHandle,
};

constexpr int kScheduleLength = static_cast<int>(std::size(kSchedule));

struct Mismatch {
    std::string what;
    Answer got;
    Answer expected;
};

struct ThreadResult {
    std::vector<std::string> logLines;
    std::vector<Mismatch> mismatches;
    std::vector<int> requestsPerRow = std::vector<int>(kRequestCount, 0);
    std::vector<std::pair<buffer_handle_t, int32_t>> ionFds;  // handle, descriptor reported
};

class Worker {
  public:
    Worker(int thread, const Reference& reference, const std::vector<buffer_handle_t>& shared,
           std::barrier<>& gate, ThreadResult& result)
        : mThread(thread), mReference(reference), mShared(shared), mGate(gate), mResult(result) {}

    void run() {
        std::vector<std::string> lines;
        gThreadLines = &lines;
        for (int i = 0; i < kPrivateBuffersPerThread; ++i)
            mPrivate.push_back(
                simgralloc::createBuffer(gAttributesOf(gPrivateBufferRow(mThread, i))));
        mGate.arrive_and_wait();

        openWithNewKeys();
        for (int i = 0; i < kOperationsPerThread; ++i)
            runOperation(i);
        markStatusTogether();

        for (buffer_handle_t handle : mPrivate)
            simgralloc::destroyBuffer(handle);
        gThreadLines = nullptr;
        mResult.logLines = std::move(lines);
    }

  private:
    static IGrallocHelper& helper() { return *IGrallocHelper::singleton(); }

    // All threads at once ask for keys nobody has cached yet: round by round a private buffer
    // of a size every thread's has, then each shared buffer, then each request.
    void openWithNewKeys() {
        for (int index = 0; index < kCommonSizeBuffers; ++index) {
            mGate.arrive_and_wait();
            askPrivate(index);
        }
        for (int row = 0; row < kSharedBufferCount; ++row)
            askShared(row, nullptr);
        for (int row = 0; row < kRequestCount; ++row)
            askRequest(row, mThread);
    }

    void askRequest(int row, int variant) {
        ++mResult.requestsPerRow[row];
        expectAnswer("request row " + std::to_string(row),
                     gAskRequest(helper(), gRequestOf(row, variant)), mReference.requests[row]);
    }

    void askShared(int row, GrallocHandleInfo* pHandleInfo) {
        expectAnswer("shared buffer " + std::to_string(row),
                     gAskHandle(helper(), mShared[row], pHandleInfo),
                     mReference.sharedBuffers[row]);
    }

    void askPrivate(int index) {
        expectAnswer("private buffer " + std::to_string(index),
                     gAskHandle(helper(), mPrivate[index], nullptr),
                     mReference.privateBuffers[mThread * kPrivateBuffersPerThread + index]);
    }

    // All threads at once, on every shared buffer: this thread's bit on and off, the presets in
    // between, and last the bit's final state. A read-modify-write that overlaps another one
    // and loses it shows in the final words.
    void markStatusTogether() {
        mGate.arrive_and_wait();
        const uint32_t bit = gThreadBit(mThread);
        for (int round = 0; round < kFinalStatusRounds; ++round) {
            for (buffer_handle_t handle : mShared) {
                const bool last = round == kFinalStatusRounds - 1;
                const bool on = last ? mThread % 2 == 0 : round % 2 == 0;
                helper().setSfStatus(handle, bit, on ? bit : 0);
                if (round == mThread % kFinalStatusRounds)
                    helper().setSfStatusPreset1(handle);
                if (round == (mThread + 1) % kFinalStatusRounds)
                    helper().setSfStatusPreset2(handle);
            }
        }
    }

    // A small fixed mix per thread: which key or buffer each operation takes.
    int pick(int i, int modulus) const { return (mThread * 7 + i * 13 + i / 5) % modulus; }

    void expectAnswer(const std::string& what, const Answer& got, const Answer& expected) {
        if (!(got == expected))
            mResult.mismatches.push_back({what, got, expected});
    }

    void runOperation(int i) {
        switch (kSchedule[(i + mThread) % kScheduleLength]) {
            case Operation::kRequest:
                askRequest(pick(i, kRequestCount), i);
                break;
            case Operation::kSharedHandle: {
                const int row = pick(i, kSharedBufferCount);
                // Every other query also asks for the descriptor.
                GrallocHandleInfo handleInfo;
                askShared(row, i % 2 == 0 ? &handleInfo : nullptr);
                for (int32_t fd : handleInfo.ionFds)
                    mResult.ionFds.emplace_back(mShared[row], fd);
                break;
            }
            case Operation::kPrivateHandle:
                askPrivate(pick(i / kScheduleLength, kPrivateBuffersPerThread));
                break;
            case Operation::kNames: {
                const size_t format = static_cast<size_t>(pick(i, std::size(kFormatCodes)));
                const size_t usage = static_cast<size_t>(pick(i, std::size(kUsageCodes)));
                if (mReference.formatNames[format] !=
                    helper().formatName(kFormatCodes[format]).c_str())
                    mResult.mismatches.push_back({"format name " + std::to_string(format), {}, {}});
                if (mReference.usageNames[usage] != helper().usageName(kUsageCodes[usage]).c_str())
                    mResult.mismatches.push_back({"usage name " + std::to_string(usage), {}, {}});
                break;
            }
            case Operation::kStatus: {
                buffer_handle_t handle = mShared[pick(i, kSharedBufferCount)];
                // This thread's bit goes on and off; the presets touch only their own bits.
                const uint32_t bit = gThreadBit(mThread);
                helper().setSfStatus(handle, bit, (i / kScheduleLength) % 2 == 0 ? bit : 0);
                if (i % 3 == 0)
                    helper().setSfStatusPreset1(handle);
                else if (i % 3 == 1)
                    helper().setSfStatusPreset2(handle);
                break;
            }
            case Operation::kDump:
                helper().dumpToLog();
                break;
        }
    }

    const int mThread;
    const Reference& mReference;
    const std::vector<buffer_handle_t>& mShared;
    std::barrier<>& mGate;
    ThreadResult& mResult;
    std::vector<buffer_handle_t> mPrivate;
};

// Runs every worker to its end, or gives up on a deadlock: the stuck threads cannot be joined, so
// the process ends here with the message.
void gRunToEnd(std::vector<Worker>& workers) {
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    std::vector<std::thread> threads;
    for (Worker& worker : workers) {
        threads.emplace_back([&] {
            worker.run();
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            changed.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, kDeadlockLimit, [&] { return finished == kThreads; })) {
            fprintf(stderr, "deadlock: %d of %d threads finished\n", finished, kThreads);
            fflush(stderr);
            _exit(3);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
}

// Keys of the successful questions: what the cache must hold at the end, and nothing else.
std::vector<Key> gExpectedKeys(const Reference& reference) {
    std::set<Key> keys;
    for (int row = 0; row < kRequestCount; ++row) {
        if (kRequests[row].cached)
            keys.insert(kRequests[row].key);
    }
    auto addHandleKey = [&](const Answer& answer) {
        if (answer.status == android::NO_ERROR)
            keys.insert({.format = answer.format,
                         .usage = 0,
                         .width = answer.width,
                         .height = answer.height});
    };
    for (const Answer& answer : reference.sharedBuffers)
        addHandleKey(answer);
    for (const Answer& answer : reference.privateBuffers)
        addHandleKey(answer);
    return {keys.begin(), keys.end()};
}

std::string gKeyText(const Key& key) {
    char text[96];
    snprintf(text, sizeof(text), "format 0x%x usage 0x%x %dx%d", key.format, key.usage, key.width,
             key.height);
    return text;
}

std::vector<std::string> gKeyTexts(const std::vector<Key>& keys) {
    std::vector<std::string> texts;
    for (const Key& key : keys)
        texts.push_back(gKeyText(key));
    return texts;
}

TEST(Stress, ManyThreadsMixingEveryOperation) {
    __android_log_set_logger(&gThreadLogger);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    simgralloc::reset();
    simgralloc::setCallRecording(true);
    IGrallocHelper& helper = *IGrallocHelper::singleton();

    std::vector<buffer_handle_t> shared;
    for (const BufferRow& row : kSharedBuffers) {
        shared.push_back(simgralloc::createBuffer(gAttributesOf(row)));
        ASSERT_NE(shared.back(), nullptr);
        simgralloc::setStatusWord(shared.back(), kInitialStatus);
    }
    const Reference reference = gReferenceFromChild(shared);
    ASSERT_EQ(reference.requests.size(), static_cast<size_t>(kRequestCount));
    for (int row = 0; row < kRequestCount; ++row) {
        EXPECT_EQ(reference.requests[row].status == android::NO_ERROR, kRequests[row].cached)
            << "request row " << row << ": " << reference.requests[row];
    }
    const size_t buffersBefore = simgralloc::liveBuffers();
    simgralloc::clearCalls();

    std::vector<ThreadResult> results(kThreads);
    std::barrier<> gate(kThreads);
    std::vector<Worker> workers;
    workers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back(t, reference, shared, gate, results[t]);
    gRunToEnd(workers);

    // Every answer is the one the same question gets alone.
    for (int t = 0; t < kThreads; ++t) {
        for (const Mismatch& mismatch : results[t].mismatches) {
            ADD_FAILURE() << "thread " << t << ", " << mismatch.what << ": got " << mismatch.got
                          << ", alone " << mismatch.expected;
        }
        for (const auto& [handle, fd] : results[t].ionFds)
            EXPECT_EQ(fd, simgralloc::ionFdOf(handle)) << "thread " << t;
    }

    // Each key that caches was determined by exactly one trial allocation; a key that fails is
    // determined again by every request.
    std::map<Key, int> allocations;
    for (const simgralloc::CallRecord& call : simgralloc::calls()) {
        if (call.call != simgralloc::Call::Allocate || call.requestorName != kTrialRequestorName)
            continue;
        EXPECT_NE(call.usage & static_cast<uint32_t>(kTrialUsageBit), 0u);
        const int32_t usage = static_cast<int32_t>(call.usage) & ~kTrialUsageBit;
        ++allocations[{.format = call.format,
                       .usage = usage,
                       .width = static_cast<int32_t>(call.width),
                       .height = static_cast<int32_t>(call.height)}];
    }
    for (int row = 0; row < kRequestCount; ++row) {
        int requests = 0;
        for (const ThreadResult& result : results)
            requests += result.requestsPerRow[row];
        ASSERT_GT(requests, 1) << "row " << row << " is not asked often enough to race";
        const int expected = kRequests[row].cached ? 1 : requests;
        EXPECT_EQ(allocations[kRequests[row].key], expected)
            << gKeyText(kRequests[row].key) << " asked " << requests << " times";
        allocations.erase(kRequests[row].key);
    }
    EXPECT_TRUE(allocations.empty()) << "trial allocations for keys nobody asked for";

    // Every entry was dumped once, when it entered; every dumpToLog walk saw an ordered cache
    // holding only entries that belong there; the final walk sees exactly the expected keys.
    const std::vector<Key> expectedKeys = gExpectedKeys(reference);
    std::map<Key, int> insertionDumps;
    size_t walks = 0;
    for (int t = 0; t < kThreads; ++t) {
        const ThreadLog log = gSplitThreadLog(results[t].logLines);
        for (const Key& key : log.insertionDumps)
            ++insertionDumps[key];
        for (const std::vector<Key>& walk : log.walks) {
            EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end()) &&
                        std::adjacent_find(walk.begin(), walk.end()) == walk.end())
                << "thread " << t << " walked an unordered cache";
            EXPECT_TRUE(
                std::includes(expectedKeys.begin(), expectedKeys.end(), walk.begin(), walk.end()))
                << "thread " << t << " walked entries that do not belong";
        }
        walks += log.walks.size();
    }
    EXPECT_GT(walks, static_cast<size_t>(kThreads));
    for (const Key& key : expectedKeys) {
        EXPECT_EQ(insertionDumps[key], 1) << gKeyText(key);
        insertionDumps.erase(key);
    }
    EXPECT_TRUE(insertionDumps.empty()) << "dumps of keys that do not belong";

    std::vector<std::string> finalLines;
    gThreadLines = &finalLines;
    helper.dumpToLog();
    gThreadLines = nullptr;
    const ThreadLog finalLog = gSplitThreadLog(finalLines);
    ASSERT_EQ(finalLog.walks.size(), 1u);
    EXPECT_EQ(gKeyTexts(finalLog.walks[0]), gKeyTexts(expectedKeys));

    // No status change lost: each thread's last word on its bit, both presets, untouched bits.
    const uint32_t expectedStatus = kUntouchedBits | 0xC03u | 0x40000000u | gFinalThreadBits();
    for (int row = 0; row < kSharedBufferCount; ++row) {
        EXPECT_EQ(simgralloc::statusWord(shared[row]), expectedStatus)
            << "shared buffer " << row << std::hex << " differs in bits 0x"
            << (simgralloc::statusWord(shared[row]) ^ expectedStatus);
    }

    // Every trial buffer was released and every lock undone.
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    EXPECT_EQ(simgralloc::liveBuffers(), buffersBefore);
    for (buffer_handle_t handle : shared)
        simgralloc::destroyBuffer(handle);
}

}  // namespace
}  // namespace mmutils::testing
