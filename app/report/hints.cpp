/*
 * Matches a run's errors and observations against an ordered rule table and turns each fitting
 * rule into a hint whose text has the known data sources and growth figures filled in. FindHints
 * gives each error to the first Error rule that Fits it, merging hints that share a code and
 * counting how many errors each explains. It then adds at most one hint per code for the
 * changed-text and growth signals. Matching compares the lower-cased DBMS and driver names,
 * blank-separated SQLSTATE lists and '|'-separated message fragments.
 */
#include "app/report/hints.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace dbprobe::app {
namespace {

// Order matters: the first Error rule that fits an error wins, so system-specific rules stand
// before general ones, and of two rules with one code the later applies only where the earlier
// does not fit. Rules sharing a code yield a single hint, worded by whichever fits first.
constexpr HintRule kRules[] = {
    {"pg-client-encoding", Signal::Error, "postgres|psqlodbc", "22021", "", "",
     "PostgreSQL odmítá český text v kódování windows-1250. Do ODBC zdroje dat doplňte "
     "ConnSettings = SET client_encoding TO 'WIN1250' (nebo nastavte proměnnou prostředí "
     "PGCLIENTENCODING=WIN1250)."},
    {"mariadb-charset", Signal::Error, "mariadb|mysql|maodbc|myodbc", "22008 22007",
     "incorrect string value", "",
     "MariaDB odmítá český text v kódování windows-1250. Do ODBC zdroje dat doplňte "
     "CHARSET = cp1250."},
    {"table-exists", Signal::Error, "", "42S01 42P07", "already exists|již existuje", "create",
     "Tabulka Test_Korvelandix zůstala v databázi z dřívějšího přerušeného testu. Smažte ji "
     "(DROP TABLE Test_Korvelandix) a test spusťte znovu."},
    // The server's own words: the table never opened, so no server name is known.
    {"no-create-privilege", Signal::Error, "", "",
     "create command denied|index command denied|drop command denied", "",
     "Uživatel zdroje dat nesmí vytvářet tabulky. Správce serveru mu musí udělit práva: "
     "GRANT CREATE, DROP, INDEX, SELECT, INSERT, UPDATE, DELETE ON databáze.* TO 'uživatel'."},
    {"no-create-privilege", Signal::Error, "", "42501", "permission denied", "",
     "Uživatel zdroje dat nesmí vytvářet tabulky. Správce serveru mu musí udělit právo "
     "vytvářet objekty (PostgreSQL: GRANT CREATE ON SCHEMA public TO uživatel) nebo ho učinit "
     "vlastníkem databáze."},
    {"unknown-data-source", Signal::Error, "", "IM002", "", "",
     "Zdroj dat ODBC tohoto názvu neexistuje. Zadejte jeden ze známých: {dsns}; jinak ho "
     "založte ve správci zdrojů dat ODBC (odbc.ini)."},
    {"login-refused", Signal::Error, "", "28000 28P01", "access denied|authentication failed", "",
     "Server odmítl přihlášení. Ověřte jméno a heslo uživatele ve zdroji dat (UID a PWD) a zda "
     "účet není zablokovaný."},
    {"server-unreachable", Signal::Error, "", "08001 08S01 08004 08003 57P01", "", "",
     "Server není dostupný nebo spojení přerušil. Ověřte adresu a port serveru ve zdroji dat, "
     "zda server běží a zda spojení nepropouští firewall."},
    {"timeout", Signal::Error, "", "HYT00 HYT01", "", "",
     "Server nestihl odpovědět v časovém limitu. Ověřte jeho zatížení a síť; dbprobe-cli "
     "limit prodlouží volbou --timeout."},
    {"national-text-changed", Signal::NationalText, "", "", "", "",
     "Český text se ze serveru vrátil změněný. Nastavte znakovou sadu spojení na windows-1250 "
     "(PostgreSQL: ConnSettings = SET client_encoding TO 'WIN1250', MariaDB: CHARSET = cp1250) "
     "a databázi se znakovou sadou, která česká písmena uloží (například UTF8)."},
    {"numbering-read-growth", Signal::Growth, "postgres|psqlodbc", "", "", "",
     "Čtení posledního čísla před každým zápisem se s přibývajícími řádky zpomaluje ({growth}): "
     "ovladač psqlODBC načítá celý výsledek dotazu. Do ODBC zdroje dat doplňte "
     "UseDeclareFetch = 1 a Fetch = 1."},
    {"numbering-read-growth", Signal::Growth, "", "", "", "",
     "Čtení posledního čísla před každým zápisem se s přibývajícími řádky zpomaluje ({growth}): "
     "ovladač nebo server čte celý výsledek dotazu. Nastavte v ovladači čtení výsledku po "
     "částech (kurzorem)."},
};

// Lower-cases byte by byte through std::tolower; the unsigned char cast keeps bytes above 127 from
// reaching it as negative values.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether one of the '|'-separated parts occurs in text (lower case).
bool AnyPart(std::string_view parts, const std::string& text) {
    while (!parts.empty()) {
        const std::size_t bar = parts.find('|');
        const std::string_view part = parts.substr(0, bar);
        // Empty parts, as from "a||b" or a trailing bar, match nothing instead of every text.
        if (!part.empty() && text.find(part) != std::string::npos) return true;
        if (bar == std::string_view::npos) break;
        parts.remove_prefix(bar + 1);
    }
    return false;
}

// Whether word equals one blank-separated entry exactly: "08001 08S01" lists "08S01" but not
// "08S".
bool ListsWord(std::string_view words, std::string_view word) {
    while (!words.empty()) {
        const std::size_t blank = words.find(' ');
        if (words.substr(0, blank) == word) return true;
        if (blank == std::string_view::npos) break;
        words.remove_prefix(blank + 1);
    }
    return false;
}

bool Fits(const HintRule& rule, const std::string& system, const HintError& e) {
    if (!rule.system.empty() && !AnyPart(rule.system, system)) return false;
    if (!rule.step.empty() && rule.step != e.step) return false;
    // A rule with neither SQLSTATEs nor patterns fits every error from its system and step.
    if (rule.sqlStates.empty() && rule.patterns.empty()) return true;
    // An error without a SQLSTATE can still fit through the message patterns.
    return (!rule.sqlStates.empty() && !e.sqlState.empty() &&
            ListsWord(rule.sqlStates, e.sqlState)) ||
           (!rule.patterns.empty() && AnyPart(rule.patterns, Lower(e.message)));
}

// Replaces every occurrence of name; the search resumes after the inserted value, so a value that
// itself contains name is not replaced again.
std::string Replace(std::string text, std::string_view name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

std::string GrowthText(const Growth& g) {
    char text[160];
    std::snprintf(text, sizeof text, "%.2f ms v poslední desetině proti %.2f ms v první, %.1f×",
                  g.lastTenthMs, g.firstTenthMs, g.factor);
    return text;
}

// Both placeholders are replaced in every text, and a text without them comes back unchanged; with
// no known data sources the list reads "(žádný)".
std::string Filled(std::string_view text, const HintFacts& facts) {
    std::string dsns;
    for (const std::string& d : facts.knownDsns) dsns += (dsns.empty() ? "" : ", ") + d;
    if (dsns.empty()) dsns = "(žádný)";
    return Replace(Replace(std::string(text), "{dsns}", dsns), "{growth}",
                   GrowthText(facts.numberingRead));
}

}  // namespace

std::span<const HintRule> HintRules() { return kRules; }

std::vector<Hint> FindHints(const HintFacts& facts, std::span<const HintRule> rules) {
    // Example: DBMS "PostgreSQL" with driver "psqlodbc" gives "postgresql psqlodbc", which fits
    // the system part "postgres".
    const std::string system = Lower(facts.dbmsName + " " + facts.driverName);
    std::vector<Hint> hints;
    // Appends a hint on the first use of a code, taking step and SQLSTATE from the error that
    // produced it; later calls with an error only raise its count, and calls without one leave an
    // existing hint as it is.
    auto add = [&](const HintRule& rule, const HintError* e) {
        auto same = std::find_if(hints.begin(), hints.end(),
                                 [&](const Hint& h) { return h.code == rule.code; });
        if (same == hints.end()) {
            hints.push_back({std::string(rule.code), Filled(rule.text, facts),
                             e != nullptr ? e->step : "", e != nullptr ? e->sqlState : "", 0});
            same = hints.end() - 1;
        }
        if (e != nullptr) ++same->errors;
    };
    for (const HintError& e : facts.errors)
        for (const HintRule& rule : rules)
            if (rule.signal == Signal::Error && Fits(rule, system, e)) {
                add(rule, &e);
                // Only the first fitting rule takes an error, so no error is counted twice.
                break;
            }
    for (const HintRule& rule : rules) {
        // A growth hint needs both the insert loop and the numbering read to be growing: the
        // insert loop is the judgement, the numbering read supplies the figures.
        const bool present = (rule.signal == Signal::NationalText && facts.textChanged) ||
                             (rule.signal == Signal::Growth && facts.insertLoop.growing &&
                              facts.numberingRead.growing);
        if (!present || (!rule.system.empty() && !AnyPart(rule.system, system))) continue;
        // Skips rules whose code already has a hint, so the generic growth rule adds nothing once
        // the PostgreSQL-specific one has matched.
        if (std::any_of(hints.begin(), hints.end(),
                        [&](const Hint& h) { return h.code == rule.code; }))
            continue;
        add(rule, nullptr);
    }
    return hints;
}

}  // namespace dbprobe::app
