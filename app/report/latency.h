#pragma once
// How fast the server answered: the duration of every record operation of a
// run by kind, their percentiles, and whether a loop slowed down as the table
// grew (the last tenth of a loop against its first).

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dbprobe::app {

enum class OperationKind {
    Connect,
    Create,
    Open,
    NumberingRead,  // the read of the highest number before each insert
    Insert,
    Read,  // the read of the next row in the delete loop
    Delete,
    Close,
    Remove,
};
inline constexpr int kOperationKinds = 9;

// The report's name of a kind: "connect", "numbering_read", ...
std::string_view KindName(OperationKind kind);

struct KindFigures {
    int count = 0;
    double totalSeconds = 0;
    double p50Ms = 0, p95Ms = 0, p99Ms = 0, maxMs = 0;
};

// A loop's slowdown: the median per-operation time of its first and last
// tenth. Judged only with enough rows and a difference above noise.
struct Growth {
    int samples = 0;
    double firstTenthMs = 0;
    double lastTenthMs = 0;
    double factor = 0;  // last / first; 0 when not judged
    bool growing = false;
};

// Above this factor between the last and the first tenth a loop is said to
// grow. A server that keeps its per-row time stays near 1; a driver reading a
// whole result for one row reaches 5 at 1000 rows and 10 at 4000.
inline constexpr double kGrowthLimit = 2.0;
// Fewer samples than this are not judged, nor a difference under this many
// milliseconds a row: half a second over 1000 rows is nothing to change a
// setting for. PostgreSQL read through a cursor still rises by about a
// quarter of a millisecond at 2000 rows; reading the whole result, by ten.
inline constexpr int kGrowthMinimumSamples = 100;
inline constexpr double kGrowthMinimumMs = 0.5;

class Latency {
public:
    // Room for `rows` samples per loop kind, so that recording in the loops
    // does not allocate.
    void Reserve(int rows);
    // The run's hot path: appends to reserved space.
    void Add(OperationKind kind, std::int64_t nanoseconds) {
        samples_[static_cast<std::size_t>(kind)].push_back(nanoseconds);
    }

    const std::vector<std::int64_t>& Samples(OperationKind kind) const {
        return samples_[static_cast<std::size_t>(kind)];
    }
    KindFigures Figures(OperationKind kind) const;
    Growth GrowthOf(OperationKind kind) const;
    // A loop's per-row time: the durations of its two operations of each row
    // added up (numbering read and insert; read and delete).
    std::vector<std::int64_t> RowSeries(OperationKind first, OperationKind second) const;
    // The judgement of a loop: its per-row time, first tenth against last.
    Growth InsertLoopGrowth() const;
    Growth DeleteLoopGrowth() const;

private:
    std::array<std::vector<std::int64_t>, kOperationKinds> samples_;
};

// Nearest-rank percentile (0 < p <= 100) of sorted values.
double Percentile(const std::vector<std::int64_t>& sorted, double p);
// The growth of a series of durations in order.
Growth GrowthOfSeries(const std::vector<std::int64_t>& series);

}  // namespace dbprobe::app
