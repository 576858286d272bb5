/*
 * Collects per-kind durations in nanoseconds and turns them into report figures: totals,
 * nearest-rank percentiles, and a growth judgement that compares the medians of a series' first
 * and last tenth. A loop's figures first add its two kinds row by row through RowSeries. Queries
 * sort or slice copies, so figures can be read at any moment without disturbing the recorded
 * order.
 */
#include "app/report/latency.h"

#include <algorithm>
#include <cmath>

namespace dbprobe::app {
namespace {

constexpr double kNsPerMs = 1e6;

// Takes its part by value because it sorts it.
double MedianMs(std::vector<std::int64_t> part) {
    std::sort(part.begin(), part.end());
    return Percentile(part, 50) / kNsPerMs;
}

}  // namespace

std::string_view KindName(OperationKind kind) {
    // The names are indexed by enum value, so their order must follow OperationKind's.
    static constexpr std::array<std::string_view, kOperationKinds> names = {
        "connect", "create", "open",  "numbering_read", "insert",
        "read",    "delete", "close", "remove"};
    return names[static_cast<std::size_t>(kind)];
}

void Latency::Reserve(int rows) {
    // Loop kinds get rows plus 16 slots; the single-operation kinds get 16. A negative row count
    // counts as zero.
    const std::size_t room = static_cast<std::size_t>(std::max(rows, 0)) + 16;
    for (OperationKind kind : {OperationKind::NumberingRead, OperationKind::Insert,
                               OperationKind::Read, OperationKind::Delete})
        samples_[static_cast<std::size_t>(kind)].reserve(room);
    for (OperationKind kind : {OperationKind::Connect, OperationKind::Create, OperationKind::Open,
                               OperationKind::Close, OperationKind::Remove})
        samples_[static_cast<std::size_t>(kind)].reserve(16);
}

double Percentile(const std::vector<std::int64_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    // Nearest rank, for example 200 values at p 95: ceil(190) is 190, so index 189. A rank of 0 is
    // lifted to 1, and the index is capped at the last element.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(sorted.size()));
    const std::size_t index =
        std::min(sorted.size() - 1, static_cast<std::size_t>(std::max(rank, 1.0)) - 1);
    return static_cast<double>(sorted[index]);
}

KindFigures Latency::Figures(OperationKind kind) const {
    std::vector<std::int64_t> sorted = Samples(kind);
    std::sort(sorted.begin(), sorted.end());
    KindFigures f;
    f.count = static_cast<int>(sorted.size());
    if (sorted.empty()) return f;
    double total = 0;
    // The sum is taken in doubles because it only feeds totalSeconds.
    for (std::int64_t ns : sorted) total += static_cast<double>(ns);
    f.totalSeconds = total / 1e9;
    f.p50Ms = Percentile(sorted, 50) / kNsPerMs;
    f.p95Ms = Percentile(sorted, 95) / kNsPerMs;
    f.p99Ms = Percentile(sorted, 99) / kNsPerMs;
    f.maxMs = static_cast<double>(sorted.back()) / kNsPerMs;
    return f;
}

Growth GrowthOfSeries(const std::vector<std::int64_t>& series) {
    Growth g;
    g.samples = static_cast<int>(series.size());
    if (g.samples < kGrowthMinimumSamples) return g;
    // Integer tenth: 150 samples give 15 at each end. The 100-sample minimum keeps both slices at
    // least 10 long.
    const auto tenth = static_cast<std::ptrdiff_t>(series.size() / 10);
    g.firstTenthMs = MedianMs({series.begin(), series.begin() + tenth});
    g.lastTenthMs = MedianMs({series.end() - tenth, series.end()});
    // A zero first-tenth median leaves factor 0 and growing false instead of dividing by zero.
    if (g.firstTenthMs <= 0) return g;
    g.factor = g.lastTenthMs / g.firstTenthMs;
    // Both tests must pass. First 0.2 ms and last 0.6 ms give factor 3, but the rise is 0.4 ms,
    // under 0.5, so the loop is not growing.
    g.growing = g.factor > kGrowthLimit && g.lastTenthMs - g.firstTenthMs > kGrowthMinimumMs;
    return g;
}

Growth Latency::GrowthOf(OperationKind kind) const { return GrowthOfSeries(Samples(kind)); }

std::vector<std::int64_t> Latency::RowSeries(OperationKind first, OperationKind second) const {
    const std::vector<std::int64_t>& a = Samples(first);
    const std::vector<std::int64_t>& b = Samples(second);
    // The shorter kind sets the length, so a row whose second operation never came is left out.
    std::vector<std::int64_t> rows(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = a[i] + b[i];
    return rows;
}

Growth Latency::InsertLoopGrowth() const {
    return GrowthOfSeries(RowSeries(OperationKind::NumberingRead, OperationKind::Insert));
}

Growth Latency::DeleteLoopGrowth() const {
    return GrowthOfSeries(RowSeries(OperationKind::Read, OperationKind::Delete));
}

}  // namespace dbprobe::app
