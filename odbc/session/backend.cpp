/*
 * Maps the ODBC driver's file name, matched by case-insensitive prefix, to a backend number, a
 * display name and the quirks that backend sets. Quirks left empty in the optional fields are ones
 * the matched row does not decide. SQL Server rows also read the DBMS version, Access reads the
 * driver version, and both use CompareVersions, which compares dotted texts numerically field by
 * field. A name matching no row yields the default quirks with number Unknown and an empty name.
 */
#include "odbc/session/backend.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

namespace dbprobe::odbc {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Takes the text up to the first dot as a decimal number and moves the view past the dot. A
// non-numeric field reads as 0, and an exhausted text keeps yielding 0.
long NextField(std::string_view& text) {
    const std::size_t dot = text.find('.');
    const std::string field(text.substr(0, dot));
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    return std::strtol(field.c_str(), nullptr, 10);
}

// Only the first two characters of the DBMS version are looked at. For example, "07.00" has '7'
// above '6' and becomes v7, "10.00" has '1' above '0' and also becomes v7, and "06.50" becomes v6.
void SqlServer(const BackendProbe& probe, BackendQuirks& q) {
    const std::string& v = probe.dbmsVersion;
    const char first = v.size() > 0 ? v[0] : '0';
    const char second = v.size() > 1 ? v[1] : '0';
    if (first > '0' || second > '6') {
        q.number = backend::SqlServer7;
        q.name = "Microsoft SQL Server v7";
        q.unlimitedStatements = true;
        q.joinType = jointype::Watcom;
        q.nesting = nesting::True;
    } else if (second == '5' || second == '6') {
        q.number = backend::SqlServer6;
        q.name = "Microsoft SQL Server v6";
        q.maxStatements = 255;
        // "06.50" against "06.5" compares 6 with 6 and then 50 with 5, so it passes. "06.00.0121"
        // stops at 0 below 5 and keeps the Microsoft join.
        if (CompareVersions(v, "06.5") >= 0) {
            q.joinType = jointype::Watcom;
            q.nesting = nesting::True;
        }
    } else {
        q.number = backend::SqlServer5;
        q.name = "Microsoft SQL Server v5";
    }
    // These defaults fill only what the branches above left unset.
    if (!q.joinType) q.joinType = jointype::Microsoft;
    if (!q.nesting) q.nesting = nesting::Partial;
}

}  // namespace

// Returns -1, 0 or 1. Missing fields count as 0, so "5.0" equals "5.0.0". Fields compare as
// numbers, not text, so "5.50.0" is above "5.5".
int CompareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        const long x = NextField(a);
        const long y = NextField(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

BackendQuirks RecognizeBackend(const BackendProbe& probe) {
    const std::string_view name = probe.driverName;
    BackendQuirks q;
    // The first matching prefix wins. IVSYB13 only turns off fast column fetch and keeps the
    // number Unknown.
    if (StartsWithNoCase(name, "CWBODBC")) {
        q.number = backend::As400;
        q.name = "AS/400";
        q.clipStrings = false;
        q.joinType = jointype::Db2;
    } else if (StartsWithNoCase(name, "FIRSTSQL")) {
        q.number = backend::FirstSql;
        q.name = "First SQL";
        q.joinType = jointype::FirstSql;
    } else if (StartsWithNoCase(name, "IVSYB13")) {
        q.fastColumnFetch = false;
    } else if (StartsWithNoCase(name, "MYODBC")) {
        q.number = backend::MySql;
        // This check runs inside the MYODBC row, so only names that also start with MYODBC.DLL get
        // bind order 2.
        if (StartsWithNoCase(name, "MYODBC.DLL")) q.bindColOrder = 2;
    } else if (StartsWithNoCase(name, "ODBCJT")) {
        q.number = backend::Access;
        q.name = "Microsoft Access";
        q.joinType = jointype::Watcom;
        q.nesting = nesting::False;
        // Only a driver version numerically equal to 1.0.1521 is rejected, so "01.00.1521" matches
        // as well.
        q.rejected = CompareVersions(probe.driverVersion, "1.0.1521") == 0;
    } else if (StartsWithNoCase(name, "SQLSRV")) {
        SqlServer(probe, q);
    } else if (StartsWithNoCase(name, "SQORA7") || StartsWithNoCase(name, "SQO32_7")) {
        q.number = backend::Oracle;
        q.name = "Oracle";
        q.clipStrings = false;
        q.joinType = jointype::Microsoft;
        q.nesting = nesting::False;
    } else if (StartsWithNoCase(name, "SQOCI32")) {
        q.number = backend::Oracle8;
        q.name = "Oracle8";
    } else if (StartsWithNoCase(name, "WOD50")) {
        // WOD50 is recognised only for DBMS versions 5.0.0 through 5.50.0 inclusive; any other
        // version leaves it Unknown.
        if (CompareVersions(probe.dbmsVersion, "5.0.0") >= 0 &&
            CompareVersions(probe.dbmsVersion, "5.50.0") <= 0) {
            q.number = backend::SqlAnywhere;
            q.name = "SQL Anywhere";
        }
    } else if (StartsWithNoCase(name, "W32BTINT") || StartsWithNoCase(name, "WINBTINT")) {
        q.number = backend::PervasiveSql;
        q.name = "Pervasive.SQL (SQL)";
    }
    return q;
}

}  // namespace dbprobe::odbc
