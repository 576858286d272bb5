/*
 * Points the driver's configuration lookup at a fresh temporary directory holding a WIN.INI that
 * switches tracing on and names a log file, then reads that log back for assertions. The
 * constructor writes the INI, saves and overrides DBPROBE_CONFIG_DIR, and calls
 * odbc::ForgetTraceSettings so that the next lookup rereads it. The destructor undoes all three
 * steps in turn. Text, Executed and Count reread the whole log on every call, so they can be
 * called at any point in a test. UnfreedStatements works on any trace text and pairs allocation
 * lines with freeing lines by handle.
 */
#pragma once
// Switches the driver's ODBC call trace on for a test through a private
// WIN.INI, and reads back what was written.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/session/trace_logger.h"

namespace dbprobe::testing {

class TraceCapture {
public:
    TraceCapture() {
        // The process id plus a per-process counter keeps several captures in one test binary, or
        // parallel test binaries, from sharing a directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("dbprobe-trace-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        // Clears whatever a previous run with the same pid and counter left behind, so the log
        // starts empty.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        log_ = dir_ / "odbc.log";
        std::ofstream(dir_ / "WIN.INI") << "[ZQODBC]\nTrace=1\nTraceFile=" << log_.string() << "\n";
        if (const char* old = std::getenv("DBPROBE_CONFIG_DIR")) old_ = old;
        setenv("DBPROBE_CONFIG_DIR", dir_.c_str(), 1);
        // Drops the cached trace settings, so the driver picks up the new directory instead of
        // settings read before this capture existed.
        odbc::ForgetTraceSettings();
    }
    ~TraceCapture() {
        if (old_.empty())
            unsetenv("DBPROBE_CONFIG_DIR");
        else
            setenv("DBPROBE_CONFIG_DIR", old_.c_str(), 1);
        // Forgetting again after restoring makes later code reread the original configuration
        // rather than keep tracing into a deleted file.
        odbc::ForgetTraceSettings();
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(dir_, ignored);
    }

    // Rereads the log from disk each time, so text traced since the last call is included; if no
    // log has been written, the result is empty.
    std::string Text() const {
        std::ifstream in(log_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The SQL of every "Executing Statement <h>:" line, in order.
    std::vector<std::string> Executed() const {
        std::vector<std::string> sql;
        std::istringstream lines(Text());
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t at = line.find("Executing Statement ");
            if (at == std::string::npos) continue;
            const std::size_t colon = line.find(':', at);
            // Keeps everything after the first colon following the marker, including any leading
            // space; for example " SELECT 1 Time Taken: 3ms" becomes " SELECT 1".
            std::string text = line.substr(colon + 1);
            const std::size_t time = text.find(" Time Taken:");
            if (time != std::string::npos) text.resize(time);
            // Strips the carriage return that getline leaves when the log has CRLF line ends.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            sql.push_back(text);
        }
        return sql;
    }
    int Count(const std::string& fragment) const {
        const std::string text = Text();
        int count = 0;
        // Restarting one character past each hit counts overlapping occurrences: "aa" occurs twice
        // in "aaa".
        for (std::size_t at = text.find(fragment); at != std::string::npos;
             at = text.find(fragment, at + 1))
            ++count;
        return count;
    }

private:
    // Shared by every instance in the process and only ever incremented, so directory names are
    // not reused within a run.
    static inline int counter_ = 0;
    std::filesystem::path dir_;
    std::filesystem::path log_;
    // Empty when the variable was unset, which makes the destructor unset it again.
    std::string old_;
};

// The handles of "Allocating Statement H" lines that no later "Freeing
// Statement H" line matches, in order of allocation.
inline std::vector<std::string> UnfreedStatements(const std::string& trace) {
    std::vector<std::string> open;
    // The handle is the text from the given offset up to the next space or carriage return, or to
    // the end of the line.
    const auto handleAfter = [](const std::string& line, std::size_t at) {
        const std::size_t end = line.find_first_of(" \r", at);
        return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    std::istringstream lines(trace);
    std::string line;
    const std::string allocating = "Allocating Statement ", freeing = "Freeing Statement ";
    while (std::getline(lines, line)) {
        // A line carrying both markers is treated as an allocation only.
        if (std::size_t at = line.find(allocating); at != std::string::npos) {
            open.push_back(handleAfter(line, at + allocating.size()));
        } else if (std::size_t at2 = line.find(freeing); at2 != std::string::npos) {
            const std::string handle = handleAfter(line, at2 + freeing.size());
            // Only the first matching open handle is removed, so a handle allocated twice and
            // freed once stays listed once; a freeing line for an unknown handle is ignored.
            for (auto it = open.begin(); it != open.end(); ++it)
                if (*it == handle) {
                    open.erase(it);
                    break;
                }
        }
    }
    return open;
}

}  // namespace dbprobe::testing
