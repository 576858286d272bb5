/*
 * Answers SET and GET of numbered properties for a file. Each request first goes to
 * DriverCommonProperty; only unhandled requests without a key reach this file's table, where the
 * property text must be a plain decimal number matched against a Numbered entry's setter and
 * getter. Setters parse with DecimalValue and clamp where a range applies; only the SQL-executing
 * and bulk-insert-size setters can return a nonzero code. Data-source settings share
 * SetSourceSetting and SourceSettingValue with the switches, busy settings go to the ODBC
 * environment, and trace settings to the file's trace logger when it has one.
 */
#include "odbc/session/properties.h"

#include <algorithm>
#include <climits>

#include "odbc/dispatch/operation.h"
#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/backend.h"
#include "odbc/session/data_source.h"
#include "odbc/session/environment.h"
#include "odbc/session/options.h"
#include "odbc/session/session.h"
#include "odbc/session/trace_logger.h"
#include "odbc/sql/insert.h"

namespace dbprobe::odbc {
namespace {

// A property given as a number; none for a name.
std::optional<int> PropertyNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Spaces are trimmed first; at most nine digits so the value always fits an int. " 12 " gives
    // 12, while "-1", "1234567890" or a name give nullopt.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return static_cast<int>(DecimalValue(text));
}

// Booleans read back as "1" or "0", not the TRUE/FALSE text the switches use.
std::string Flag(bool on) { return on ? "1" : "0"; }

// Only the bits in mask change; the rest of bits are kept.
void SetBits(std::uint32_t& bits, std::uint32_t mask, bool on) {
    if (on)
        bits |= mask;
    else
        bits &= ~mask;
}

// Without a data source the backend is unknown and the answer is false.
bool IsSqlServer(const DriverState& file) {
    if (!file.dataSource) return false;
    const int b = file.dataSource->backend;
    return b == backend::SqlServer5 || b == backend::SqlServer6 || b == backend::SqlServer7;
}

// One numbered property: how SET changes it (returning the error code) and
// what GET reads back.
struct Numbered {
    // Compared with the parsed property number; the first table entry with it is used.
    int number;
    // Returns the operation's error code; index is only read by the statement-option entry.
    int (*set)(DriverState& file, std::string_view value, std::int64_t index);
    // Write-only properties use Nothing and read back as empty text.
    std::string (*get)(DriverState& file, std::int64_t index);
};

// Always reports success; range handling is left to SetSourceSetting.
template <SourceSetting S>
int SetSource(DriverState& file, std::string_view value, std::int64_t) {
    SetSourceSetting(file, S, DecimalValue(value));
    return 0;
}
template <SourceSetting S>
std::string GetSource(DriverState& file, std::int64_t) {
    return std::to_string(SourceSettingValue(file, S));
}

// The file's trace logger; a file may have none.
template <void (TraceLogger::*Change)(bool)>
int SetTraceFlag(DriverState& file, std::string_view value, std::int64_t) {
    // Any nonzero number turns the flag on; without a trace logger nothing changes and 0 is still
    // returned.
    if (file.traceLog) (file.traceLog.get()->*Change)(DecimalValue(value) != 0);
    return 0;
}

std::string Nothing(DriverState&, std::int64_t) { return {}; }

const Numbered kProperties[] = {
    {prop::ExecuteSql,
     [](DriverState& f, std::string_view v, std::int64_t) {
         return ExecuteOnMainStatement(f, v, op::SET_PROPERTY);
     },
     Nothing},
    {prop::LoginTimeout,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // Negative values become 0 and values above INT_MAX become INT_MAX before narrowing.
         f.loginTimeout = static_cast<std::uint32_t>(std::clamp<long>(DecimalValue(v), 0, INT_MAX));
         return 0;
     },
     [](DriverState& f, std::int64_t) { return std::to_string(f.loginTimeout); }},
    {prop::OrderInSelect,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // Inverted: setting 0 turns orderInSelect on and any other number turns it off; the
         // getter mirrors this by reporting "0" when on.
         f.options.orderInSelect = DecimalValue(v) == 0;
         return 0;
     },
     [](DriverState& f, std::int64_t) { return std::string(f.options.orderInSelect ? "0" : "1"); }},
    // The trace logger reads LOGFILE only when it is created; afterwards the
    // switch parser passes it by.
    {prop::LogFileSwitch, [](DriverState&, std::string_view, std::int64_t) { return 0; }, Nothing},
    {prop::OneShotWhere,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // SET writes the same one-shot filter that a WHERE switch from SEND writes.
         f.options.oneShotWhere = std::string(v);
         return 0;
     },
     [](DriverState& f, std::int64_t) { return f.options.oneShotWhere; }},
    {prop::OneShotHint,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // Stored but not readable here; GET answers with Nothing.
         f.options.oneShotHint = std::string(v);
         return 0;
     },
     Nothing},
    {prop::IdentifierQuote,
     [](DriverState& f, std::string_view v, std::int64_t) {
         SetIdentifierQuote(f, v);
         return 0;
     },
     [](DriverState& f, std::int64_t) { return IdentifierQuote(f); }},
    {prop::SqlText,
     [](DriverState& f, std::string_view v, std::int64_t) {
         f.options.sqlText = std::string(v);
         return 0;
     },
     [](DriverState& f, std::int64_t) { return f.options.sqlText; }},
    // The data source and its connections stay for the other files.
    {prop::Detach,
     [](DriverState& f, std::string_view, std::int64_t) {
         // The file drops its data source first and is then marked invalidated.
         ReleaseDataSource(f);
         f.invalidated = true;
         return 0;
     },
     Nothing},
    {prop::LogonScreen,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // The comparison passes 0 or 1, so "5" stores 1.
         SetSourceSetting(f, SourceSetting::LogonScreen, DecimalValue(v) != 0);
         return 0;
     },
     GetSource<SourceSetting::LogonScreen>},
    {prop::SqlServerFlag,
     [](DriverState& f, std::string_view v, std::int64_t) {
         f.options.sqlServerFlag = DecimalValue(v);
         return 0;
     },
     [](DriverState& f, std::int64_t) {
         // An explicit value wins; otherwise 1 for the three SQL Server backends and 0 for
         // anything else, including no data source.
         return std::to_string(f.options.sqlServerFlag.value_or(IsSqlServer(f) ? 1 : 0));
     }},
    {prop::IsolationLevel, SetSource<SourceSetting::IsolationLevel>,
     GetSource<SourceSetting::IsolationLevel>},
    {prop::MaxStatements, SetSource<SourceSetting::MaxStatements>,
     GetSource<SourceSetting::MaxStatements>},
    {prop::StatementOption,
     [](DriverState& f, std::string_view v, std::int64_t index) {
         // An index outside 0 to kStatementOptions - 1 is ignored and still returns 0.
         if (index >= 0 && index < static_cast<std::int64_t>(kStatementOptions))
             f.options.statementOptions[static_cast<std::size_t>(index)] = DecimalValue(v);
         return 0;
     },
     [](DriverState& f, std::int64_t index) {
         if (index < 0 || index >= static_cast<std::int64_t>(kStatementOptions))
             return std::string();
         const auto& option = f.options.statementOptions[static_cast<std::size_t>(index)];
         // An option never set reads as empty text, not "0".
         return option ? std::to_string(*option) : std::string();
     }},
    {prop::TransactionIsolation, SetSource<SourceSetting::TransactionIsolation>,
     GetSource<SourceSetting::TransactionIsolation>},
    {prop::IgnoreTruncation,
     [](DriverState& f, std::string_view v, std::int64_t) {
         f.options.ignoreTruncation = DecimalValue(v) != 0;
         return 0;
     },
     [](DriverState& f, std::int64_t) { return Flag(f.options.ignoreTruncation); }},
    {prop::BusyHandling,
     [](DriverState&, std::string_view v, std::int64_t) {
         SetBusyHandling(DecimalValue(v));
         return 0;
     },
     [](DriverState&, std::int64_t) {
         return std::to_string(OdbcEnvironment::Ensure().BusyHandling());
     }},
    {prop::BusyMessage,
     [](DriverState&, std::string_view v, std::int64_t) {
         OdbcEnvironment::Ensure().SetBusyMessage(std::string(v));
         return 0;
     },
     [](DriverState&, std::int64_t) { return OdbcEnvironment::Ensure().BusyMessage(); }},
    {prop::BusyRetries,
     [](DriverState&, std::string_view v, std::int64_t) {
         OdbcEnvironment::Ensure().SetBusyRetries(
             static_cast<int>(std::clamp<long>(DecimalValue(v), 0, INT_MAX)));
         return 0;
     },
     [](DriverState&, std::int64_t) {
         return std::to_string(OdbcEnvironment::Ensure().BusyRetries());
     }},
    {prop::Trace, SetTraceFlag<&TraceLogger::SetTraceOn>,
     [](DriverState& f, std::int64_t) { return Flag(f.traceLog && f.traceLog->TraceOn()); }},
    {prop::TraceLine,
     [](DriverState& f, std::string_view v, std::int64_t) {
         if (f.traceLog) f.traceLog->WriteLine(v);
         return 0;
     },
     Nothing},
    {prop::TraceFile,
     [](DriverState& f, std::string_view v, std::int64_t) {
         if (f.traceLog) f.traceLog->UseLogFile(v);
         return 0;
     },
     [](DriverState& f, std::int64_t) {
         return f.traceLog ? f.traceLog->LogFileName() : std::string();
     }},
    {prop::ProgressEvents,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // Only the ProgressEvents bit of stateFlags changes.
         SetBits(f.stateFlags, flag::ProgressEvents, DecimalValue(v) != 0);
         return 0;
     },
     [](DriverState& f, std::int64_t) { return Flag(f.stateFlags & flag::ProgressEvents); }},
    {prop::Encrypt,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // Widened into 32 bits for SetBits and narrowed back, because fileAttributes is a byte.
         std::uint32_t bits = f.fileAttributes;
         SetBits(bits, stateattr::ENCRYPT, DecimalValue(v) != 0);
         f.fileAttributes = static_cast<std::uint8_t>(bits);
         return 0;
     },
     [](DriverState& f, std::int64_t) { return Flag(f.fileAttributes & stateattr::ENCRYPT); }},
    // The three texts set here are no longer refreshed from the descriptor.
    {prop::DriverString,
     [](DriverState& f, std::string_view v, std::int64_t) {
         f.driverString = std::string(v);
         // The propertySet bit records that this text was set here.
         f.propertySet |= propset::DriverString;
         return 0;
     },
     [](DriverState& f, std::int64_t) { return f.driverString.value_or(""); }},
    {prop::Owner,
     [](DriverState& f, std::string_view v, std::int64_t) {
         f.owner = std::string(v);
         f.propertySet |= propset::Owner;
         return 0;
     },
     [](DriverState& f, std::int64_t) { return f.owner.value_or(""); }},
    {prop::Name,
     [](DriverState& f, std::string_view v, std::int64_t) {
         f.name = std::string(v);
         f.propertySet |= propset::Name;
         return 0;
     },
     [](DriverState& f, std::int64_t) { return f.name.value_or(""); }},
    {prop::TraceDetails, SetTraceFlag<&TraceLogger::SetDetailsOn>,
     [](DriverState& f, std::int64_t) { return Flag(f.traceLog && f.traceLog->DetailsOn()); }},
    {prop::FetchBlockSize,
     [](DriverState& f, std::string_view v, std::int64_t) {
         // Clamped to 1 through kMaxRowsPerFetch, so 0 or a negative number gives one row per
         // fetch.
         f.options.rowsPerFetch =
             static_cast<int>(std::clamp<long>(DecimalValue(v), 1, kMaxRowsPerFetch));
         return 0;
     },
     [](DriverState& f, std::int64_t) { return std::to_string(f.options.rowsPerFetch); }},
    {prop::BulkInsertSize,
     [](DriverState& f, std::string_view v, std::int64_t) {
         const int rows = static_cast<int>(std::clamp<long>(DecimalValue(v), 0, INT_MAX));
         // Rows already buffered go out before the arrays change size or
         // batch mode ends; they are never dropped.
         int code = 0;
         // SendBatch runs only when the size really changes; its code is returned, but the new
         // size is stored even when it fails.
         if (rows != f.options.batchSize) code = SendBatch(f);
         f.options.batchSize = rows;
         return code;
     },
     [](DriverState& f, std::int64_t) { return std::to_string(f.options.batchSize); }},
    {prop::TraceFlush, SetTraceFlag<&TraceLogger::SetFlushOn>, Nothing},
};

// A name or malformed number finds nothing, and callers then treat the property as unknown.
const Numbered* FindNumbered(std::string_view property) {
    const std::optional<int> number = PropertyNumber(property);
    if (!number) return nullptr;
    for (const Numbered& p : kProperties)
        if (p.number == *number) return &p;
    return nullptr;
}

}  // namespace

int SetPropertyValue(DriverState& file, const PropertyRequest& request) {
    int result = 0;
    std::optional<std::string> answer;
    // DriverCommonProperty has first refusal; when it handles the request its result is returned
    // and this table is never consulted.
    if (DriverCommonProperty(file, request, result, answer)) return result;
    if (request.key != nullptr) return 0;  // the driver has no key properties of its own
    const Numbered* p = FindNumbered(request.property);
    // Unknown properties succeed with 0; a missing value is passed as empty text.
    return p == nullptr ? 0 : p->set(file, request.value.value_or(""), request.index);
}

std::string PropertyValue(DriverState& file, const PropertyRequest& request) {
    int result = 0;
    std::optional<std::string> answer;
    // The common handler's answer, or empty text when it gave none.
    if (DriverCommonProperty(file, request, result, answer)) return answer.value_or("");
    if (request.key != nullptr) return {};
    const Numbered* p = FindNumbered(request.property);
    return p == nullptr ? std::string() : p->get(file, request.index);
}

}  // namespace dbprobe::odbc
