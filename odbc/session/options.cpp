/*
 * Parses and applies driver switches (NAME or NAME=value pieces in '/'-separated lists from the
 * driver string, a key's external name or SEND) plus the '|' marks in field names, routing each
 * value to file options, the ODBC environment or a data-source setting. ApplySwitchList cuts a
 * list with SplitSwitchList, and ApplySwitch finds each piece's table entry by name prefix, reads
 * the old value and calls the setter only when '=' follows. Data-source settings go through
 * SetSourceSetting: with a data source WriteSource changes it at once, otherwise the value waits
 * in pendingSource until ApplyPendingSwitches copies it in after connecting. SourceSettingValue
 * reads back in that same order.
 */
#include "odbc/session/options.h"

#include <sqlext.h>

#include <cctype>
#include <climits>
#include <utility>

#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/backend.h"
#include "odbc/session/data_source.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/environment.h"
#include "odbc/session/operation_steps.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"

namespace dbprobe::odbc {
namespace {

// The cast through unsigned char keeps std::toupper defined for bytes above 127, which a plain
// negative char would not be.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Compares only the first prefix.size() characters, so "WHEREabc" still starts with "where". An
// empty prefix matches any text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != Upper(prefix[i])) return false;
    return true;
}

// Removes spaces only; tabs stay, unlike the leading-blank loop in DecimalValue.
std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// Only a value that begins with TRUE is true: "yes" and "1" are not.
bool TruthOf(std::string_view value) { return StartsWithNoCase(value, "TRUE"); }

std::string FlagText(bool value) { return value ? "TRUE" : "FALSE"; }

// The enum value doubles as the slot in pendingSource, and ApplyPendingSwitches casts its loop
// counter back with the same mapping.
std::size_t Index(SourceSetting setting) { return static_cast<std::size_t>(setting); }

// A data source nobody connected: the defaults a file reports before it has one.
const DataSource& Defaults() {
    // A function-local static, built on first use and never connected, so reading it has no side
    // effects on any real data source.
    static const DataSource defaults;
    return defaults;
}

// Flags come back as 0 or 1 and counts widen to long. Count is not a real setting and reads 0.
long ReadSource(const DataSource& source, SourceSetting setting) {
    switch (setting) {
        case SourceSetting::BindConstants: return source.bindConstants;
        case SourceSetting::BindColOrder: return source.bindColOrder;
        case SourceSetting::ClipStrings: return source.clipStrings;
        case SourceSetting::FastColumnFetch: return source.fastColumnFetch;
        case SourceSetting::ForceUpperCase: return static_cast<long>(source.forceUpperCase);
        case SourceSetting::IsolationLevel: return source.normalIsolation;
        case SourceSetting::JoinType: return source.joinType;
        case SourceSetting::LogonScreen: return source.logonScreen;
        case SourceSetting::Nesting: return source.nesting;
        case SourceSetting::UseInnerJoin: return source.useInnerJoin;
        case SourceSetting::MaxStatements:
            return static_cast<long>(source.capabilities.maxStatements);
        case SourceSetting::TransactionIsolation: return source.transactionIsolation;
        case SourceSetting::Count: break;
    }
    return 0;
}

// Flag settings treat any nonzero value as true. Integer settings are narrowed by a plain cast, so
// a long outside int range is not checked here.
void WriteSource(DataSource& source, const DriverState& file, SourceSetting setting, long value) {
    switch (setting) {
        case SourceSetting::BindConstants: source.bindConstants = value != 0; break;
        case SourceSetting::BindColOrder: source.bindColOrder = static_cast<int>(value); break;
        case SourceSetting::ClipStrings: source.clipStrings = value != 0; break;
        case SourceSetting::FastColumnFetch: source.fastColumnFetch = value != 0; break;
        // 1 asks for upper case, 0 for no conversion, in place of the server's answer.
        case SourceSetting::ForceUpperCase: source.forceUpperCase = value != 0; break;
        case SourceSetting::IsolationLevel:
            source.normalIsolation = value;
            // Inside a transaction frame the connections run at the transaction
            // level; COMMIT and ROLLBACK restore the normal one.
            if (source.capabilities.transactions && !(file.stateFlags & flag::LoggedOut))
                SetConnectionOption(source, SQL_TXN_ISOLATION, static_cast<SQLULEN>(value), &file);
            break;
        case SourceSetting::JoinType: source.joinType = static_cast<int>(value); break;
        case SourceSetting::LogonScreen: source.logonScreen = value != 0; break;
        case SourceSetting::Nesting: source.nesting = static_cast<int>(value); break;
        case SourceSetting::UseInnerJoin: source.useInnerJoin = value != 0; break;
        case SourceSetting::MaxStatements: {
            // The data source limit and every open connection's copy are updated together, so
            // connections made earlier follow the new limit as well.
            const auto limit = static_cast<unsigned>(value);
            source.capabilities.maxStatements = limit;
            // connectionsLock is held for the whole walk so the connection list cannot change
            // under the loop; the guard releases it at the end of this case block.
            platform::MutexLock guard(source.connectionsLock);
            for (const auto& connection : source.connections) connection->maxStatements = limit;
            break;
        }
        case SourceSetting::TransactionIsolation: source.transactionIsolation = value; break;
        case SourceSetting::Count: break;
    }
}

// --- The switch table.

struct SwitchContext {
    // The file whose options and data-source settings the switch reads and writes.
    DriverState& file;
    // Decides where HINT and WHERE land: the file, a key or the one-shot filter.
    SwitchOrigin origin;
    // Only used for KeyList; may be null, and then HINT and WHERE fall back to the file's standing
    // values.
    KeyState* key;
};

// One named switch: value renders the current setting as text and set parses and stores a new one.
// Captureless lambdas and template instances all convert to these plain function pointers.
struct Switch {
    std::string_view name;
    std::string (*value)(const SwitchContext&);
    void (*set)(const SwitchContext&, std::string_view value);
    // When true, '=' must come directly after the name: "NOPRIMARY =TRUE" only reports the value
    // because the blank is not skipped.
    bool equalsRightAfterName = false;
    // When true, the value is taken from the sixth character of the whole text instead of after
    // the '='.
    bool valueFromSixth = false;
};

// Each pointer-to-member instantiation serves one bool of FileOptions, so the table needs no
// hand-written getter per flag.
template <bool FileOptions::*Member>
std::string FileFlag(const SwitchContext& c) {
    return FlagText(c.file.options.*Member);
}
template <bool FileOptions::*Member>
void SetFileFlag(const SwitchContext& c, std::string_view value) {
    c.file.options.*Member = TruthOf(value);
}

// Reads TRUE only for exactly 1; any other stored number renders FALSE.
template <SourceSetting S>
std::string SourceFlag(const SwitchContext& c) {
    return FlagText(SourceSettingValue(c.file, S) == 1);
}
template <SourceSetting S>
void SetSourceFlag(const SwitchContext& c, std::string_view value) {
    SetSourceSetting(c.file, S, TruthOf(value) ? 1 : 0);
}

template <SourceSetting S>
std::string SourceNumber(const SwitchContext& c) {
    return std::to_string(SourceSettingValue(c.file, S));
}
template <SourceSetting S>
void SetSourceNumber(const SwitchContext& c, std::string_view value) {
    SetSourceSetting(c.file, S, DecimalValue(value));
}

// Number-to-name pairs shared by reading and writing JOINTYPE; Watcom is deliberately absent and
// acts as the fallback both ways.
constexpr std::pair<std::string_view, int> kJoinTypes[] = {
    {"MICROSOFT", jointype::Microsoft}, {"FIRSTSQL", jointype::FirstSql}, {"DB2", jointype::Db2},
    {"INNER", jointype::Inner},         {"NONE", jointype::None},
};

// Any stored number not in the table is reported as "WATCOM".
std::string JoinTypeText(const SwitchContext& c) {
    const long type = SourceSettingValue(c.file, SourceSetting::JoinType);
    for (const auto& [name, number] : kJoinTypes)
        if (type == number) return std::string(name);
    return "WATCOM";
}

// Every entry is tested and the last one whose name prefixes the value wins; text matching none,
// such as "xyz", gives Watcom.
void SetJoinType(const SwitchContext& c, std::string_view value) {
    int type = jointype::Watcom;
    for (const auto& [name, number] : kJoinTypes)
        if (StartsWithNoCase(value, name)) type = number;
    SetSourceSetting(c.file, SourceSetting::JoinType, type);
}

// Every number other than False and Partial, including ones set elsewhere, reports TRUE.
std::string NestingText(const SwitchContext& c) {
    const long value = SourceSettingValue(c.file, SourceSetting::Nesting);
    if (value == nesting::False) return "FALSE";
    if (value == nesting::Partial) return "PARTIAL";
    return "TRUE";
}

// Unrecognised text gives True; "PARTIALLY" still matches PARTIAL because only the prefix is
// compared.
void SetNesting(const SwitchContext& c, std::string_view value) {
    int level = nesting::True;
    if (StartsWithNoCase(value, "FALSE")) level = nesting::False;
    if (StartsWithNoCase(value, "PARTIAL")) level = nesting::Partial;
    SetSourceSetting(c.file, SourceSetting::Nesting, level);
}

// The NULL mode wins over the stored date when rendering.
std::string ZeroDateText(const SwitchContext& c) {
    const FileOptions& o = c.file.options;
    return o.zeroIsNull ? "NULL" : std::to_string(o.zeroDate);
}

// "null" sets NULL mode with date 0; "20" stores 20; "abc" or "" leaves NULL mode off and the date
// 0.
void SetZeroDate(const SwitchContext& c, std::string_view value) {
    FileOptions& o = c.file.options;
    o.zeroIsNull = StartsWithNoCase(value, "NULL");
    o.zeroDate = 0;
    // Any other text keeps a zero date as it is.
    if (!o.zeroIsNull && !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])))
        o.zeroDate = DecimalValue(value);
}

// Clears zeroDate whatever the value, so turning ZEROISNULL off also drops an earlier ZERODATE
// number.
void SetZeroIsNull(const SwitchContext& c, std::string_view value) {
    c.file.options.zeroIsNull = TruthOf(value);
    c.file.options.zeroDate = 0;
}

// Unlike WhereOf, a Command origin falls through to the file's standing hint.
std::string& HintOf(const SwitchContext& c) {
    if (c.origin == SwitchOrigin::KeyList && c.key != nullptr) return c.key->hint;
    return c.file.options.hint;
}

// The driver string sets the standing filter, a key's list the key's own, and
// a command the one-shot filter of the next read sequence.
std::string& WhereOf(const SwitchContext& c) {
    if (c.origin == SwitchOrigin::KeyList && c.key != nullptr) return c.key->where;
    if (c.origin == SwitchOrigin::Command) return c.file.options.oneShotWhere;
    return c.file.options.where;
}

// TURBOSQL reads and writes the same noVerify flag as NOVERIFY. BUSYHANDLING and BUSYMESSAGE
// ignore the context and act on the environment returned by OdbcEnvironment::Ensure.
const Switch kSwitches[] = {
    {"BINDCONSTANTS", SourceFlag<SourceSetting::BindConstants>,
     SetSourceFlag<SourceSetting::BindConstants>},
    {"BINDCOLORDER", SourceNumber<SourceSetting::BindColOrder>,
     SetSourceNumber<SourceSetting::BindColOrder>},
    {"BUSYHANDLING",
     [](const SwitchContext&) { return std::to_string(OdbcEnvironment::Ensure().BusyHandling()); },
     [](const SwitchContext&, std::string_view v) { SetBusyHandling(DecimalValue(v)); }},
    {"BUSYMESSAGE", [](const SwitchContext&) { return OdbcEnvironment::Ensure().BusyMessage(); },
     [](const SwitchContext&, std::string_view v) {
         // The view is copied into a string because the switch text does not outlive the call.
         OdbcEnvironment::Ensure().SetBusyMessage(std::string(v));
     }},
    {"CLIPSTRINGS", SourceFlag<SourceSetting::ClipStrings>,
     SetSourceFlag<SourceSetting::ClipStrings>},
    {"FASTCOLUMNFETCH", SourceFlag<SourceSetting::FastColumnFetch>,
     SetSourceFlag<SourceSetting::FastColumnFetch>},
    {"FORCEUPPERCASE", SourceFlag<SourceSetting::ForceUpperCase>,
     SetSourceFlag<SourceSetting::ForceUpperCase>},
    {"GATHERATOPEN", FileFlag<&FileOptions::gatherAtOpen>, SetFileFlag<&FileOptions::gatherAtOpen>},
    {"HINT", [](const SwitchContext& c) { return HintOf(c); },
     [](const SwitchContext& c, std::string_view v) { HintOf(c) = std::string(v); }},
    {"IGNORETRUNCATION", FileFlag<&FileOptions::ignoreTruncation>,
     SetFileFlag<&FileOptions::ignoreTruncation>},
    {"ISOLATIONLEVEL", SourceNumber<SourceSetting::IsolationLevel>,
     SetSourceNumber<SourceSetting::IsolationLevel>},
    {"JOINTYPE", JoinTypeText, SetJoinType},
    {"LOGONSCREEN", SourceFlag<SourceSetting::LogonScreen>,
     SetSourceFlag<SourceSetting::LogonScreen>},
    {"NESTING", NestingText, SetNesting},
    {"NOVERIFY", FileFlag<&FileOptions::noVerify>, SetFileFlag<&FileOptions::noVerify>},
    {"NOPRIMARY", FileFlag<&FileOptions::noPrimary>, SetFileFlag<&FileOptions::noPrimary>, true},
    {"ODBCCALL", FileFlag<&FileOptions::odbcCall>, SetFileFlag<&FileOptions::odbcCall>},
    {"ORDERINSELECT", FileFlag<&FileOptions::orderInSelect>,
     SetFileFlag<&FileOptions::orderInSelect>},
    {"TURBOSQL", FileFlag<&FileOptions::noVerify>, SetFileFlag<&FileOptions::noVerify>},
    {"USEINNERJOIN", SourceFlag<SourceSetting::UseInnerJoin>,
     SetSourceFlag<SourceSetting::UseInnerJoin>},
    {"USEPRIMARY", FileFlag<&FileOptions::usePrimary>, SetFileFlag<&FileOptions::usePrimary>, true},
    {"VERIFYVIASELECT", FileFlag<&FileOptions::verifyViaSelect>,
     SetFileFlag<&FileOptions::verifyViaSelect>},
    {"WHERE", [](const SwitchContext& c) { return WhereOf(c); },
     [](const SwitchContext& c, std::string_view v) { WhereOf(c) = std::string(v); }, false, true},
    {"ZERODATE", ZeroDateText, SetZeroDate},
    {"ZEROISNULL", FileFlag<&FileOptions::zeroIsNull>, SetZeroIsNull},
};

// The switch's first letter selects the candidates; the text must begin with
// the candidate's whole name.
const Switch* FindSwitch(std::string_view text) {
    // The first table entry whose full name prefixes the text wins, so table order would decide
    // only if one name were a prefix of another. Trailing text after the name is left for
    // ApplySwitch.
    if (text.empty()) return nullptr;
    const char first = Upper(text.front());
    for (const Switch& s : kSwitches)
        if (s.name.front() == first && StartsWithNoCase(text, s.name)) return &s;
    return nullptr;
}

// --- Field switches.

struct FieldSwitch {
    // Matched by prefix against one '|' segment of a field's external name.
    std::string_view name;
    void (*apply)(FieldEntry&);
};

// READONLY and WRITABLE both write access, so when a name carries both, the later segment decides.
const FieldSwitch kFieldSwitches[] = {
    {"BINARY", [](FieldEntry& f) { f.binary = true; }},
    {"CHECKFORNULL", [](FieldEntry& f) { f.checkForNull = true; }},
    {"NOWHERE", [](FieldEntry& f) { f.noWhere = true; }},
    {"READONLY", [](FieldEntry& f) { f.access = 2; }},
    {"WRITABLE", [](FieldEntry& f) { f.access = 1; }},
    {"WATCH", [](FieldEntry& f) { f.watch = true; }},
    {"ZERONOTNULL", [](FieldEntry& f) { f.zeroNotNull = true; }},
};

// Unknown segments are ignored silently, and at most one entry is applied per segment.
void ApplyFieldSwitch(FieldEntry& field, std::string_view text) {
    if (text.empty()) return;
    const char first = Upper(text.front());
    for (const FieldSwitch& s : kFieldSwitches)
        if (s.name.front() == first && StartsWithNoCase(text, s.name)) {
            s.apply(field);
            return;
        }
}

}  // namespace

// Example: "  -12x" skips the blanks, takes the sign, reads 12 and stops at 'x', returning -12;
// "abc" returns 0.
long DecimalValue(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        // Checks before multiplying so value * 10 + digit cannot overflow; "99999999999999999999"
        // saturates to LONG_MAX, or LONG_MIN with '-'.
        if (value > (LONG_MAX - digit) / 10) return negative ? LONG_MIN : LONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Values outside 1 to 4 store 0; for example 5 or -1 both become 0.
void SetBusyHandling(long value) {
    OdbcEnvironment::Ensure().SetBusyHandling(value >= 1 && value <= 4 ? static_cast<int>(value)
                                                                       : 0);
}

// Example: "/HINT=x//y/WHERE=a" gives "HINT=x/y" and "WHERE=a".
std::vector<std::string> SplitSwitchList(std::string_view list) {
    std::vector<std::string> pieces;
    std::string current;
    // Starts at 1, so the leading character is dropped whatever it is.
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i] != '/') {
            current += list[i];
        } else if (i + 1 < list.size() && list[i + 1] == '/') {
            current += '/';
            ++i;
        } else if (!current.empty()) {
            pieces.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// The old value is returned even when the switch is changed. An empty result can also be a known
// switch whose value is empty, so callers cannot tell the two apart from the text alone.
std::string ApplySwitch(DriverState& file, std::string_view text, SwitchOrigin origin,
                        KeyState* key) {
    const Switch* s = FindSwitch(text);
    if (s == nullptr) return {};
    const SwitchContext context{file, origin, key};
    // Read before set so the caller gets the value as it was.
    std::string before = s->value(context);

    std::string_view rest = text.substr(s->name.size());
    if (!s->equalsRightAfterName) rest = SkipBlanks(rest);
    if (rest.empty() || rest.front() != '=') return before;  // only asked for its value
    // For WHERE, "WHERE=a=b" gives "a=b" from position 6, just past the five letters and the '=';
    // blanks after the '=' are kept in this case.
    const std::string_view value = s->valueFromSixth
                                       ? (text.size() > 6 ? text.substr(6) : std::string_view())
                                       : SkipBlanks(rest.substr(1));
    s->set(context, value);
    return before;
}

void ApplySwitchList(DriverState& file, std::string_view list, SwitchOrigin origin, KeyState* key) {
    for (const std::string& piece : SplitSwitchList(list)) ApplySwitch(file, piece, origin, key);
}

void ApplyDriverString(DriverState& file) {
    // A file with no driver string applies nothing.
    if (file.driverString) ApplySwitchList(file, *file.driverString, SwitchOrigin::DriverString);
}

void ApplyFieldSwitches(DriverState& file) {
    // Recounted from zero on every call, so calling again does not double the count.
    file.watchedFields = 0;
    for (FieldEntry& field : file.fields) {
        const std::string& name = field.externalName;
        // The text before the first '|' is the field's name and is never read as a switch; each
        // later segment runs up to the next '|' or the end.
        for (std::size_t bar = name.find('|'); bar != std::string::npos;) {
            const std::size_t next = name.find('|', bar + 1);
            const std::size_t end = next == std::string::npos ? name.size() : next;
            ApplyFieldSwitch(field,
                             SkipBlanks(std::string_view(name).substr(bar + 1, end - bar - 1)));
            bar = next;
        }
        if (field.watch) ++file.watchedFields;
    }
}

// Example: "IDX/HINT=h" gives sqlName "IDX" and the list "/HINT=h", whose leading '/'
// SplitSwitchList drops. Without a '/', substr(0, npos) keeps the whole name.
void ApplyKeySwitches(DriverState& file, KeyState& key) {
    const std::size_t slash = key.externalName.find('/');
    key.sqlName = key.externalName.substr(0, slash);
    if (slash != std::string::npos)
        ApplySwitchList(file, std::string_view(key.externalName).substr(slash),
                        SwitchOrigin::KeyList, &key);
}

// Only LogonScreen falls back to the file's own logonScreen before the defaults.
long SourceSettingValue(const DriverState& file, SourceSetting setting) {
    if (file.dataSource) return ReadSource(*file.dataSource, setting);
    if (const auto& pending = file.options.pendingSource[Index(setting)]) return *pending;
    if (setting == SourceSetting::LogonScreen) return file.logonScreen;
    return ReadSource(Defaults(), setting);
}

// Example: MaxStatements given as 0 or -3 is stored as 255.
void SetSourceSetting(DriverState& file, SourceSetting setting, long value) {
    // The file's own value also reaches a data source it creates later.
    if (setting == SourceSetting::LogonScreen) file.logonScreen = value != 0;
    // No limit given reads like a server that answers 0.
    if (setting == SourceSetting::MaxStatements && value <= 0) value = 255;
    // With a data source WriteSource also affects live connections, for isolation and statement
    // limits; without one only the pending slot changes.
    if (file.dataSource)
        WriteSource(*file.dataSource, file, setting, value);
    else
        file.options.pendingSource[Index(setting)] = value;
}

// Pending value first, else the quote of the unconnected default data source.
std::string IdentifierQuote(const DriverState& file) {
    if (file.dataSource) return file.dataSource->capabilities.identifierQuote;
    return file.options.pendingQuote.value_or(Defaults().capabilities.identifierQuote);
}

void SetIdentifierQuote(DriverState& file, std::string_view quote) {
    // substr clamps its length, so shorter text is kept whole: "ABCDE" becomes "ABCD", "'" stays
    // "'".
    std::string text(quote.substr(0, 4));
    if (file.dataSource)
        file.dataSource->capabilities.identifierQuote = std::move(text);
    else
        file.options.pendingQuote = std::move(text);
}

// Each pending value is cleared once written, so a second call changes nothing except
// verifyViaSelect.
void ApplyPendingSwitches(DriverState& file, DataSource& source) {
    FileOptions& o = file.options;
    for (std::size_t i = 0; i < kSourceSettings; ++i) {
        if (!o.pendingSource[i]) continue;
        // Goes through WriteSource, so a pending isolation level is also sent to the connections
        // when the source allows transactions.
        WriteSource(source, file, static_cast<SourceSetting>(i), *o.pendingSource[i]);
        o.pendingSource[i].reset();
    }
    if (o.pendingQuote) {
        source.capabilities.identifierQuote = *o.pendingQuote;
        o.pendingQuote.reset();
    }
    // The structure check on this backend always goes through a SELECT.
    if (source.backend == backend::SqlAnywhere) o.verifyViaSelect = true;
}

int ExecuteOnMainStatement(DriverState& file, std::string_view text, int operation) {
    // SEND and SET_PROPERTY pass the pre-operation step without the driver
    // manager; executing needs it.
    if (int code = LibraryLoadFailure(operation); code != 0) return code;
    // Copied into a string before execution because the view's storage belongs to the caller.
    const std::string sql(SkipBlanks(text));
    // Blank text returns before any statement or connection is set up.
    if (sql.empty()) return 0;  // nothing to execute
    // Creates or reuses the main statement; a nonzero code skips execution and goes straight to
    // MapResult.
    int failure = EnsureStatement(file, file.mainStatement);
    if (failure == 0) {
        Statement& statement = *file.mainStatement.statement;
        // A result left by the previous command would refuse the next one.
        if (statement.cursorOpen) CloseCursor(statement);
        // Execution failures are taken from file.diagnostics afterwards rather than from a return
        // value.
        ExecuteDirect(statement, sql);
        failure = file.diagnostics.failure;
    }
    // Every path after the library check, including a failed EnsureStatement, goes through
    // MapResult to become the caller's error code.
    return MapResult(file, failure);
}

}  // namespace dbprobe::odbc
