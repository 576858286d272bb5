#pragma once
// The window program's runs leave their report behind: each run writes its
// JSON and HTML report into the state directory, named by its start time, and
// only the newest runs are kept. This is what the support desk asks for.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/report/run_record.h"
#include "app/run_observer.h"

namespace dbprobe::app {

inline constexpr int kKeptRuns = 20;

// $XDG_STATE_HOME/dbprobe/reports, else ~/.local/state/dbprobe/reports.
std::filesystem::path ReportDirectory();

// Writes "dbprobe-<start time>.json" and ".html" into `directory` (made when
// missing), every password of `owner` (the data source as typed) masked, then removes the oldest
// runs beyond `keep`. Returns the two files written; none when the directory
// cannot be written (the window shows nothing either way).
std::vector<std::filesystem::path> KeepReports(const RunRecord& record,
                                               const std::filesystem::path& directory,
                                               const std::string& owner, int keep = kKeptRuns);

// The window program's observer: a new record for each run started, kept
// when the run ends in a verdict or is stopped at an error prompt.
class RunKeeper : public RunObserver {
public:
    explicit RunKeeper(std::filesystem::path directory = ReportDirectory());

    void StepStarted(std::string_view step) override;
    void StepEnded(std::string_view step, bool ok) override;
    void ErrorPrompted(std::string_view step) override;
    void TableOpened() override;
    void RowWritten() override;
    void RowRead(std::string_view nazev, std::string_view written) override;
    void RowDeleted() override;
    void OperationTimed(int operation, std::int64_t nanoseconds) override;
    void ConnectTimed(std::int64_t nanoseconds, bool connected) override;
    void Finished(bool errors) override;
    void Halting(int exitCode) override;

    // The files the last kept run wrote.
    const std::vector<std::filesystem::path>& Kept() const { return kept_; }

private:
    void Keep();
    std::filesystem::path directory_;
    std::unique_ptr<RunRecord> run_;
    std::string owner_;
    std::vector<std::filesystem::path> kept_;
};

}  // namespace dbprobe::app
