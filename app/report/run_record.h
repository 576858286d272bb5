#pragma once
// The full record of a test run, for the runner's reports and the window's
// saved ones: the run report (verdict, steps, errors, national text) plus the
// server and driver facts, the latency of every record operation, and the
// hints on what to change. Free of any window services: both programs use it.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/run_report.h"
#include "app/report/hints.h"
#include "app/report/latency.h"

namespace dbprobe::app {

struct ColumnFact {
    std::string name;
    std::string type;  // as the server describes the column: "SQL_VARCHAR(255)"
};

struct ServerFacts {
    std::string driverManagerVersion;
    std::string identifierQuote;
    std::string identifierCase;   // "upper", "lower", "sensitive", "mixed"
    std::string createStatement;  // as CREATE sends it (windows-1250)
    std::vector<ColumnFact> columns;
};

class RunRecord : public RunReport {
public:
    RunRecord(std::string dataSource, int rows);

    void StepStarted(std::string_view step) override;
    void StepEnded(std::string_view step, bool ok) override;
    void TableOpened() override;
    void OperationTimed(int operation, std::int64_t nanoseconds) override;
    void ConnectTimed(std::int64_t nanoseconds, bool connected) override;

    // The hints of the run as it stands; known data sources are asked of the
    // driver manager only when an error calls for them.
    std::vector<Hint> Hints() const;
    // The report: every key of the run report, then "rows", "server",
    // "latency" and "hints".
    nlohmann::ordered_json Document() const;
    std::string Json() const;

    int rows;
    Latency latency;
    ServerFacts server;

private:
    void NoteColumns();
    enum class Phase { Other, Create, Open, Insert, Delete, Close, Remove };
    Phase phase_ = Phase::Other;
    std::chrono::steady_clock::time_point stepStart_;
    std::size_t samplesAtStart_ = 0;
};

}  // namespace dbprobe::app
