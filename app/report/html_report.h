#pragma once
// The run as one self-contained HTML page a person reads and prints: nothing
// is fetched from anywhere (the styles are inline, the charts inline SVG).

#include <cstdint>
#include <string>
#include <vector>

#include "app/report/run_record.h"

namespace dbprobe::app {

// The page, UTF-8. The data source is shown as the record keeps it (masked).
std::string HtmlReport(const RunRecord& record);

struct ChartSeries {
    std::string label;
    std::string color;  // CSS colour
    const std::vector<std::int64_t>* nanoseconds;
};

// An SVG line chart of per-row durations (ms over the row number); long
// series are reduced to the medians of at most `points` runs of rows, so
// growth stays visible and a lone slow row does not set the scale.
std::string LatencyChart(const std::vector<ChartSeries>& series, int points = 200);

}  // namespace dbprobe::app
