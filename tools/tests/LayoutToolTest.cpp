// mmutils-layout run as a user runs it: exit status, standard output and standard error, with the
// answers read from its own --json.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "support/ScratchFolder.h"

// Drives the mmutils-layout executable as a child process and compares its exit status and
// captured streams with expected texts. Every test goes through LayoutToolTest::run, which
// redirects the child's descriptors, waits for it and returns a ToolRun. Table and JSON reports
// are reduced to the same one-line text per request by gAnswersOfTable and gAnswersOfJson, so one
// comparison shows that both say the same. The tests work in a scratch folder made by SetUp, whose
// listing shows what the tool left behind. The child inherits this process's environment, so a
// variable has to be set before run is called and is taken back in TearDown.
extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kDumpStart[] = "D/mmutils/GrallocHelper: [dumpToLog] +";
constexpr char kDumpEnd[] = "D/mmutils/GrallocHelper: [dumpToLog] -";
// The level test expects this line with --loglevel 1 and expects it to be missing with --log
// alone, so its presence shows that the level reached the library, not merely that the log is
// shown.
constexpr char kTrace[] = "D/mmutils/GrallocHelper: [gQueryYCbCr] cr-y:";

// A file that cannot be opened reads as "(no file)", which keeps it apart from an empty one. The
// property test uses the same text for its "no file before" state, so one comparison covers both
// contents and absence.
std::string gRead(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "(no file)";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The last two fail in different ways: /dev/full opens normally and then refuses what is written
// with "No space left on device", while kClosed leaves the child without a descriptor 1 at all.
enum class Sink { kFile, kOneStream, kFull, kClosed };

struct ToolRun {
    // Stays -1 when the child cannot be started or ends by a signal, a value no exit status can
    // have, so a crash never passes for an expected failure.
    int status = -1;
    std::string out;
    std::string err;
};

class LayoutToolTest : public ::testing::Test {
  protected:
    // The folder must not exist yet, as mkdir fails on an existing one. The assertion then ends
    // the test before its body runs.
    void SetUp() override {
        mDirectory = mmutils::test::scratchPath("run");
        ASSERT_EQ(mkdir(mDirectory.c_str(), 0700), 0);
    }
    // unlink removes files and FIFOs but not folders, and rmdir takes only an empty folder, so a
    // test that makes a subfolder has to remove it itself. The variable is unset because the
    // environment belongs to the whole process and would otherwise reach the children of later
    // tests.
    void TearDown() override {
        for (const std::string& name : mmutils::test::folderNames(mDirectory))
            unlink((mDirectory + "/" + name).c_str());
        rmdir(mDirectory.c_str());
        unsetenv("MMUTILS_PROPERTY_FILE");
    }

    // Runs the tool; standard output into out (kOneStream: standard error too), or to /dev/full,
    // or closed.
    ToolRun run(const std::vector<std::string>& args, Sink sink = Sink::kFile) const {
        // The captures lie in the same folder whose listing the tests check, which is why run
        // removes both before it returns.
        const std::string outPath = mDirectory + "/.out";
        const std::string errPath = mDirectory + "/.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (sink == Sink::kClosed)
            posix_spawn_file_actions_addclose(&actions, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1,
                                             sink == Sink::kFull ? "/dev/full" : outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in the order they were added, so descriptor 1 is already open when it
        // is duplicated. Duplicating, instead of opening the path a second time, gives both
        // streams one file offset: their writes land one after another in the order they were
        // made, where two separate opens would overwrite each other.
        if (sink == Sink::kOneStream)
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn wants pointers to writable strings, so the arguments are copied. The
        // pointers are taken only after the last insertion, because growing the vector can move
        // its strings, and the copies have to outlive the spawn call.
        std::vector<std::string> copies = {MMUTILS_LAYOUT_TOOL};
        copies.insert(copies.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& copy : copies)
            argv.push_back(copy.data());
        // The argument list has no count; the null pointer is what ends it.
        argv.push_back(nullptr);
        ToolRun result;
        pid_t child = 0;
        int waitStatus = 0;
        // posix_spawn returns an error number, not -1, so 0 is success. It takes argv[0] as a path
        // without searching PATH. The conditions short-circuit: there is no wait without a child,
        // and the status is read only after a normal exit. The wait has no time limit, so a tool
        // that blocks also blocks the test.
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
            waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
            result.status = WEXITSTATUS(waitStatus);
        posix_spawn_file_actions_destroy(&actions);
        // With kFull and kClosed nothing was created at outPath, and with kOneStream nothing at
        // errPath. Reading them would give "(no file)", so those texts are left empty instead.
        result.out = sink == Sink::kFile || sink == Sink::kOneStream ? gRead(outPath) : "";
        result.err = sink == Sink::kOneStream ? "" : gRead(errPath);
        unlink(outPath.c_str());
        unlink(errPath.c_str());
        return result;
    }

    // A text that does not parse fails the test here, with the parser's errors and the whole
    // output, but does not stop it: the caller goes on with whatever root holds.
    static Json::Value json(const ToolRun& run) {
        Json::Value root;
        std::istringstream in(run.out);
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors))
            << errors << "\n"
            << run.out;
        return root;
    }

    // Made anew for each test. Besides the captures of run it holds the pictures, FIFOs, layout
    // documents and property files the tests need.
    std::string mDirectory;
};

// The answers of a table, one text per request: "status number [formatName format WxH
// plane,components,offset,size,stride,rows,pictureRows,pictureBytesPerRow ...]" ("-" where the
// planes have no facts).
std::vector<std::string> gAnswersOfTable(const std::string& table) {
    // A request line opens a new entry in the answers, and the lines up to the next request belong
    // to it.
    static const std::regex kRequest(R"(^\[[0-9]+\] request .*)");
    // Groups 1 and 2 are the status name and number. The rest is one of two forms: a format with
    // its code and size (groups 4 to 6), or a colon and the meaning of a failure, which leaves
    // groups 4 to 6 unmatched.
    static const std::regex kAnswer(
        R"(^    answer   ([A-Z_]+) \((-?[0-9]+)\)(  format (.*) \((0x[0-9a-f]+)\)  size ([0-9]+x[0-9]+)|: .*)$)");
    // Eight columns, of which components, picture rows and picture bytes per row may be "-". The
    // first column must be a number, so the heading of the columns does not match, and neither do
    // the notes below the planes.
    static const std::regex kPlane(
        R"(^ +([0-9]+) +([A-Za-z0-9]+|-) +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+|-) +([0-9]+|-)$)");
    std::vector<std::string> answers;
    std::istringstream lines(table);
    std::string line;
    std::smatch m;
    // Lines that match none of the patterns are skipped. An answer or plane line ahead of the
    // first request is skipped too, since back() on an empty vector is undefined. A request
    // without an answer line keeps an empty text, so the size of the result is still the number of
    // requests.
    while (std::getline(lines, line)) {
        if (std::regex_match(line, kRequest)) {
            answers.emplace_back();
        } else if (std::regex_match(line, m, kAnswer) && !answers.empty()) {
            answers.back() = m[1].str() + " " + m[2].str();
            // Only an answered request has a format here; a failed one stays at, say,
            // "NAME_NOT_FOUND -2". The table prints the code in hexadecimal and the JSON holds a
            // number, so 0x32315659 is turned into 842094169 to make the two comparable.
            if (m[4].matched)
                answers.back() += " " + m[4].str() + " " +
                                  std::to_string(std::stoul(m[5].str(), nullptr, 16)) + " " +
                                  m[6].str();
        } else if (std::regex_match(line, m, kPlane) && !answers.empty()) {
            answers.back() += " " + m[1].str();
            // Appends the seven columns after the plane number, giving for example
            // "1,Cr,307200,76800,320,240,240,320".
            for (size_t i = 2; i <= 8; ++i)
                answers.back() += "," + m[i].str();
        }
    }
    return answers;
}

// The same from the JSON document; plane offsets must be running sums of the sizes.
std::vector<std::string> gAnswersOfJson(const Json::Value& root) {
    std::vector<std::string> answers;
    for (const Json::Value& request : root["requests"]) {
        const std::string name = request["status"]["name"].asString();
        std::string answer = name + " " + std::to_string(request["status"]["number"].asInt());
        // A failed request is reduced to name and number, as in the table, and must not carry any
        // planes.
        if (name != "NO_ERROR") {
            EXPECT_FALSE(request.isMember("planes")) << name;
            answers.push_back(answer);
            continue;
        }
        answer += " " + request["formatName"].asString() + " " +
                  std::to_string(request["format"].asInt()) + " " +
                  std::to_string(request["width"].asInt()) + "x" +
                  std::to_string(request["height"].asInt());
        // For YV12 at 640x480 the sum runs 0, 307200, 384000. This holds for the library's
        // answers; a described layout may have gaps between its planes, so its JSON must not be
        // passed through here.
        uint64_t expectedOffset = 0;
        for (Json::ArrayIndex p = 0; p < request["planes"].size(); ++p) {
            const Json::Value& plane = request["planes"][p];
            EXPECT_EQ(plane["offsetInBytes"].asUInt64(), expectedOffset) << "plane " << p;
            expectedOffset += plane["sizeInBytes"].asUInt64();
            // A plane without facts lacks these keys in the JSON where the table prints "-".
            // Reading a missing key directly would give an empty text, and the two reports would
            // seem to differ.
            const auto known = [&](const char* key) {
                return plane.isMember(key) ? plane[key].asString() : std::string("-");
            };
            answer += " " + std::to_string(p) + "," + known("components") + "," +
                      plane["offsetInBytes"].asString() + "," + plane["sizeInBytes"].asString() +
                      "," + plane["rowStrideInBytes"].asString() + "," + plane["rows"].asString() +
                      "," + known("pictureRows") + "," + known("pictureBytesPerRow");
        }
        answers.push_back(answer);
    }
    return answers;
}

// Without arguments the tool answers a list of eight requests of its own. The table is checked in
// three steps: whole lines as text, then the parsed numbers of chosen requests, then all answers
// against a second run with --json.
TEST_F(LayoutToolTest, TheBuiltInRequestsAreAnsweredQuietly) {
    const ToolRun table = run({});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, "") << "the log is off by default";
    for (const char* request :
         {"[1] request  format RGBA_8888 (0x1)  usage 0 (0x0)  size 1920x1080\n",
          "[2] request  format YV12 (0x32315659)  usage 0 (0x0)  size 640x480\n",
          "[3] request  format YCrCb_420_SP (0x11)  usage 0 (0x0)  size 1920x1080\n",
          "[4] request  format IMPLEMENTATION_DEFINED (0x22)  usage 0|HW_CAMERA_ZSL (0x60000)  "
          "size 1920x1080\n",
          "[5] request  format IMPLEMENTATION_DEFINED (0x22)  usage 0|HW_VIDEO_ENCODER (0x10000)  "
          "size 1920x1080\n",
          "[6] request  format YCbCr_420_888 (0x23)  usage 0 (0x0)  size 1280x720\n",
          "[7] request  format RAW16 (0x20)  usage 0 (0x0)  size 4000x3000\n",
          "[8] request  format BLOB (0x21)  usage 0 (0x0)  size 1048576x1\n",
          "\n8 requests: 8 answered, 0 failed\n",
          "plane  components  offsetInBytes  sizeInBytes  rowStrideInBytes  rows  pictureRows  "
          "pictureBytesPerRow\n",
          // 0x22 as reported for camera ZSL: no facts, and the table says so.
          "         0           -              0      2592000              2400  1080            "
          "-                   -\n    no per-plane facts: as the allocator reports it (camera "
          "ZSL usage)"})
        EXPECT_THAT(table.out, HasSubstr(request));

    const std::vector<std::string> answers = gAnswersOfTable(table.out);
    // An assertion, because the indices below need all eight entries. The expected numbers follow
    // from stride times rows: for YV12 640 * 480 = 307200 and 320 * 240 = 76800, so Cb starts at
    // 307200 + 76800 = 384000; for NV21 1920 * 1088 = 2088960 and 1920 * 544 = 1044480.
    ASSERT_EQ(answers.size(), 8u);
    // YV12: three planes, Y then Cr then Cb, the chroma ones at half the rows and row bytes.
    EXPECT_EQ(answers[1],
              "NO_ERROR 0 YV12 842094169 640x480 0,Y,0,307200,640,480,480,640 "
              "1,Cr,307200,76800,320,240,240,320 2,Cb,384000,76800,320,240,240,320");
    // NV21 1920x1080: rows padded to 1088 below the picture, chroma interleaved.
    EXPECT_EQ(answers[2],
              "NO_ERROR 0 YCrCb_420_SP 17 1920x1080 0,Y,0,2088960,1920,1088,1080,1920 "
              "1,CrCb,2088960,1044480,1920,544,540,1920");
    // Size and stride are left open here, while the row count is fixed at the picture's height.
    // The three "-" are the fields that need facts of the format.
    EXPECT_THAT(answers[3], MatchesRegex(".* 0,-,0,[0-9]+,[0-9]+,1080,-,-"));
    EXPECT_THAT(answers[7], MatchesRegex(".* 0,-,0,1048576,1048576,1,-,-"));

    // The JSON says what the table says.
    const ToolRun document = run({"--json"});
    EXPECT_EQ(document.status, 0);
    EXPECT_EQ(document.err, "");
    EXPECT_THAT(document.out, Not(HasSubstr("[1] request")));
    const Json::Value root = json(document);
    EXPECT_EQ(gAnswersOfJson(root), answers);
    // The JSON array counts from 0, so this is the request the table numbers [4]. Its usage 393216
    // is the 0x60000 of the table.
    const Json::Value& zsl = root["requests"][3];
    EXPECT_FALSE(zsl["planeFacts"]["known"].asBool());
    EXPECT_THAT(zsl["planeFacts"]["note"].asString(), StartsWith("no per-plane facts: "));
    EXPECT_EQ(zsl["request"]["usage"].asUInt(), 393216u);
    EXPECT_EQ(zsl["request"]["usageName"].asString(), "0|HW_CAMERA_ZSL");
    // -q is still taken, and is what happens anyway.
    const ToolRun quiet = run({"--json", "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // Compared byte for byte, so the document must not hold anything that changes from run to run,
    // such as a time.
    EXPECT_EQ(quiet.out, document.out);
}

TEST_F(LayoutToolTest, TheLogShowsTheDumpAfterTheAnswers) {
    for (const char* option : {"--log", "-v"}) {
        const ToolRun logged = run({option, "--format", "NV21", "--size", "64x64"});
        EXPECT_EQ(logged.status, 0) << option;
        EXPECT_THAT(logged.err, HasSubstr("D/mmutils/GrallocHelper: [dump] ")) << option;
        EXPECT_THAT(logged.err, HasSubstr(kDumpEnd)) << option;
    }
    // On one stream, the dump follows the table.
    const ToolRun all = run({"--log"}, Sink::kOneStream);
    const size_t tableEnd = all.out.find("8 requests: 8 answered");
    const size_t dumpStart = all.out.find(kDumpStart);
    ASSERT_NE(tableEnd, std::string::npos) << all.out;
    ASSERT_NE(dumpStart, std::string::npos) << all.out;
    EXPECT_GT(dumpStart, tableEnd);
    EXPECT_GT(all.out.find(kDumpEnd), dumpStart);
}

TEST_F(LayoutToolTest, OneRequestInAnyOrderAndSeveralByRequest) {
    const ToolRun one = run(
        {"--format", "NV21", "--size", "4000x3000", "--usage", "HW_CAMERA_WRITE|SW_READ_OFTEN"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "");
    // The usage names come out in the tool's order, not in the order typed: the argument has
    // HW_CAMERA_WRITE first, the report SW_READ_OFTEN. The number is the union of both, 0x20000 |
    // 0x3 = 0x20003.
    EXPECT_THAT(one.out, HasSubstr("[1] request  format YCrCb_420_SP (0x11)  usage "
                                   "0|SW_READ_OFTEN|HW_CAMERA_WRITE (0x20003)  size 4000x3000\n"));
    EXPECT_THAT(one.out, HasSubstr("\n1 request: 1 answered, 0 failed\n"));

    const ToolRun two = run({"--request", "NV21:64x64", "--request", "YV12:640x480", "--json"});
    EXPECT_EQ(two.status, 0);
    const Json::Value root = json(two);
    ASSERT_EQ(root["requests"].size(), 2u);
    EXPECT_EQ(root["requests"][0]["formatName"].asString(), "YCrCb_420_SP");
    EXPECT_EQ(root["requests"][1]["formatName"].asString(), "YV12");
    EXPECT_EQ(root["requests"][1]["planes"].size(), 3u);
}

// Usage is a bit set: bit 31 is shown as the unsigned number it is, never as a negative one.
TEST_F(LayoutToolTest, AUsageWithBit31IsUnsigned) {
    // 0x80000003 is 2147483648 + 3 = 2147483651, which a signed 32-bit integer would show as
    // -2147483645. Bit 31 has no usage name, so the list names only SW_READ_OFTEN while the number
    // keeps every bit.
    const std::vector<std::string> request = {"--format", "NV21",    "--size",
                                              "64x64",    "--usage", "0x80000003"};
    const ToolRun table = run(request);
    EXPECT_EQ(table.status, 0);
    EXPECT_THAT(table.out, HasSubstr("usage 0|SW_READ_OFTEN (0x80000003)  size 64x64\n"));
    std::vector<std::string> asJson = request;
    asJson.push_back("--json");
    const ToolRun document = run(asJson);
    // The raw text is checked as well as the parsed value, so that the number is known to be
    // written plainly, as an unsigned decimal.
    EXPECT_THAT(document.out, HasSubstr("\"usage\" : 2147483651,"));
    const Json::Value usage = json(document)["requests"][0]["request"]["usage"];
    EXPECT_TRUE(usage.isUInt());
    EXPECT_EQ(usage.asUInt(), 2147483651u);
}

TEST_F(LayoutToolTest, AFailedRequestSaysWhatItMeansAndTheOthersAreAnswered) {
    // Failures and successes alternate, so the answer to YV12 after the refused RGB_565 shows that
    // a failure does not end the run. The two failures differ in kind: RGB_565 is a named format
    // without a plane rule, 0x99 a code without a name, printed as the bare number.
    const std::vector<std::string> requests = {"--request",     "RGBA_8888:64x48", "--request",
                                               "RGB_565:64x48", "--request",       "YV12:32x16",
                                               "--request",     "0x99:64x64"};
    const ToolRun table = run(requests);
    // One failed request is enough for status 1, even though others were answered. The reason
    // stands in the report, and standard error stays empty.
    EXPECT_EQ(table.status, 1);
    EXPECT_EQ(table.err, "");
    EXPECT_THAT(table.out, HasSubstr("[2] request  format RGB_565 (0x4)  usage 0 (0x0)  size "
                                     "64x48\n    answer   NAME_NOT_FOUND (-2): the library has no "
                                     "plane rule for this format\n"));
    EXPECT_THAT(table.out, HasSubstr("[4] request  format 0x99  usage 0 (0x0)  size 64x64\n    "
                                     "answer   NO_MEMORY (-12): the allocator refused the "
                                     "request: a format it does not know, or a size past its "
                                     "limits\n"));
    EXPECT_THAT(table.out, HasSubstr("\n4 requests: 2 answered, 2 failed\n"));
    const std::vector<std::string> answers = gAnswersOfTable(table.out);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_THAT(answers[0], StartsWith("NO_ERROR 0 RGBA_8888 1 "));
    EXPECT_THAT(answers[2], StartsWith("NO_ERROR 0 YV12 "));

    std::vector<std::string> asJson = requests;
    asJson.push_back("--json");
    const ToolRun document = run(asJson);
    EXPECT_EQ(document.status, 1);
    const Json::Value root = json(document);
    // Covers the failed requests too, as both readers reduce them to status name and number. The
    // meaning is not part of that text and is checked separately below.
    EXPECT_EQ(gAnswersOfJson(root), answers);
    EXPECT_EQ(root["requests"][1]["status"]["meaning"].asString(),
              "the library has no plane rule for this format");
    EXPECT_THAT(root["requests"][3]["status"]["meaning"].asString(),
                StartsWith("the allocator refused the request"));
    EXPECT_FALSE(root["requests"][0]["status"].isMember("meaning"));

    // An alias asks for its named code; the report keeps the library's name.
    const ToolRun alias = run({"--format", "nv21", "--size", "64x48"});
    EXPECT_EQ(alias.status, 0);
    EXPECT_THAT(alias.out,
                HasSubstr("[1] request  format YCrCb_420_SP (0x11)  usage 0 (0x0)  size 64x48\n"));
}

// One command line to be refused, and a part of the message it must give.
struct BadInput {
    std::vector<std::string> args;
    const char* message;
};

TEST_F(LayoutToolTest, BadInputIsOneLineAndNothingIsAsked) {
    // Opening a FIFO for writing blocks until something reads it, and nothing does here. A tool
    // that opened the path before looking at its type would hang this test.
    const std::string fifo = mDirectory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The message has to echo this path cut short, and the loop below holds every message under
    // 1024 bytes. The expected text gives only the first digits of the length, since the rest
    // depends on the scratch folder's path.
    const std::string longPath = mDirectory + "/" + std::string(100000, 'p') + "/x.svg";
    // A few cases turn on how the text is read. "0x64" as a size is width 0 and height 64, not a
    // hexadecimal number, so it is well formed but not positive, while "-5x64" is malformed. Bytes
    // that are not printable must come back as \xNN, so that neither a control byte nor an escape
    // sequence reaches the terminal.
    const BadInput cases[] = {
        {{"--format", "NOPE", "--size", "64x64"}, "unknown format 'NOPE'; names: RGBA_8888 "},
        {{"--usage", "SW_READ_OFTEN|SW_READ_RARELY", "--format", "1", "--size", "1x1"},
         "give one field two values"},
        {{"--format", "RGBA_8888", "--size", "64"}, "malformed size '64'"},
        {{"--format", "RGBA_8888", "--size", "0x64"}, "size '0x64' is not positive"},
        {{"--format", "RGBA_8888", "--size", "-5x64"}, "malformed size '-5x64'"},
        {{"--format", "RGBA_8888", "--usage", "SW_READ_SOMETIMES", "--size", "64x64"},
         "unknown usage name 'SW_READ_SOMETIMES'"},
        {{"--format", "RGBA_8888", "--size", "64x64", "--bogus"}, "unknown option '--bogus'"},
        {{"--format", "RGBA_8888", "--size"}, "option '--size' needs a value"},
        {{"--size", "64x64"}, "--size '64x64' needs a --format"},
        {{"--format", "NV21", "--size", "8x8", "--size", "9x9"}, "option '--size' is given twice"},
        {{"--request", "NV21:8x8", "--format", "NV21"}, "--request cannot be mixed"},
        {{"--svg", "a.svg", "--svg", "b.svg"}, "option '--svg' is given twice"},
        {{"--format", "\xff\x01", "--size", "8x8"}, "unknown format '\\xff\\x01'"},
        {{"--format", "NV\x7f", "--size", "8x8"}, "unknown format 'NV\\x7f'"},  // DEL
        // A picture that could not be written whole, or could block, is refused before anything
        // is asked; the path echoed like any other argument.
        {{"--format", "YV12", "--size", "64x32", "--svg", "/dev/full"},
         "cannot write the picture to '/dev/full': it is not a regular file"},
        {{"--format", "YV12", "--size", "64x32", "--svg", fifo},
         "/fifo': it is not a regular file"},
        {{"--format", "YV12", "--size", "64x32", "--svg", mDirectory}, "': it is a folder"},
        {{"--format", "YV12", "--size", "64x32", "--svg", mDirectory + "/no folder/x.svg"},
         "/no folder/x.svg': No such file or directory"},
        {{"--svg", longPath}, "'... (cut: 100"},
        {{"--svg", mDirectory + "/\x1b[31m/x.svg"}, "/\\x1b[31m/x.svg': No such file"},
    };
    for (const BadInput& c : cases) {
        // Shortened for the failure messages only; the case with the long path would otherwise
        // print all of it each time.
        const std::string args = ::testing::PrintToString(c.args).substr(0, 200);
        const ToolRun bad = run(c.args);
        EXPECT_EQ(bad.status, 2) << args;
        EXPECT_EQ(bad.out, "") << args;
        // MatchesRegex has to match the whole text, so this allows exactly one line, with the
        // tool's name in front and a newline at the end.
        EXPECT_THAT(bad.err, MatchesRegex("mmutils-layout: [^\n]+\n")) << args;
        EXPECT_THAT(bad.err, HasSubstr(c.message)) << args;
        EXPECT_LT(bad.err.size(), 1024u) << args;
    }
    // Looked at after all cases: a tool that wrote a temporary file and renamed it over the path
    // would have left a regular file in place of the FIFO.
    struct stat status = {};
    ASSERT_EQ(stat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO is left as it was";
    EXPECT_THAT(mmutils::test::folderNames(mDirectory), ::testing::ElementsAre("fifo"))
        << "no file is written";
}

TEST_F(LayoutToolTest, AnOutputThatCannotBeWrittenWholeIsSaidInOneLine) {
    // A report, help or version that cannot be written is an error of its own: to a full device,
    // and to a standard output that is closed.
    const std::vector<std::vector<std::string>> argsList = {
        {}, {"--json"}, {"-q"}, {"--help"}, {"--version"}};
    for (const std::vector<std::string>& args : argsList) {
        // A text as short as the version can sit in a stream's buffer until the flush, so the tool
        // must check the flush as well as the writes to notice a full device. With descriptor 1
        // closed, the next file the child opens gets that number, and output meant for standard
        // output could end up in it.
        for (const Sink sink : {Sink::kFull, Sink::kClosed}) {
            const ToolRun failed = run(args, sink);
            const std::string what = ::testing::PrintToString(args) +
                                     (sink == Sink::kFull ? " to /dev/full" : " to closed");
            EXPECT_EQ(failed.status, 3) << what;
            // The reason after the colon is left open, as it differs between a full device and a
            // closed descriptor. Status 3 keeps this apart from 1, a failed request, and 2, bad
            // input.
            EXPECT_THAT(failed.err,
                        MatchesRegex("mmutils-layout: cannot write the (report|help|version) to "
                                     "standard output: [^\n]+\n"))
                << what;
        }
    }
    // The picture on standard output, in place of the report.
    const ToolRun full = run({"--format", "YV12", "--size", "64x32", "--svg", "-"}, Sink::kFull);
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err,
              "mmutils-layout: cannot write the picture to standard output: No space left on "
              "device\n");
}

TEST_F(LayoutToolTest, APictureIsWrittenWholeToAFileOrStandardOutput) {
    const std::string path = mDirectory + "/picture.svg";
    // The temporary stream is closed at the end of this statement, so the old contents are on disk
    // before the tool runs. The checks on the start and end of the file then show that they were
    // replaced, not added to.
    std::ofstream(path) << "an older picture";
    const ToolRun drawn = run({"--format", "YV12", "--size", "64x32", "--svg", path});
    EXPECT_EQ(drawn.status, 0);
    EXPECT_THAT(drawn.out, HasSubstr("1 request: 1 answered, 0 failed"));
    const std::string svg = gRead(path);
    EXPECT_THAT(svg, StartsWith("<?xml "));
    EXPECT_THAT(svg, HasSubstr("<svg "));
    EXPECT_THAT(svg, testing::EndsWith("</svg>\n"));
    EXPECT_THAT(mmutils::test::folderNames(mDirectory), ::testing::ElementsAre("picture.svg"))
        << "no temporary file is left";

    const ToolRun standardOutput = run({"--format", "YV12", "--size", "64x32", "--svg", "-"});
    EXPECT_EQ(standardOutput.status, 0);
    // Drawing the same request twice has to give the same bytes, whichever way the picture leaves
    // the tool.
    EXPECT_EQ(standardOutput.out, svg) << "the picture alone, without the table";
    EXPECT_THAT(mmutils::test::folderNames(mDirectory), ::testing::ElementsAre("picture.svg"))
        << "no file '-'";
}

// The pictures in the tool's folder are the tool's own: made again, they are the files committed.
TEST_F(LayoutToolTest, TheCommittedPicturesAreWhatTheToolDraws) {
    for (const auto& [format, size] :
         {std::pair{"YCrCb_420_SP", "1920x1080"}, std::pair{"YV12", "640x480"}}) {
        // The file name is built from format and size, as in "YV12-640x480.svg".
        const std::string name = std::string(format) + "-" + size + ".svg";
        const ToolRun drawn = run({"--format", format, "--size", size, "--svg", "-"});
        EXPECT_EQ(drawn.status, 0) << name;
        // EXPECT_TRUE on a comparison instead of EXPECT_EQ, so that a difference prints the
        // command that makes the picture again and not two whole SVG texts. A missing picture
        // reads as "(no file)" and ends in the same message.
        EXPECT_TRUE(drawn.out == gRead(std::string(MMUTILS_LAYOUT_PICTURES) + "/" + name))
            << MMUTILS_LAYOUT_PICTURES << "/" << name
            << " is not what the tool draws now; make it again with\nmmutils-layout --format "
            << format << " --size " << size << " --svg " << MMUTILS_LAYOUT_PICTURES << "/" << name;
    }
}

TEST_F(LayoutToolTest, LogLevelRunsTheLibraryVerboseAndLeavesThePropertiesAsTheyWere) {
    // Without a property file named, a temporary one goes to TMPDIR and is gone afterwards.
    {
        // Holds for this block only. Temporary files have to land in the scratch folder for the
        // listing at the end of the block to show any that were left, including after the run that
        // fails.
        const mmutils::test::ScopedTmpdir tmpdir(mDirectory);
        // The run to compare with: the log is on but no level is given, and the trace must be
        // missing. The next run gives only the level, and that alone has to bring the trace to
        // standard error.
        const ToolRun plain = run({"--format", "YV12", "--size", "96x64", "--log"});
        EXPECT_EQ(plain.status, 0);
        EXPECT_THAT(plain.err, Not(HasSubstr(kTrace)));
        const ToolRun verbose = run({"--loglevel", "1", "--format", "YV12", "--size", "96x64"});
        EXPECT_EQ(verbose.status, 0);
        EXPECT_THAT(verbose.err, HasSubstr(kTrace));
        EXPECT_THAT(verbose.out, HasSubstr("1 request: 1 answered, 0 failed"));
        // -q wins over the log that --loglevel would otherwise show.
        const ToolRun quiet = run({"--loglevel", "1", "-q", "--format", "YV12", "--size", "96x64"});
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "");
        const ToolRun failing = run({"--loglevel", "1", "--format", "RGB_565", "--size", "96x64"});
        EXPECT_EQ(failing.status, 1);
        EXPECT_THAT(mmutils::test::folderNames(mDirectory), ::testing::IsEmpty())
            << "temporary files left behind";
    }

    // A named property file is where the property is set for the run, as on a device: the run
    // sees the new level, and afterwards the file is as it was, also after a failed run; a file
    // that was not there is not there afterwards.
    const std::string properties = mDirectory + "/properties";
    // Set in the test's own process and inherited by every child from here on, until it is set
    // again below or unset in TearDown.
    setenv("MMUTILS_PROPERTY_FILE", properties.c_str(), 1);
    // Three states to come back to: the property already there with another value, a file without
    // the property, and no file. Each is tried with a request that is answered and one that fails,
    // six runs in all.
    for (const char* before :
         {"debug.other=x\ndebug.mmutils.gralloc.loglevel=0\n", "debug.other=x\n", "(no file)"}) {
        for (const auto& [format, status] : {std::pair{"YV12", 0}, std::pair{"RGB_565", 1}}) {
            // Every run starts from exactly the state under test, not from what the run before it
            // left.
            unlink(properties.c_str());
            if (std::string(before) != "(no file)")
                std::ofstream(properties) << before;
            const ToolRun named = run({"--loglevel", "1", "--format", format, "--size", "96x64"});
            EXPECT_EQ(named.status, status) << before << format;
            if (status == 0) {
                EXPECT_THAT(named.err, HasSubstr(kTrace)) << before;
            }
            // Compares the whole file, so the unrelated debug.other line has to survive as well,
            // and in the third state the file must be gone again.
            EXPECT_EQ(gRead(properties), before) << format;
        }
    }
    unlink(properties.c_str());

    // The property cannot be set: nothing is asked, and the one line says why.
    setenv("MMUTILS_PROPERTY_FILE", (mDirectory + "/no-such-folder/properties").c_str(), 1);
    // The folder of the property file does not exist, so the file cannot be made. This counts as a
    // failed run, status 1, not as bad input, and no report is printed.
    const ToolRun unset = run({"--loglevel", "1", "--format", "YV12", "--size", "96x64"});
    EXPECT_EQ(unset.status, 1);
    EXPECT_EQ(unset.err,
              "mmutils-layout: cannot set debug.mmutils.gralloc.loglevel: No such file or "
              "directory\n");
    EXPECT_EQ(unset.out, "");
    // An ignored property file is said once, and the reason it cannot be set once.
    setenv("MMUTILS_PROPERTY_FILE", mDirectory.c_str(), 1);
    // The path names a folder this time. The exact comparison allows each of the two lines only
    // once, even if the properties are looked up several times during the run.
    const ToolRun ignored = run({"--loglevel", "1", "--format", "YV12", "--size", "96x64"});
    EXPECT_EQ(ignored.status, 1);
    EXPECT_EQ(ignored.err, "properties_host: ignoring MMUTILS_PROPERTY_FILE=" + mDirectory +
                               ": not a regular file\nmmutils-layout: cannot set "
                               "debug.mmutils.gralloc.loglevel: Invalid argument\n");
    EXPECT_EQ(ignored.out, "");
}

// The words of a text, split at blanks and new lines.
std::vector<std::string> gWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// The words under a heading of the help's name lists, up to the next heading or blank line.
std::vector<std::string> gGroup(const std::string& help, const std::string& heading) {
    const size_t at = help.find("\n  " + heading + ":\n");
    if (at == std::string::npos)
        return {};
    const size_t start = help.find('\n', at + 1) + 1;
    size_t end = start;
    while (end < help.size() && help.compare(end, 4, "    ") == 0)
        end = help.find('\n', end) + 1;
    return gWords(help.substr(start, end - start));
}

std::string gText(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

// The help names each format under the answer the library gives a small request of it, every
// alias with its format, and every usage name.
TEST_F(LayoutToolTest, TheHelpListsTheNamesByTheLibrarysAnswer) {
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* text : {"usage: mmutils-layout [OPTIONS]", "--request F:WxH[:U]", "--log, -v",
                             "-q, --quiet", "--version", "MMUTILS_PROPERTY_FILE",
                             "3 the report,\nthe picture or this text could not be written whole"})
        EXPECT_THAT(help.out, HasSubstr(text));

    // The library is called directly in this process, to have its own answers to hold the child's
    // help text against.
    mmutils::IGrallocHelper& helper = *mmutils::IGrallocHelper::singleton();
    const std::vector<std::string> answered = gGroup(help.out, "answered");
    const std::vector<std::string> withoutRule =
        gGroup(help.out, "NAME_NOT_FOUND (-2), the library has no plane rule for this format");
    EXPECT_THAT(withoutRule, ::testing::ElementsAre("RGBX_8888", "RGB_565", "YCbCr_422_SP", "Y16"));
    size_t named = 0;
    // Every code up to 0xFFF that has a name is asked for at 64x48, and the status decides which
    // of the two lists must hold the name; any error counts as having no rule.
    for (int32_t code = 0; code <= 0xFFF; ++code) {
        const std::string name = gText(helper.formatName(code));
        if (name.empty())
            continue;
        ++named;
        mmutils::GrallocAllocRequest request;
        request.format = code;
        request.width = 64;
        request.height = 48;
        mmutils::GrallocStaticInfo info;
        const android::status_t status = helper.query(&request, &info);
        EXPECT_THAT(status == android::NO_ERROR ? answered : withoutRule, ::testing::Contains(name))
            << name;
    }
    // The loop shows that no name is missing; this count shows that the lists hold nothing more.
    // The three added formats have four-character codes far above 0xFFF, such as 0x32315659 for
    // YV12, so the loop does not reach them.
    EXPECT_EQ(answered.size() + withoutRule.size(), named + 3) << "with Y8, Y16 and YV12";
    // The formats only described are not asked: the library has no plane rule for them.
    EXPECT_THAT(
        gGroup(help.out, "described by a layout, the library having no plane rule (LAYOUT below)"),
        ::testing::ElementsAre("YCbCr_422_SP", "RAW10", "RAW12", "YCBCR_P010", "Y16", "I420",
                               "NV12"));
    // An alias and its format are written without blanks around the "=", so each pair is a single
    // word.
    const std::vector<std::string> aliases = gGroup(help.out, "aliases");
    for (const char* alias : {"NV21=YCrCb_420_SP", "NV16=YCbCr_422_SP", "YUY2=YCbCr_422_I",
                              "YUYV=YCbCr_422_I", "GREY=Y8", "PRIVATE=IMPLEMENTATION_DEFINED"})
        EXPECT_THAT(aliases, ::testing::Contains(alias));
    const size_t usages = help.out.find("\nUsage names");
    // substr throws when given npos, so the heading has to be found before the text after it is
    // cut out. It starts at the beginning of a line, without the two blanks gGroup looks for.
    ASSERT_NE(usages, std::string::npos);
    const std::vector<std::string> usageWords = gWords(help.out.substr(usages));
    for (const char* usage : {"SW_READ_OFTEN", "SW_WRITE_RARELY", "HW_TEXTURE", "HW_CAMERA_WRITE",
                              "HW_CAMERA_ZSL", "HW_VIDEO_ENCODER"})
        EXPECT_THAT(usageWords, ::testing::Contains(usage));
}

// A layout the command line describes, or a layout document, shown as the library's answers are:
// the table with its gaps, the JSON that reads back as the same layout, the picture.
TEST_F(LayoutToolTest, ADescribedLayoutOrADocumentIsShownAsAnAnswerIs) {
    // The numbers are chosen to leave two gaps. Plane 0 ends at 2048 * 1080 = 2211840 and plane 1
    // starts at 2228224, 16384 later. Plane 1 takes 2048 * 540 = 1105920 and ends at 3334144,
    // which is 4096 short of the buffer size 3338240.
    const std::vector<std::string> described = {
        "--format",  "NV12",      "--size",    "1920x1080",     "--strides",
        "2048,2048", "--offsets", "0,2228224", "--buffer-size", "3338240"};
    const ToolRun table = run(described);
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out,
              "[1] layout   format NV12 (0x3231564e)  size 1920x1080, described: not asked of "
              "the library\n"
              "     plane  components  offsetInBytes  sizeInBytes  rowStrideInBytes  rows  "
              "pictureRows  pictureBytesPerRow\n"
              "         0           Y              0      2211840              2048  1080         "
              "1080                1920\n"
              "         1        CbCr        2228224      1105920              2048   540          "
              "540                1920\n"
              "    plane 1 interleaves Cb and Cr, Cb first, at half the width and height\n"
              "    plane 1 starts 16384 bytes after the plane before it ends\n"
              "    the buffer ends 4096 bytes after the last plane\n");
    std::vector<std::string> json = described;
    json.insert(json.begin(), "--json");
    // An assertion, since the document printed here is the input of the runs below.
    const ToolRun document = run(json);
    ASSERT_EQ(document.status, 0) << document.err;
    const std::string path = mDirectory + "/nv12.json";
    std::ofstream(path) << document.out;
    // The round trip: the tool's own JSON, read back with --layout, must give the same table, and
    // in the next run the same JSON, as the command line that described it.
    const ToolRun shown = run({"--layout", path});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, table.out);
    EXPECT_EQ(run({"--json", "--layout", path}).out, document.out);
    const ToolRun picture = run({"--layout", path, "--svg", "-"});
    EXPECT_EQ(picture.status, 0) << picture.err;
    EXPECT_THAT(picture.out, HasSubstr(">16384 bytes between planes</text>"));
    EXPECT_THAT(picture.out, HasSubstr(">4096 bytes after the last plane</text>"));
    // A format only described is laid out tight where nothing more is said.
    const ToolRun tight = run({"--format", "RAW10", "--size", "4000x3000"});
    EXPECT_EQ(tight.status, 0) << tight.err;
    EXPECT_THAT(tight.out,
                HasSubstr("         0       RAW10              0     15000000"
                          "              5000  3000         3000                5000\n"));
    unlink(path.c_str());

    // Each error is the start of the message after the tool's name; the rest is left open, as it
    // can hold a path. NV12 at 64 pixels wide needs 64 bytes per row in its first plane, which is
    // why strides of 32 are refused.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } faults[] = {
        {{"--layout", mDirectory + "/missing.json"}, "cannot read --layout '"},
        {{"--request", "NV21:8x8", "--layout", "x.json"}, "--request cannot be mixed with"},
        {{"--format", "NV12", "--size", "64x48", "--strides", "32,32"},
         "the command line's layout: planes[0].rowStrideInBytes: 32 is less than the picture's "
         "64 bytes per row"},
        {{"--format", "NV12", "--size", "64x48", "--usage", "3"},
         "--usage '3' picks one of the library's layouts"},
    };
    for (const auto& fault : faults) {
        const ToolRun refused = run(fault.arguments);
        EXPECT_EQ(refused.status, 2) << fault.error;
        EXPECT_THAT(refused.err, StartsWith("mmutils-layout: " + fault.error));
        EXPECT_EQ(refused.out, "");
    }
}

TEST_F(LayoutToolTest, TheVersionIsTheProjects) {
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared whole with the macro this test was compiled with, so tool and test have to be built
    // with the same version.
    EXPECT_EQ(version.out, std::string("mmutils-layout ") + MMUTILS_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

}  // namespace
