#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/config_dir.h"

namespace dbprobe::platform {
namespace {

namespace fs = std::filesystem;

// Read-modify-write of a profile must not interleave within the process.
std::mutex& ProfileLock() {
    static std::mutex lock;
    return lock;
}

// A carriage return left inside a line (a file with mixed line ends) is blank
// too: a rewrite drops the one before the line feed, and a header or entry
// must not change its name between the write and the next read.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A profile as read: its lines without their line ends, and whether it may
// be written back. Only a regular file up to kMaxProfileBytes is read, opened
// without blocking so that a FIFO or a device cannot hold the program; such a
// file, or one that cannot be read, reads as empty and is never written: the
// user's file stays whole.
struct ProfileText {
    std::vector<std::string> lines;
    ProfileStatus status = ProfileStatus::Missing;
    std::string problem;
    bool crlf = false;
};

ProfileText ReadProfile(const fs::path& path) {
    ProfileText text;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return text;  // a missing file reads as empty
        text.status = ProfileStatus::Unusable;
        text.problem = std::strerror(errno);
        return text;
    }
    struct stat st {};
    std::string bytes;
    text.status = ProfileStatus::Unusable;
    if (fstat(fd, &st) != 0) {
        text.problem = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        text.problem = "not a regular file";
    } else if (st.st_size > static_cast<off_t>(kMaxProfileBytes)) {
        text.problem = "larger than 1 MiB";
    } else {
        // Read to the end, however the size changes meanwhile, up to the limit.
        char buffer[65536];
        text.status = ProfileStatus::Usable;
        while (true) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                text.status = ProfileStatus::Unusable;
                text.problem = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.size() > kMaxProfileBytes) {
                text.status = ProfileStatus::Unusable;
                text.problem = "larger than 1 MiB";
                break;
            }
        }
    }
    close(fd);
    if (text.status != ProfileStatus::Usable) return text;
    std::size_t at = 0;
    const std::size_t firstEnd = bytes.find('\n');
    text.crlf = firstEnd != std::string::npos && firstEnd > 0 && bytes[firstEnd - 1] == '\r';
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text.lines.push_back(std::move(line));
        at = end + 1;
    }
    return text;
}

// A section header's name, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    std::size_t close = line.find(']');
    return Trim(line.substr(0, close));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

// A "key=value" line; comments and lines without '=' are no entries.
std::optional<Entry> EntryOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Where a section's lines lie: header index and one past its last line.
struct SectionSpan {
    std::size_t header = 0;
    std::size_t end = 0;
};

std::optional<SectionSpan> FindSection(const std::vector<std::string>& lines,
                                       std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string_view> name = SectionName(lines[i]);
        if (!name || !SameName(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end])) ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, const SectionSpan& span,
                                   std::string_view key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        std::optional<Entry> entry = EntryOf(lines[i]);
        if (entry && SameName(entry->key, key)) return i;
    }
    return std::nullopt;
}

// The file a write lands in: a symbolic link is followed to its target, so
// that the link stays a link. A dangling link names the file to create.
fs::path WriteTarget(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// The process's umask, for the mode of a new file. Read from /proc so that no
// other thread ever sees the mask changed; set and restored only without it.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A file descriptor closed on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Replaces the file in one step so that a failed write leaves the old one.
// The temporary file is created exclusively (no name to guess, no link to
// follow) beside the file, and takes the original's mode and owner.
bool WriteLines(const fs::path& path, const ProfileText& text) {
    if (text.status == ProfileStatus::Unusable) return false;
    const fs::path target = WriteTarget(path);
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) return false;
    }
    std::string pattern = target.string() + ".XXXXXX";
    Descriptor temp;
    temp.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (temp.fd < 0) return false;
    struct stat original {};
    if (stat(target.c_str(), &original) == 0) {
        fchmod(temp.fd, original.st_mode & 07777);
        // Best effort: a file of another user stays theirs when we may say so.
        [[maybe_unused]] const int owned = fchown(temp.fd, original.st_uid, original.st_gid);
    } else {
        fchmod(temp.fd, 0666 & ~CurrentUmask());
    }
    std::string bytes;
    const char* end = text.crlf ? "\r\n" : "\n";
    for (const std::string& line : text.lines) bytes.append(line).append(end);
    const bool written = WriteAll(temp.fd, bytes) && fsync(temp.fd) == 0;
    const int closed = close(temp.fd);
    temp.fd = -1;
    if (!written || closed != 0 || rename(pattern.c_str(), target.c_str()) != 0) {
        unlink(pattern.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadProfileString(std::string_view file, std::string_view section,
                                             std::string_view key) {
    std::lock_guard guard(ProfileLock());
    const std::vector<std::string> lines = ReadProfile(ProfilePath(file)).lines;
    std::optional<SectionSpan> span = FindSection(lines, section);
    if (!span) return std::nullopt;
    std::optional<std::size_t> at = FindKey(lines, *span, key);
    if (!at) return std::nullopt;
    return std::string(EntryOf(lines[*at])->value);
}

long ReadProfileInt(std::string_view file, std::string_view section, std::string_view key,
                    long fallback) {
    std::optional<std::string> value = ReadProfileString(file, section, key);
    if (!value) return fallback;
    const char* start = value->c_str();
    const char* digits = start + ((*start == '-' || *start == '+') ? 1 : 0);
    if (*digits < '0' || *digits > '9') return fallback;
    // strtol clamps a number too large for a long.
    return std::strtol(start, nullptr, 10);
}

bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view value) {
    return WriteProfileEntries(file, section, {{std::string(key), std::string(value)}});
}

bool WriteProfileEntries(std::string_view file, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    std::lock_guard guard(ProfileLock());
    const fs::path path = ProfilePath(file);
    ProfileText text = ReadProfile(path);
    if (text.status == ProfileStatus::Unusable) return false;
    std::vector<std::string>& lines = text.lines;
    for (const auto& [key, value] : entries) {
        std::string entry = key + "=" + std::string(Trim(value));
        std::optional<SectionSpan> span = FindSection(lines, section);
        if (!span) {
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(std::move(entry));
        } else if (std::optional<std::size_t> at = FindKey(lines, *span, key)) {
            lines[*at] = std::move(entry);
        } else {
            // After the section's last entry, so that blank lines and comments
            // that lead into the next section stay where they are.
            std::size_t insertAt = span->header + 1;
            for (std::size_t i = span->header + 1; i < span->end; ++i)
                if (EntryOf(lines[i])) insertAt = i + 1;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
        }
    }
    return WriteLines(path, text);
}

bool DeleteProfileKey(std::string_view file, std::string_view section, std::string_view key) {
    std::lock_guard guard(ProfileLock());
    const fs::path path = ProfilePath(file);
    ProfileText text = ReadProfile(path);
    if (text.status == ProfileStatus::Unusable) return false;
    std::optional<SectionSpan> span = FindSection(text.lines, section);
    if (!span) return true;
    std::optional<std::size_t> at = FindKey(text.lines, *span, key);
    if (!at) return true;
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return WriteLines(path, text);
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(std::string_view file,
                                                                    std::string_view section) {
    std::lock_guard guard(ProfileLock());
    const std::vector<std::string> lines = ReadProfile(ProfilePath(file)).lines;
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<SectionSpan> span = FindSection(lines, section);
    if (!span) return entries;
    for (std::size_t i = span->header + 1; i < span->end; ++i)
        if (std::optional<Entry> entry = EntryOf(lines[i]))
            entries.emplace_back(std::string(entry->key), std::string(entry->value));
    return entries;
}

ProfileCheck CheckProfile(std::string_view file) {
    std::lock_guard guard(ProfileLock());
    ProfileText text = ReadProfile(ProfilePath(file));
    return {text.status, std::move(text.problem)};
}

}  // namespace dbprobe::platform
