/*
 * Keeps named string values in sections of a profile file, and falls back to an in-memory map when
 * the file exists but cannot be used. Fetch and Update choose where each call goes: to the memory
 * map, to the bookkeeping snapshot or write batch while Initialise or Terminate is running, or
 * straight to the file. Initialise reads the numbered sector rows of the bookkeeping section into
 * sectors, and Terminate writes them back in one rewrite and then clears them. Terminate therefore
 * only writes what the last Initialise read or what callers added since.
 */
#include "framework/settings_store.h"

#include <cstdio>

#include "platform/profile_file.h"
#include "platform/split.h"

namespace dbprobe::framework {
namespace {

// ReadOrFail passes this as the fallback, so that a missing entry can be told apart from an entry
// whose value is empty.
constexpr std::string_view kUnknown = "---Unknown---";
// Fetch cuts every value it returns to this length; a stored value of 1500 characters comes back
// as its first 1024.
constexpr std::size_t kMaxValue = 1024;
constexpr std::size_t kMaxSectorText = 100;

// Row entries are numbered from 1; SectorEntry(3) gives "Sectors_3".
std::string SectorEntry(std::size_t n) { return "Sectors_" + std::to_string(n); }

// Only ASCII A to Z are lowered; every other byte is kept as it is.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The name is compared case-insensitively, so the snapshot and the batch also catch a differently
// cased spelling of the bookkeeping section.
bool IsBookkeeping(std::string_view section) {
    return Lower(section) == Lower(kBookkeepingSection);
}

// The number n of a "Sectors_n" entry name (lower case), 0 for any other name.
long SectorNumber(const std::string& lowerName) {
    constexpr std::string_view prefix = "sectors_";
    // A name that is just the prefix has no digits and gives 0, as any other name does.
    if (lowerName.size() <= prefix.size() || lowerName.compare(0, prefix.size(), prefix) != 0)
        return 0;
    long n = 0;
    for (std::size_t i = prefix.size(); i < lowerName.size(); ++i) {
        const char c = lowerName[i];
        // Any non-digit gives 0, so "sectors_1a" gives 0 while "sectors_007" gives 7. The cap is
        // checked before each multiply, so the largest result, 1000000009, still fits in a long.
        if (c < '0' || c > '9' || n > 100000000) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string SettingsStore::Fetch(std::string_view section, std::string_view entry,
                                 std::string_view fallback) {
    // The None kind yields an empty string even when a fallback is given; any other kind that is
    // not a profile file yields the fallback.
    if (nvType != storage::ProfileFile)
        return nvType == storage::None ? std::string() : std::string(fallback);
    std::optional<std::string> value;
    const Entries* entries = nullptr;
    if (inMemory_) {
        const auto found = memory_.find(Lower(section));
        if (found != memory_.end()) entries = &found->second;
    } else if (snapshot_ != nullptr && IsBookkeeping(section)) {
        entries = snapshot_;
    }
    if (entries != nullptr) {
        const auto found = entries->find(Lower(entry));
        if (found != entries->end()) value = found->second;
    } else if (!inMemory_) {
        value = platform::ReadProfileString(fileName, section, entry);
    }
    if (!value) return std::string(fallback);
    return value->substr(0, kMaxValue);
}

void SettingsStore::Update(std::string_view section, std::string_view entry,
                           std::string_view value) {
    // Write failures are not examined: a store that cannot write loses the value.
    if (nvType != storage::ProfileFile) return;
    if (inMemory_)
        memory_[Lower(section)][Lower(entry)] = std::string(value);
    else if (batch_ != nullptr && IsBookkeeping(section))
        batch_->emplace_back(std::string(entry), std::string(value));
    else
        platform::WriteProfileString(fileName, section, entry, value);
}

void SettingsStore::Initialise(std::string_view name, std::int32_t kind, std::int32_t root) {
    std::lock_guard guard(critSect);
    fileName = std::string(name.substr(0, 260));
    nvType = kind;
    extraData = root;
    sectors.clear();
    memory_.clear();
    // The file is checked once per Initialise; Fetch, Update and Delete consult inMemory_ until
    // the next Initialise.
    inMemory_ = kind == storage::ProfileFile &&
                platform::CheckProfile(fileName).status == platform::ProfileStatus::Unusable;
    // The hook runs after the state is reset but before the bookkeeping is read.
    BeforeInitialise();
    // The section is read once; the count says how many rows there are, but
    // never more than the rows the file holds, whatever number it claims.
    Entries bookkeeping;
    if (kind == storage::ProfileFile && !inMemory_)
        for (auto& [key, value] : platform::ReadProfileSection(fileName, kBookkeepingSection))
            bookkeeping.emplace(Lower(key), std::move(value));
    // The snapshot points at a local map and must be cleared before Initialise returns. Until
    // then, Fetch answers bookkeeping lookups from it without reading the file again.
    snapshot_ = &bookkeeping;
    // An empty or non-numeric count parses as 0, which loads no rows.
    const long count = std::strtol(Fetch(kBookkeepingSection, "Sectors", "").c_str(), nullptr, 10);
    long present = 0;
    for (const auto& [key, value] : bookkeeping) {
        const long n = SectorNumber(key);
        // Here present becomes the highest row number that is not above count. A count of 5 with
        // rows 1 to 3 gives 3, and a count of 2 with rows 1 to 3 gives 2. Non-row names give 0 and
        // never raise present.
        if (n <= count && n > present) present = n;
    }
    for (long n = 1; n <= present; ++n) {
        const std::vector<std::string> parts = platform::SplitAtCommas(
            Fetch(kBookkeepingSection, SectorEntry(static_cast<std::size_t>(n)), ""));
        Sector sector;
        // Parts beyond three are dropped, and missing parts stay empty. A row number with no entry
        // yields an empty sector, because Fetch returns the "" fallback.
        for (std::size_t i = 0; i < sector.size() && i < parts.size(); ++i)
            sector[i] = parts[i].substr(0, kMaxSectorText);
        sectors.push_back(std::move(sector));
    }
    snapshot_ = nullptr;
}

void SettingsStore::Terminate() {
    std::lock_guard guard(critSect);
    // One rewrite of the file for the whole bookkeeping, not one per row.
    std::vector<std::pair<std::string, std::string>> batch;
    // While batch_ is set, Update queues bookkeeping entries instead of writing each one.
    batch_ = &batch;
    Update(kBookkeepingSection, "Sectors", std::to_string(sectors.size()));
    for (std::size_t n = 0; n < sectors.size(); ++n) {
        const Sector& s = sectors[n];
        std::string value = s[0];
        // Trailing empty parts are dropped: {"a","",""} gives "a", {"a","b",""} gives "a,b", and
        // {"a","","c"} gives "a,,c".
        if (!s[1].empty() || !s[2].empty()) value += "," + s[1];
        if (!s[2].empty()) value += "," + s[2];
        Update(kBookkeepingSection, SectorEntry(n + 1), value);
    }
    batch_ = nullptr;
    // The batch stays empty when the kind is not a profile file or the store is in memory, because
    // Update then returns early or writes to memory_. Nothing is written in those cases.
    if (!batch.empty()) platform::WriteProfileEntries(fileName, kBookkeepingSection, batch);
    sectors.clear();
}

std::string SettingsStore::ReadField(std::string_view section, std::string_view entry, int n) {
    const std::vector<std::string> parts = platform::SplitAtCommas(Fetch(section, entry, ""));
    // Parts count from 1, so for "a,b,c" n = 2 gives "b". An n of 0, a negative n, or an n past
    // the last part gives an empty string.
    if (n < 1 || static_cast<std::size_t>(n) > parts.size()) return {};
    return parts[static_cast<std::size_t>(n - 1)];
}

void SettingsStore::Delete(std::string_view section, std::string_view entry) {
    if (nvType != storage::ProfileFile) return;
    if (inMemory_) {
        const auto found = memory_.find(Lower(section));
        // In memory, only the entry is erased; its section map stays even when it becomes empty.
        if (found != memory_.end()) found->second.erase(Lower(entry));
        return;
    }
    platform::DeleteProfileKey(fileName, section, entry);
}

std::string SettingsStore::ReadOrFail(std::string_view section, std::string_view entry) {
    std::string value = Fetch(section, entry, kUnknown);
    // A stored value that equals the sentinel is also reported here.
    if (value == kUnknown)
        std::fprintf(stderr, "INI Assert: Could not find %.*s in sector %.*s of %s\n",
                     static_cast<int>(entry.size()), entry.data(), static_cast<int>(section.size()),
                     section.data(), fileName.c_str());
    return value;
}

}  // namespace dbprobe::framework
