/*
 * Keeps each run's JSON and HTML reports on disk and prunes older runs. RunKeeper forwards
 * observer events to a RunRecord it creates when the "create" step starts. Finished or Halting
 * then hands that record to KeepReports and drops it, so events outside a run are ignored.
 * KeepReports picks a free stem from the start time and masks the owner's secrets in both texts
 * before writing. It then deletes whole runs, both extensions, from the oldest stem until `keep`
 * remain. Files are recognised by prefix and extension, so pruning never touches other files in
 * the directory.
 */
#include "app/report/kept_reports.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

#include "app/program_globals.h"
#include "app/report/html_report.h"
#include "app/test_table.h"
#include "odbc/session/connect_string.h"

namespace dbprobe::app {
namespace {

namespace fs = std::filesystem;

// The prefix both names the files and is how KeptStems finds them again; changing it leaves files
// already kept out of pruning.
constexpr std::string_view kPrefix = "dbprobe-";

// "2026-12-12T16:31:19+0000" -> "2026-12-12T163119".
std::string StemOf(const std::string& startedAt) {
    // substr tolerates a shorter stamp. A 24-character stamp keeps its first 19 characters and
    // loses its two colons, leaving 17. Stems of this fixed-width form sort as text in time order,
    // which KeptStems relies on.
    std::string stem;
    for (char c : startedAt.substr(0, 19))
        if (c != ':') stem += c;
    return std::string(kPrefix) + stem;
}

// Truncates any existing file and writes the text byte for byte. The result is the stream's state
// after the write: false when opening or writing failed.
bool WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The runs in the directory, oldest first: the stems of our files.
std::vector<std::string> KeptStems(const fs::path& directory) {
    // The set merges a run's .json and .html into one stem and sorts lexically, so a base stem
    // comes before its "-2" sibling.
    std::set<std::string> stems;
    std::error_code error;
    // The error_code overload turns a missing or unreadable directory into an empty list instead
    // of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        const fs::path& p = entry.path();
        const std::string name = p.filename().string();
        if (name.rfind(kPrefix, 0) != 0) continue;
        if (p.extension() != ".json" && p.extension() != ".html") continue;
        stems.insert(p.stem().string());
    }
    return {stems.begin(), stems.end()};
}

}  // namespace

// Only an absolute XDG_STATE_HOME is used. A relative or empty one falls back to HOME, and an
// unset or empty HOME to the current directory, giving ./.local/state/dbprobe/reports.
fs::path ReportDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr && home[0] != '\0' ? home : ".") / ".local" / "state";
    }
    return base / "dbprobe" / "reports";
}

std::vector<fs::path> KeepReports(const RunRecord& record, const fs::path& directory,
                                  const std::string& owner, int keep) {
    // A failure here is not reported; the writes below then fail, and `written` stays empty.
    std::error_code error;
    fs::create_directories(directory, error);
    // Two runs in one second: the later one gets a number.
    std::string stem = StemOf(record.startedAt);
    // Tries the bare stem, then "-2", "-3" and so on, until neither extension exists, so no
    // earlier file of either kind is overwritten.
    for (int n = 2; fs::exists(directory / (stem + ".json"), error) ||
                    fs::exists(directory / (stem + ".html"), error);
         ++n)
        stem = StemOf(record.startedAt) + "-" + std::to_string(n);
    const fs::path json = directory / (stem + ".json");
    const fs::path html = directory / (stem + ".html");
    std::vector<fs::path> written;
    // Each report is masked as finished text and listed only when its own write succeeded, so one
    // of the two can be missing.
    if (WriteFile(json, odbc::MaskSecretsIn(record.Json(), owner))) written.push_back(json);
    if (WriteFile(html, odbc::MaskSecretsIn(HtmlReport(record), owner))) written.push_back(html);

    const std::vector<std::string> stems = KeptStems(directory);
    // A keep of zero or less still keeps one run. With 22 stems and keep 20, i takes 0 and 1,
    // removing the two oldest runs; the run just written has the newest stem.
    const std::size_t limit = static_cast<std::size_t>(std::max(keep, 1));
    for (std::size_t i = 0; i + limit < stems.size(); ++i)
        for (const char* extension : {".json", ".html"})
            fs::remove(directory / (stems[i] + extension), error);
    return written;
}

RunKeeper::RunKeeper(fs::path directory) : directory_(std::move(directory)) {}

// A new "create" replaces any record not yet kept. The trimmed data source becomes the owner whose
// secrets are masked, and kept_ is cleared so Kept() no longer lists the previous run's files.
void RunKeeper::StepStarted(std::string_view step) {
    if (step == "create") {
        const std::string source(Globals().dataSource.Trimmed());
        owner_ = source;
        run_ = std::make_unique<RunRecord>(source, TestRows());
        kept_.clear();
    }
    // The "create" step is forwarded to the fresh record too, so it is timed like any other step.
    if (run_) run_->StepStarted(step);
}

// These forwarders drop events that arrive with no record: before the first "create" or after the
// run was kept.
void RunKeeper::StepEnded(std::string_view step, bool ok) {
    if (run_) run_->StepEnded(step, ok);
}
void RunKeeper::ErrorPrompted(std::string_view step) {
    if (run_) run_->ErrorPrompted(step);
}
void RunKeeper::TableOpened() {
    if (run_) run_->TableOpened();
}
void RunKeeper::RowWritten() {
    if (run_) run_->RowWritten();
}
void RunKeeper::RowRead(std::string_view nazev, std::string_view written) {
    if (run_) run_->RowRead(nazev, written);
}
void RunKeeper::RowDeleted() {
    if (run_) run_->RowDeleted();
}
void RunKeeper::OperationTimed(int operation, std::int64_t nanoseconds) {
    if (run_) run_->OperationTimed(operation, nanoseconds);
}
void RunKeeper::ConnectTimed(std::int64_t nanoseconds, bool connected) {
    if (run_) run_->ConnectTimed(nanoseconds, connected);
}

// Keep resets run_, so each record is written at most once, whether Finished or Halting comes
// first.
void RunKeeper::Finished(bool errors) {
    if (!run_) return;
    run_->Finished(errors);
    Keep();
}

void RunKeeper::Halting(int exitCode) {
    if (!run_) return;
    run_->Halted(exitCode);
    Keep();
}

void RunKeeper::Keep() {
    // Uses the default count of kept runs.
    kept_ = KeepReports(*run_, directory_, owner_);
    run_.reset();
}

}  // namespace dbprobe::app
