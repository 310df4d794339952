// Captures every line the library writes to the system log, through liblog's own logger hook.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <android/log.h>

namespace mmutils::testing {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

class LogCapture {
  public:
    // Installs the capturing logger (once per process) and lowers liblog's bar to VERBOSE, so
    // debug lines reach it. Starts empty.
    LogCapture() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            __android_log_set_logger(&LogCapture::record);
            __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
        });
        clear();
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        storage().clear();
    }

    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> lock(mutex());
        return storage();
    }

    // Lines of one priority, texts only.
    std::vector<std::string> texts(int priority) const {
        std::vector<std::string> out;
        for (const LogLine& line : lines()) {
            if (line.priority == priority)
                out.push_back(line.text);
        }
        return out;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const LogLine& line : lines())
            out.push_back(line.text);
        return out;
    }

    // Waits until a line with exactly this text has been captured; false when the timeout passes
    // first.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(mutex());
        return lineAdded().wait_for(lock, timeout, [&] {
            for (const LogLine& line : storage()) {
                if (line.text == text)
                    return true;
            }
            return false;
        });
    }

    // Lines whose text contains needle.
    size_t count(const std::string& needle) const {
        size_t n = 0;
        for (const LogLine& line : lines())
            n += line.text.find(needle) != std::string::npos;
        return n;
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& lineAdded() {
        static std::condition_variable c;
        return c;
    }
    static std::vector<LogLine>& storage() {
        static std::vector<LogLine> captured;
        return captured;
    }

    static void record(const struct __android_logger_data* data, const char* message) {
        {
            std::lock_guard<std::mutex> lock(mutex());
            storage().push_back({data->priority, data->tag != nullptr ? data->tag : "", message});
        }
        lineAdded().notify_all();
    }
};

// The trailer every error line ends with: " (routine){#line:path}", path inside the repository.
inline std::string errorTrailerPattern(const std::string& routine) {
    return " \\(" + routine + "\\)\\{#[0-9]+:hardware/mmutils/gralloc/GrallocHelper\\.cpp\\}$";
}

}  // namespace mmutils::testing
