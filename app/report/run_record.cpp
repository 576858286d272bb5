/*
 * Extends the run report with latency samples, server facts and hints, and renders it all as one
 * ordered JSON document. StepStarted sets a phase, and OperationTimed uses it to file each timed
 * record operation under a kind. For create, open, close and remove, StepEnded falls back on the
 * step's own elapsed time when no sample arrived during the step. TableOpened and the start of
 * "close" read the driver state of this thread's test table. Document reparses the base report's
 * JSON and appends its own keys after it.
 */
#include "app/report/run_record.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>

#include "app/picker.h"
#include "app/test_table.h"
#include "odbc/dispatch/driver_state.h"
#include "odbc/dispatch/operation.h"
#include "odbc/session/data_source.h"
#include "odbc/session/session.h"
#include "odbc/sql/create.h"
#include "platform/encoding.h"

namespace dbprobe::app {
namespace {

namespace op = odbc::op;

// The steps that are one record operation each.
constexpr std::pair<std::string_view, OperationKind> kSingleOperationSteps[] = {
    {"create", OperationKind::Create},
    {"open", OperationKind::Open},
    {"close", OperationKind::Close},
    {"remove", OperationKind::Remove}};

// Unknown cases give an empty string, which is what the report then shows.
std::string CaseName(int identifierCase) {
    switch (identifierCase) {
        case SQL_IC_UPPER: return "upper";
        case SQL_IC_LOWER: return "lower";
        case SQL_IC_SENSITIVE: return "sensitive";
        case SQL_IC_MIXED: return "mixed";
        default: return "";
    }
}

// Types not listed keep their code, as "SQL type " followed by the number.
std::string SqlTypeName(int type) {
    switch (type) {
        case SQL_CHAR: return "SQL_CHAR";
        case SQL_VARCHAR: return "SQL_VARCHAR";
        case SQL_LONGVARCHAR: return "SQL_LONGVARCHAR";
        case SQL_WCHAR: return "SQL_WCHAR";
        case SQL_WVARCHAR: return "SQL_WVARCHAR";
        case SQL_WLONGVARCHAR: return "SQL_WLONGVARCHAR";
        case SQL_INTEGER: return "SQL_INTEGER";
        case SQL_SMALLINT: return "SQL_SMALLINT";
        case SQL_BIGINT: return "SQL_BIGINT";
        case SQL_TINYINT: return "SQL_TINYINT";
        case SQL_DECIMAL: return "SQL_DECIMAL";
        case SQL_NUMERIC: return "SQL_NUMERIC";
        case SQL_DOUBLE: return "SQL_DOUBLE";
        case SQL_FLOAT: return "SQL_FLOAT";
        case SQL_REAL: return "SQL_REAL";
        case SQL_BINARY: return "SQL_BINARY";
        case SQL_VARBINARY: return "SQL_VARBINARY";
        case SQL_LONGVARBINARY: return "SQL_LONGVARBINARY";
        default: return "SQL type " + std::to_string(type);
    }
}

// For example, Round(1.23456, 3) scales to 1234.56, rounds to 1235 and returns 1.235.
double Round(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Runtime and server texts are windows-1250; this converts them so the JSON holds UTF-8.
std::string Utf8(const std::string& w1250) { return platform::ToUtf8(w1250); }

}  // namespace

RunRecord::RunRecord(std::string source, int testRows)
    : RunReport(std::move(source)), rows(testRows) {
    // Reserving up front lets the hot-path Add calls append without allocating, as the observer
    // contract requires.
    latency.Reserve(rows);
}

void RunRecord::StepStarted(std::string_view step) {
    RunReport::StepStarted(step);
    // NoteColumns keeps only the first list it builds, so a repeated "close" adds nothing.
    if (step == "close") NoteColumns();  // the rows have been read: columns described
    static constexpr std::pair<std::string_view, Phase> phases[] = {
        {"create", Phase::Create}, {"open", Phase::Open},   {"insert", Phase::Insert},
        {"delete", Phase::Delete}, {"close", Phase::Close}, {"remove", Phase::Remove}};
    // Any step not in the table leaves the phase at Other, and its operations are then not filed.
    phase_ = Phase::Other;
    for (const auto& [name, phase] : phases)
        if (name == step) phase_ = phase;
    // Counted only for the four single-operation steps; for the others it stays 0.
    samplesAtStart_ = 0;
    for (const auto& [name, kind] : kSingleOperationSteps)
        if (name == step) samplesAtStart_ = latency.Samples(kind).size();
    stepStart_ = std::chrono::steady_clock::now();
}

void RunRecord::StepEnded(std::string_view step, bool ok) {
    // A one-operation step the table's file manager did not see yet (it takes
    // the table over at the first insert): the step's own time is the
    // operation's, connecting included.
    for (const auto& [name, kind] : kSingleOperationSteps)
        if (name == step && latency.Samples(kind).size() == samplesAtStart_)
            latency.Add(kind, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - stepStart_)
                                  .count());
    // The fallback sample is added before the base class closes the step. Resetting the phase
    // keeps operations between steps unfiled.
    RunReport::StepEnded(step, ok);
    phase_ = Phase::Other;
}

void RunRecord::OperationTimed(int operation, std::int64_t nanoseconds) {
    // Each phase accepts only its own operation codes. In Insert, PREVIOUS or NEXT counts as the
    // numbering read and ADD or PUT as the insert; in Delete, NEXT is the read. Any other code is
    // dropped.
    switch (phase_) {
        case Phase::Create:
            if (operation == op::CREATE) latency.Add(OperationKind::Create, nanoseconds);
            break;
        case Phase::Open:
            if (operation == op::OPEN) latency.Add(OperationKind::Open, nanoseconds);
            break;
        case Phase::Insert:
            if (operation == op::PREVIOUS || operation == op::NEXT)
                latency.Add(OperationKind::NumberingRead, nanoseconds);
            else if (operation == op::ADD || operation == op::PUT)
                latency.Add(OperationKind::Insert, nanoseconds);
            break;
        case Phase::Delete:
            if (operation == op::NEXT)
                latency.Add(OperationKind::Read, nanoseconds);
            else if (operation == op::DELETE)
                latency.Add(OperationKind::Delete, nanoseconds);
            break;
        case Phase::Close:
            if (operation == op::CLOSE) latency.Add(OperationKind::Close, nanoseconds);
            break;
        case Phase::Remove:
            if (operation == op::REMOVE) latency.Add(OperationKind::Remove, nanoseconds);
            break;
        case Phase::Other: break;
    }
}

// Every attempt is counted, whether or not it connected.
void RunRecord::ConnectTimed(std::int64_t nanoseconds, bool) {
    latency.Add(OperationKind::Connect, nanoseconds);
}

void RunRecord::TableOpened() {
    RunReport::TableOpened();
    // Without driver state nothing is recorded. The driver manager version is asked even when no
    // data source is attached, but identifier rules and the CREATE text need one.
    odbc::DriverState* state = ThisThreadTestDat().File().driverState.get();
    if (state == nullptr) return;
    server.driverManagerVersion = odbc::ConnectionInfo(*state, SQL_DM_VER, 256);
    if (state->dataSource) {
        const odbc::Capabilities& caps = state->dataSource->capabilities;
        server.identifierQuote = caps.identifierQuote;
        server.identifierCase = CaseName(caps.identifierCase);
        server.createStatement = odbc::CreateTableText(*state);
    }
}

void RunRecord::NoteColumns() {
    odbc::DriverState* state = ThisThreadTestDat().File().driverState.get();
    // Also returns when columns were already noted.
    if (state == nullptr || !server.columns.empty()) return;
    for (const odbc::FieldEntry& field : state->fields) {
        // Skips fields that produce no column or that the server did not describe. A VARCHAR of
        // size 255 becomes "SQL_VARCHAR(255)".
        if (!field.ProducesColumn() || !field.description.described) continue;
        server.columns.push_back(
            {field.columnName, SqlTypeName(field.description.sqlType) + "(" +
                                   std::to_string(field.description.columnSize) + ")"});
    }
    // Blob columns follow the field columns in the same name(size) form.
    for (const odbc::BlobEntry& blob : state->blobs) {
        if (!blob.description.described) continue;
        server.columns.push_back({blob.columnName, SqlTypeName(blob.description.sqlType) + "(" +
                                                       std::to_string(blob.description.columnSize) +
                                                       ")"});
    }
}

std::vector<Hint> RunRecord::Hints() const {
    HintFacts facts;
    facts.dbmsName = dbmsName;
    facts.driverName = driverName;
    bool unknownSource = false;
    for (const ReportedError& e : errors) {
        facts.errors.push_back({e.step, Utf8(e.fileErrorCode), Utf8(e.fileErrorText)});
        // Only the ODBC state IM002 (data source name not found) on some error makes
        // ListDataSources run; its names are then added to the facts.
        unknownSource = unknownSource || e.fileErrorCode == "IM002";
    }
    if (unknownSource)
        for (const PickerRow& row : ListDataSources()) facts.knownDsns.push_back(Utf8(row.name));
    // Any compared row that came back different marks the text as changed.
    facts.textChanged = rowsMatched != rowsCompared;
    facts.insertLoop = latency.InsertLoopGrowth();
    facts.numberingRead = latency.GrowthOf(OperationKind::NumberingRead);
    return FindHints(facts);
}

nlohmann::ordered_json RunRecord::Document() const {
    // ordered_json keeps insertion order, so the base report's keys come first and the added ones
    // follow.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(RunReport::Json());
    j["rows"] = rows;
    nlohmann::ordered_json columns = nlohmann::ordered_json::array();
    for (const ColumnFact& c : server.columns)
        columns.push_back({{"name", Utf8(c.name)}, {"type", c.type}});
    j["server"] = {{"driver_manager_version", server.driverManagerVersion},
                   {"identifier_quote", server.identifierQuote},
                   {"identifier_case", server.identifierCase},
                   {"create_statement", Utf8(server.createStatement)},
                   {"columns", columns}};

    nlohmann::ordered_json operations = nlohmann::ordered_json::object();
    // Each kind gets an entry even with no samples; its figures are then all zero.
    for (int k = 0; k < kOperationKinds; ++k) {
        const auto kind = static_cast<OperationKind>(k);
        const KindFigures f = latency.Figures(kind);
        operations[std::string(KindName(kind))] = {{"count", f.count},
                                                   {"total_seconds", Round(f.totalSeconds, 6)},
                                                   {"p50_ms", Round(f.p50Ms, 3)},
                                                   {"p95_ms", Round(f.p95Ms, 3)},
                                                   {"p99_ms", Round(f.p99Ms, 3)},
                                                   {"max_ms", Round(f.maxMs, 3)}};
    }
    // Uses the first step of that name with positive seconds: 1000 rows in 4.0 s give 250.0. A
    // missing step or one of zero seconds gives 0.
    auto perSecond = [&](const char* step, int done) {
        for (const ReportedStep& s : steps)
            if (s.name == step && s.seconds > 0) return Round(done / s.seconds, 1);
        return 0.0;
    };
    // Only the judged loops carry "growing"; the per-kind entries omit the key.
    auto growthJson = [](const Growth& g, bool judged) {
        nlohmann::ordered_json o = {{"samples", g.samples},
                                    {"first_tenth_ms", Round(g.firstTenthMs, 3)},
                                    {"last_tenth_ms", Round(g.lastTenthMs, 3)},
                                    {"factor", Round(g.factor, 2)}};
        if (judged) o["growing"] = g.growing;
        return o;
    };
    // The loops are judged; their operations' figures show which one grew.
    nlohmann::ordered_json growth = {{"insert_loop", growthJson(latency.InsertLoopGrowth(), true)},
                                     {"delete_loop", growthJson(latency.DeleteLoopGrowth(), true)}};
    for (OperationKind kind : {OperationKind::NumberingRead, OperationKind::Insert,
                               OperationKind::Read, OperationKind::Delete})
        growth[std::string(KindName(kind))] = growthJson(latency.GrowthOf(kind), false);
    j["latency"] = {{"operations", operations},
                    {"rows_per_second",
                     {{"insert", perSecond("insert", rowsWritten)},
                      {"delete", perSecond("delete", rowsDeleted)}}},
                    {"growth_limit", kGrowthLimit},
                    {"growth", growth}};
    // Hints are recomputed here, so building the document may query the driver manager's data
    // sources.
    nlohmann::ordered_json hints = nlohmann::ordered_json::array();
    for (const Hint& h : Hints())
        hints.push_back({{"hint", h.code},
                         {"text", h.text},
                         {"step", h.step},
                         {"sqlstate", h.sqlState},
                         {"errors", h.errors}});
    j["hints"] = hints;
    return j;
}

// Two-space indentation and a closing newline.
std::string RunRecord::Json() const { return Document().dump(2) + "\n"; }

}  // namespace dbprobe::app
