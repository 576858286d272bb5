#pragma once
// Profile (INI) files: bracketed sections of "key=value" entries.
//
// Sections and keys match without regard to case, values lose their
// surrounding blanks, and lines starting with ';' are comments. A file that
// does not exist reads as empty. A name without a directory ("WIN.INI",
// "dbprobe.INI") lives in the configuration directory (see config_dir.h).
// Writing keeps every other line as it was, comments and order included, and
// the line ends (CRLF stays CRLF).
//
// The user may edit these files, or put something else in their place: only a
// regular file of up to 1 MiB is read, opened without blocking (a FIFO or a
// device is skipped). Such a file, or one that exists but cannot be read,
// reads as empty and is never written. A write replaces the file in one step
// through a temporary file created exclusively beside it, keeps the file's
// mode, and goes through a symbolic link to its target.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dbprobe::platform {

inline constexpr std::size_t kMaxProfileBytes = 1024 * 1024;

enum class ProfileStatus {
    Missing,   // reads as empty; a write creates it
    Usable,    // a readable regular file within the size limit
    Unusable,  // exists but is unreadable, not a regular file or too large: left alone
};

struct ProfileCheck {
    ProfileStatus status = ProfileStatus::Missing;
    std::string problem;  // why it is unusable, for a warning
};

// What reading and writing the file would meet.
ProfileCheck CheckProfile(std::string_view file);

// The entry's value; nothing when the file, section or key is missing.
std::optional<std::string> ReadProfileString(std::string_view file, std::string_view section,
                                             std::string_view key);

// The decimal integer at the start of the entry's value (an optional sign,
// then digits; what follows is ignored). fallback when the entry is missing or
// does not start with a number.
long ReadProfileInt(std::string_view file, std::string_view section, std::string_view key,
                    long fallback);

// Sets the entry, adding the section and key when missing. Creates the file
// and its directories. false when the file could not be written or is
// unusable (above).
bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view value);

// Sets several entries of one section in one rewrite of the file.
bool WriteProfileEntries(std::string_view file, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& entries);

// The entries of a section in file order (key, value); empty when missing.
std::vector<std::pair<std::string, std::string>> ReadProfileSection(std::string_view file,
                                                                    std::string_view section);

// Removes the entry; true when the file is as asked afterwards (also when the
// entry was never there).
bool DeleteProfileKey(std::string_view file, std::string_view section, std::string_view key);

}  // namespace dbprobe::platform
