/*
 * Renders one test run as a self-contained UTF-8 HTML page. HtmlReport reads most values from the
 * run's JSON document, turns them into strings or fixed-decimal numbers and sets them on a
 * Mustache data object for the kPage template. Errors are taken from the record itself, grouped
 * and converted with ToUtf8. LatencyChart draws inline SVG line charts from the record's per-row
 * latency samples, plotting bucket medians so a chart stays readable for thousands of rows.
 */
#include "app/report/html_report.h"

#include <algorithm>
#include <cstdio>
#include <kainjow/mustache.hpp>

#include "platform/encoding.h"

namespace dbprobe::app {
namespace {

using kainjow::mustache::data;
using kainjow::mustache::list;
using kainjow::mustache::mustache;

// Escaped by the template engine ({{...}}); only the charts, which this file
// builds from numbers, go in raw ({{{...}}}).
constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="cs">
<head>
<meta charset="utf-8">
<title>dbprobe: {{verdict_text}} ({{data_source}})</title>
<style>
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 2em auto; max-width: 60em; color: #222; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
.verdict { display: inline-block; padding: 0.2em 0.8em; border-radius: 0.3em; color: #fff; font-weight: bold; }
.passed { background: #2e7d32; } .failed { background: #c62828; } .stopped, .fatal { background: #ef6c00; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
th { background: #f2f2f2; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
pre { background: #f7f7f7; padding: 0.6em; white-space: pre-wrap; word-break: break-all; }
.hint { background: #fff8e1; border-left: 4px solid #f9a825; padding: 0.5em 0.8em; margin: 0.5em 0; }
.hint code { color: #555; }
.muted { color: #666; }
svg { max-width: 100%; height: auto; }
@media print { body { margin: 0; max-width: none; } h2 { page-break-after: avoid; } .chart { page-break-inside: avoid; } }
</style>
</head>
<body>
<h1>Test kompatibility SQL serveru</h1>
<p><span class="verdict {{verdict}}">{{verdict_text}}</span> <span class="muted">({{verdict}})</span></p>
<table>
<tr><th>Zdroj dat</th><td>{{data_source}}</td></tr>
<tr><th>Začátek</th><td>{{started_at}}</td></tr>
<tr><th>Trvání</th><td>{{seconds}} s</td></tr>
<tr><th>Řádků</th><td>{{rows}} (zapsáno {{rows_written}}, smazáno {{rows_deleted}})</td></tr>
</table>

<h2>Co změnit</h2>
{{#hints}}<div class="hint"><p>{{text}}</p><p class="muted"><code>{{hint}}</code>{{#sqlstate}} · SQLSTATE {{sqlstate}}{{/sqlstate}}{{#step}} · krok {{step}}{{/step}}{{#error_count}} · chyb: {{error_count}}{{/error_count}}</p></div>
{{/hints}}{{^hints}}<p>Nic: test neukázal nic, co by bylo třeba měnit.</p>{{/hints}}

<h2>Server a ovladač</h2>
<table>
<tr><th>Databázový systém</th><td>{{dbms_name}} {{dbms_version}}</td></tr>
<tr><th>Ovladač ODBC</th><td>{{driver_name}} {{driver_version}}</td></tr>
<tr><th>Správce ovladačů</th><td>{{driver_manager_version}}</td></tr>
<tr><th>Uvozovky identifikátorů</th><td>{{identifier_quote}}</td></tr>
<tr><th>Velikost písmen identifikátorů</th><td>{{identifier_case}}</td></tr>
</table>
<p>Příkaz CREATE TABLE, jak byl odeslán:</p>
<pre>{{create_statement}}</pre>
{{#has_columns}}<p>Sloupce, jak je server popsal:</p>
<table><tr><th>Sloupec</th><th>Typ</th></tr>
{{#columns}}<tr><td>{{name}}</td><td>{{type}}</td></tr>
{{/columns}}</table>{{/has_columns}}

<h2>Kroky</h2>
<table><tr><th>Krok</th><th>Výsledek</th><th>Sekund</th></tr>
{{#steps}}<tr><td>{{name}}</td><td>{{status}}</td><td class="num">{{seconds}}</td></tr>
{{/steps}}</table>

<h2>Chyby</h2>
{{#errors}}<table><tr><th>Krok</th><th>Kód</th><th>SQLSTATE</th><th>Text</th><th>Počet</th></tr>
{{#list}}<tr><td>{{step}}</td><td class="num">{{code}}</td><td>{{sqlstate}}</td><td>{{text}}</td><td class="num">{{count}}</td></tr>
{{/list}}</table>{{/errors}}{{^errors}}<p>Žádné.</p>{{/errors}}

<h2>Český text</h2>
<p>Porovnáno řádků: {{rows_compared}}, shodných: {{rows_matched}}.{{#first_mismatch}} První odlišný text (bajty): <code>{{first_mismatch}}</code>{{/first_mismatch}}</p>

<h2>Rychlost</h2>
<table><tr><th>Operace</th><th>Počet</th><th>Celkem s</th><th>p50 ms</th><th>p95 ms</th><th>p99 ms</th><th>max ms</th></tr>
{{#latency}}<tr><td>{{kind}}</td><td class="num">{{count}}</td><td class="num">{{total}}</td><td class="num">{{p50}}</td><td class="num">{{p95}}</td><td class="num">{{p99}}</td><td class="num">{{max}}</td></tr>
{{/latency}}</table>
<p>Zápis: {{insert_rate}} řádků/s, mazání: {{delete_rate}} řádků/s.</p>
<table><tr><th>Operace</th><th>První desetina ms</th><th>Poslední desetina ms</th><th>Poměr</th><th></th></tr>
{{#growth}}<tr><td>{{kind}}</td><td class="num">{{first}}</td><td class="num">{{last}}</td><td class="num">{{factor}}</td><td>{{#growing}}zpomaluje se{{/growing}}</td></tr>
{{/growth}}</table>
<div class="chart"><h3>Zápis: čas na řádek</h3>{{{insert_chart}}}</div>
<div class="chart"><h3>Mazání: čas na řádek</h3>{{{delete_chart}}}</div>
<p class="muted">dbprobe</p>
</body>
</html>
)";

// Fixed(2.5, 3) gives "2.500".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The record's error codes and texts go through this before they enter the UTF-8 page.
std::string Utf8(const std::string& w1250) { return platform::ToUtf8(w1250); }

// Any verdict besides the first three, "fatal" among them, gets the fatal-error sentence.
std::string VerdictText(const std::string& verdict) {
    if (verdict == "passed") return "Test proběhl bez chyby";
    if (verdict == "failed") return "Během testu se vyskytly chyby";
    if (verdict == "stopped") return "Test byl přerušen";
    return "Test skončil fatální chybou";
}

}  // namespace

std::string LatencyChart(const std::vector<ChartSeries>& series, int points) {
    // The plot area is 720 − 56 − 12 = 652 wide and 240 − 12 − 36 = 192 high, inside margins that
    // hold the axis labels and the legend.
    constexpr int kWidth = 720, kHeight = 240, kLeft = 56, kRight = 12, kTop = 12, kBottom = 36;
    constexpr int kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
    std::size_t rows = 0;
    // The x axis spans the longest series.
    for (const ChartSeries& s : series) rows = std::max(rows, s.nanoseconds->size());
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(kWidth) + " " + std::to_string(kHeight) + "\" width=\"" +
                      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
                      "\" role=\"img\">";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" fill=\"#fff\"/>";
    // With no samples in any series the chart is a blank frame with a centred note instead of
    // axes.
    if (rows == 0) {
        svg += "<text x=\"" + std::to_string(kWidth / 2) + "\" y=\"" + std::to_string(kHeight / 2) +
               "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#666\">žádné řádky</text></svg>";
        return svg;
    }
    // Bucket medians: each point stands for a run of consecutive rows, so a
    // single slow row (a checkpoint, say) does not flatten the rest.
    const std::size_t buckets = std::min<std::size_t>(rows, static_cast<std::size_t>(points));
    std::vector<std::vector<double>> means;
    double top = 0;
    for (const ChartSeries& s : series) {
        const std::vector<std::int64_t>& v = *s.nanoseconds;
        std::vector<double> m;
        for (std::size_t b = 0; b < buckets && !v.empty(); ++b) {
            // Bucket edges scale with this series' own length; a series shorter than the bucket
            // count leaves some buckets empty and gets fewer points.
            const std::size_t from = b * v.size() / buckets, to = (b + 1) * v.size() / buckets;
            if (to <= from) continue;
            // The bucket is copied because nth_element reorders it; the record's samples stay
            // untouched.
            std::vector<std::int64_t> part(v.begin() + static_cast<std::ptrdiff_t>(from),
                                           v.begin() + static_cast<std::ptrdiff_t>(to));
            std::nth_element(part.begin(),
                             part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                             part.end());
            // After nth_element the element at size/2 is the median, the upper of the two middle
            // ones for an even count; dividing nanoseconds by 1e6 gives milliseconds.
            m.push_back(static_cast<double>(part[part.size() / 2]) / 1e6);
            // top is the highest median over all series, so every series shares one scale.
            top = std::max(top, m.back());
        }
        means.push_back(std::move(m));
    }
    // All-zero medians would make y divide by zero; a top of 1 ms keeps them on the bottom line.
    if (top <= 0) top = 1;
    // Axes, the top and middle gridlines with their milliseconds, the row range.
    auto y = [&](double ms) { return kTop + kPlotH - ms / top * kPlotH; };
    for (double f : {0.0, 0.5, 1.0}) {
        const std::string yy = Fixed(y(top * f), 1);
        svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + yy + "\" x2=\"" +
               std::to_string(kWidth - kRight) + "\" y2=\"" + yy +
               "\" stroke=\"#ddd\" stroke-width=\"1\"/>";
        // The label's baseline sits 4 units lower to centre it on its gridline; values under 10 ms
        // get two decimals, others one.
        svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + Fixed(y(top * f) + 4, 1) +
               "\" text-anchor=\"end\" font-size=\"11\" fill=\"#444\">" +
               Fixed(top * f, top * f < 10 ? 2 : 1) + "</text>";
    }
    svg += "<text x=\"12\" y=\"" + std::to_string(kTop + kPlotH / 2) +
           "\" font-size=\"11\" fill=\"#444\" transform=\"rotate(-90 12 " +
           std::to_string(kTop + kPlotH / 2) + ")\" text-anchor=\"middle\">ms</text>";
    // Rows are labelled from 1 at the left edge to the longest series' count at the right.
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kHeight - 18) +
           "\" font-size=\"11\" fill=\"#444\">1</text>";
    svg += "<text x=\"" + std::to_string(kWidth - kRight) + "\" y=\"" +
           std::to_string(kHeight - 18) + "\" font-size=\"11\" fill=\"#444\" text-anchor=\"end\">" +
           std::to_string(rows) + "</text>";
    svg += "<text x=\"" + std::to_string(kLeft + kPlotW / 2) + "\" y=\"" +
           std::to_string(kHeight - 18) +
           "\" font-size=\"11\" fill=\"#444\" text-anchor=\"middle\">řádek</text>";
    int legendX = kLeft;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const std::vector<double>& m = means[s];
        if (!m.empty()) {
            std::string pointsText;
            for (std::size_t i = 0; i < m.size(); ++i) {
                // Points spread evenly over the full width whatever their count: with 100 points,
                // point 99 sits at 56 + 652 = 708; a single point sits on the left edge.
                const double x = kLeft + (m.size() == 1 ? 0.0
                                                        : static_cast<double>(i) * kPlotW /
                                                              static_cast<double>(m.size() - 1));
                pointsText += (i == 0 ? "" : " ") + Fixed(x, 1) + "," + Fixed(y(m[i]), 1);
            }
            svg += "<polyline fill=\"none\" stroke=\"" + series[s].color +
                   "\" stroke-width=\"1.5\" points=\"" + pointsText + "\"/>";
        }
        // The legend swatch and label are drawn for every series, even one with no points, 180
        // units apart.
        svg += "<rect x=\"" + std::to_string(legendX) + "\" y=\"" + std::to_string(kHeight - 10) +
               "\" width=\"10\" height=\"4\" fill=\"" + series[s].color + "\"/>";
        svg += "<text x=\"" + std::to_string(legendX + 14) + "\" y=\"" +
               std::to_string(kHeight - 5) + "\" font-size=\"11\" fill=\"#222\">" +
               kainjow::mustache::html_escape(series[s].label) + "</text>";
        legendX += 180;
    }
    return svg + "</svg>";
}

// A template object from name/value pairs.
data Object(std::initializer_list<std::pair<const char*, std::string>> fields) {
    data d;
    for (const auto& [name, value] : fields) d.set(name, value);
    return d;
}

std::string HtmlReport(const RunRecord& record) {
    const nlohmann::ordered_json doc = record.Document();
    // Strings go in as they are; numbers, booleans and null are written as their JSON text, so a
    // null shows as "null".
    auto text = [](const nlohmann::ordered_json& value) {
        return value.is_string() ? value.get<std::string>() : value.dump();
    };
    data page;
    // The verdict also serves as the CSS class that colours the badge.
    const std::string verdict = doc["verdict"];
    page.set("verdict", verdict);
    page.set("verdict_text", VerdictText(verdict));
    page.set("seconds", Fixed(doc["seconds"].get<double>(), 2));
    // The row count comes from the record, not from the document.
    page.set("rows", std::to_string(record.rows));
    for (const char* key : {"data_source", "started_at", "rows_written", "rows_deleted",
                            "dbms_name", "dbms_version", "driver_name", "driver_version"})
        page.set(key, text(doc[key]));
    const auto& server = doc["server"];
    for (const char* key :
         {"driver_manager_version", "identifier_quote", "identifier_case", "create_statement"})
        page.set(key, text(server[key]));
    list columns;
    for (const auto& c : server["columns"])
        columns.push_back(Object({{"name", text(c["name"])}, {"type", text(c["type"])}}));
    // has_columns gates the whole column table, which is left out when the server described no
    // columns.
    page.set("has_columns", !columns.empty());
    page.set("columns", columns);

    list hints;
    for (const auto& h : doc["hints"]) {
        data d = Object({{"hint", text(h["hint"])}, {"text", text(h["text"])}});
        // An empty SQLSTATE or step and a zero error count stay unset, so the template's sections
        // drop those parts of the hint's footnote.
        if (!h["sqlstate"].get<std::string>().empty()) d.set("sqlstate", text(h["sqlstate"]));
        if (!h["step"].get<std::string>().empty()) d.set("step", text(h["step"]));
        if (h["errors"].get<int>() > 0) d.set("error_count", text(h["errors"]));
        hints.push_back(d);
    }
    page.set("hints", hints);

    list steps;
    for (const auto& s : doc["steps"])
        steps.push_back(Object({{"name", text(s["name"])},
                                {"status", text(s["status"])},
                                {"seconds", Fixed(s["seconds"].get<double>(), 3)}}));
    page.set("steps", steps);

    // A failing server repeats one error per row: the same error once, counted.
    std::vector<std::pair<const ReportedError*, int>> grouped;
    // Errors match on step, code, file error code and file error text, each group keeping the
    // position of its first error; a group whose file text is empty shows the errorText of that
    // first error. The pointers into record.errors are used only while the record is unchanged.
    for (const ReportedError& e : record.errors) {
        auto same = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) {
            return g.first->step == e.step && g.first->code == e.code &&
                   g.first->fileErrorCode == e.fileErrorCode &&
                   g.first->fileErrorText == e.fileErrorText;
        });
        if (same == grouped.end())
            grouped.push_back({&e, 1});
        else
            ++same->second;
    }
    list errors;
    for (const auto& [e, count] : grouped)
        errors.push_back(
            Object({{"step", e->step},
                    {"code", std::to_string(e->code)},
                    {"sqlstate", Utf8(e->fileErrorCode)},
                    {"text", Utf8(e->fileErrorText.empty() ? e->errorText : e->fileErrorText)},
                    {"count", std::to_string(count)}}));
    // false makes the inverted errors section print the no-errors line; otherwise the rows sit
    // under a "list" key to fill the list block nested in the errors section.
    if (errors.empty())
        page.set("errors", false);
    else
        page.set("errors", data("list", errors));

    const auto& national = doc["national_text"];
    page.set("rows_compared", text(national["rows_compared"]));
    page.set("rows_matched", text(national["rows_matched"]));
    // A null first_mismatch leaves the key unset, which hides the sentence about the first
    // differing text.
    if (!national["first_mismatch"].is_null())
        page.set("first_mismatch", text(national["first_mismatch"]));

    const auto& latency = doc["latency"];
    list kinds;
    // ordered_json keeps insertion order, so operations appear in the order the document lists
    // them.
    for (const auto& [kind, f] : latency["operations"].items())
        kinds.push_back(Object({{"kind", kind},
                                {"count", text(f["count"])},
                                {"total", Fixed(f["total_seconds"].get<double>(), 3)},
                                {"p50", Fixed(f["p50_ms"].get<double>(), 3)},
                                {"p95", Fixed(f["p95_ms"].get<double>(), 3)},
                                {"p99", Fixed(f["p99_ms"].get<double>(), 3)},
                                {"max", Fixed(f["max_ms"].get<double>(), 3)}}));
    page.set("latency", kinds);
    page.set("insert_rate", Fixed(latency["rows_per_second"]["insert"].get<double>(), 1));
    page.set("delete_rate", Fixed(latency["rows_per_second"]["delete"].get<double>(), 1));
    list growth;
    for (const auto& [kind, g] : latency["growth"].items()) {
        data d = Object({{"kind", kind},
                         {"first", Fixed(g["first_tenth_ms"].get<double>(), 3)},
                         {"last", Fixed(g["last_tenth_ms"].get<double>(), 3)},
                         {"factor", Fixed(g["factor"].get<double>(), 2)}});
        // A growth entry without "growing" counts as not growing.
        d.set("growing", g.contains("growing") && g["growing"].get<bool>());
        growth.push_back(d);
    }
    page.set("growth", growth);

    const Latency& l = record.latency;
    // The insert chart pairs the numbering read with the insert, the two timings the growth hint
    // looks at; the delete chart pairs read with delete. The sample pointers are used only within
    // this call, while the record is alive.
    page.set("insert_chart",
             LatencyChart({{"čtení čísla (numbering_read)", "#1565c0",
                            &l.Samples(OperationKind::NumberingRead)},
                           {"zápis (insert)", "#c62828", &l.Samples(OperationKind::Insert)}}));
    page.set("delete_chart",
             LatencyChart({{"čtení (read)", "#1565c0", &l.Samples(OperationKind::Read)},
                           {"mazání (delete)", "#c62828", &l.Samples(OperationKind::Delete)}}));

    mustache tmpl{kPage};
    return tmpl.render(page);
}

}  // namespace dbprobe::app
