/*
 * Records one test run as the tester's observer and turns it into a verdict, an exit code and
 * JSON. The constructor lists the six steps as not run. StepStarted and StepEnded time and mark
 * them, ErrorPrompted copies the current driver error, the row callbacks count rows and keep the
 * first differing text, and Finished or Halted record how the run ended. Verdict reads all of
 * this, and both ExitCode and Json start from it.
 */
#include "app/cli/run_report.h"

#include <sql.h>
#include <sqlext.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "app/test_table.h"
#include "odbc/dispatch/driver_state.h"
#include "odbc/session/connect_string.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "platform/encoding.h"
#include "platform/trim.h"

namespace dbprobe::app {
namespace {

std::string Utf8(const std::string& w1250) { return platform::ToUtf8(w1250); }

// Lowercase hex of each byte, separated by single spaces: the bytes 0x41 0x0A give "41 0a", and an
// empty input gives an empty string.
std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ' ';
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Local time as year-month-dayThour:minute:second plus the numeric UTC offset; localtime_r fills a
// local struct instead of a shared static one.
std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

}  // namespace

RunReport::RunReport(std::string source)
    : dataSource(odbc::MaskOwner(source)),
      startedAt(Now()),
      started(std::chrono::steady_clock::now()) {
    // All six steps exist from the start, in run order, so a run that ends early still lists the
    // later ones as not run.
    for (const char* name : {"create", "open", "insert", "delete", "close", "remove"})
        steps.push_back({name, "not run", 0});
}

// Linear search by name; an unknown or empty name gives nullptr, which StepEnded and Halted skip.
ReportedStep* RunReport::Step(std::string_view name) {
    for (ReportedStep& s : steps)
        if (s.name == name) return &s;
    return nullptr;
}

// Only one timer and one running name are kept, so a step started before the previous one ended
// takes them over.
void RunReport::StepStarted(std::string_view name) {
    stepStarted_ = std::chrono::steady_clock::now();
    running_ = std::string(name);
}

void RunReport::StepEnded(std::string_view name, bool ok) {
    // The delete loop ends silently on a read error; rows left behind mean
    // the step did not do its work, prompt or not. More rows than were
    // written means a row went in twice: an INSERT the server committed just
    // before the connection was lost, written again by the retry.
    if (name == "delete" && rowsDeleted != rowsWritten) ok = false;
    // Example: 1000 rows written and 998 deleted marks delete as failed even if every DELETE
    // returned 0.
    if (ReportedStep* s = Step(name)) {
        s->status = ok ? "passed" : "failed";
        s->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStarted_).count();
    }
    // Cleared only when the ending step is the running one, so a later Halted does not re-mark a
    // step that already ended.
    if (running_ == name) running_.clear();
}

// Copies the error state as it stands at the prompt, with trailing padding trimmed; the next
// IssueWith clears that state.
void RunReport::ErrorPrompted(std::string_view step) {
    const odbc::RuntimeErrorState& e = odbc::CurrentErrors();
    errors.push_back({std::string(step), e.errorCode, platform::TrimRight(e.errorText),
                      platform::TrimRight(e.fileErrorCode), platform::TrimRight(e.fileErrorText)});
}

// Without a driver state the four name and version fields stay empty, and the JSON shows empty
// strings.
void RunReport::TableOpened() {
    odbc::DriverState* state = ThisThreadTestDat().File().driverState.get();
    if (state == nullptr) return;
    dbmsName = odbc::ConnectionInfo(*state, SQL_DBMS_NAME, 256);
    dbmsVersion = odbc::ConnectionInfo(*state, SQL_DBMS_VER, 256);
    driverName = odbc::ConnectionInfo(*state, SQL_DRIVER_NAME, 256);
    driverVersion = odbc::ConnectionInfo(*state, SQL_DRIVER_VER, 256);
}

// Compares the whole fixed-width field. Only the first differing text is kept, trimmed and as hex,
// so the changed bytes show in the JSON.
void RunReport::RowRead(std::string_view nazev, std::string_view written) {
    ++rowsCompared;
    if (nazev == written) {
        ++rowsMatched;
        return;
    }
    if (!firstMismatch) {
        std::string read(nazev);
        firstMismatch = Hex(platform::TrimRight(read));
    }
}

void RunReport::Finished(bool errorsSeen) {
    finished = true;
    hadErrors = errorsSeen;
}

// The running step, if any, becomes stopped for code 5 and failed for any other code. The halt
// code then outranks everything in Verdict.
void RunReport::Halted(int exitCode) {
    haltCode = exitCode;
    if (ReportedStep* s = Step(running_)) {
        s->status = exitCode == 5 ? "stopped" : "failed";
        s->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStarted_).count();
    }
    running_.clear();
}

// Example: 1000 rows compared, 999 matched and no errors gives failed.
std::string RunReport::Verdict() const {
    if (haltCode) return *haltCode == 5 ? "stopped" : "fatal";
    if (!finished) return "stopped";
    bool stepFailed = false;
    for (const ReportedStep& s : steps) stepFailed = stepFailed || s.status == "failed";
    return hadErrors || stepFailed || rowsMatched != rowsCompared ? "failed" : "passed";
}

int RunReport::ExitCode() const {
    const std::string verdict = Verdict();
    if (verdict == "passed") return 0;
    if (verdict == "failed") return 1;
    if (verdict == "fatal") return 3;
    return 5;
}

std::string RunReport::Json() const {
    nlohmann::ordered_json j;
    j["verdict"] = Verdict();
    j["data_source"] = Utf8(dataSource);
    j["dbms_name"] = Utf8(dbmsName);
    j["dbms_version"] = Utf8(dbmsVersion);
    j["driver_name"] = Utf8(driverName);
    j["driver_version"] = Utf8(driverVersion);
    j["started_at"] = startedAt;
    // Measured when Json is called, not when the run ended.
    j["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    j["steps"] = nlohmann::json::array();
    for (const ReportedStep& s : steps)
        j["steps"].push_back({{"name", s.name}, {"status", s.status}, {"seconds", s.seconds}});
    j["errors"] = nlohmann::json::array();
    for (const ReportedError& e : errors)
        j["errors"].push_back({{"step", e.step},
                               {"code", e.code},
                               {"error_text", Utf8(e.errorText)},
                               {"file_error_code", Utf8(e.fileErrorCode)},
                               {"file_error_text", Utf8(e.fileErrorText)}});
    j["rows_written"] = rowsWritten;
    j["rows_deleted"] = rowsDeleted;
    j["national_text"] = {{"rows_compared", rowsCompared},
                          {"rows_matched", rowsMatched},
                          {"first_mismatch", firstMismatch ? nlohmann::json(*firstMismatch)
                                                           : nlohmann::json(nullptr)}};
    return j.dump(2) + "\n";
}

}  // namespace dbprobe::app
