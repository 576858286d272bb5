#pragma once
// What to change: known failure signatures of a run mapped to a short Czech
// sentence that names the exact setting, grant or action, each with a stable
// code a script or the support desk can rely on. The signatures are data (a
// table of rules), read top to bottom; the first rule that fits an error wins.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/report/latency.h"

namespace dbprobe::app {

enum class Signal {
    Error,         // a failed operation: SQLSTATE and message
    NationalText,  // the Czech text came back changed
    Growth,        // the insert loop slowed down as the table grew, the numbering read with it
};

struct HintRule {
    std::string_view code;
    Signal signal;
    // Lower-case parts of the DBMS or driver name, '|' between alternatives;
    // empty: any server.
    std::string_view system;
    // SQLSTATEs separated by blanks; empty: any.
    std::string_view sqlStates;
    // Lower-case parts of the message, '|' between alternatives; empty: any.
    // A rule with both SQLSTATEs and patterns fits when either fits.
    std::string_view patterns;
    // The step the error must come from; empty: any.
    std::string_view step;
    // UTF-8; "{dsns}" becomes the known data sources, "{growth}" the figures.
    std::string_view text;
};

std::span<const HintRule> HintRules();

struct HintError {
    std::string step;
    std::string sqlState;
    std::string message;  // UTF-8
};

struct HintFacts {
    std::string dbmsName, driverName;
    std::vector<HintError> errors;
    bool textChanged = false;
    Growth insertLoop;     // the judgement
    Growth numberingRead;  // the figures the hint names
    std::vector<std::string> knownDsns;
};

struct Hint {
    std::string code;
    std::string text;      // UTF-8
    std::string step;      // of the first error it explains; empty for the other signals
    std::string sqlState;  // of that error
    int errors = 0;        // how many errors it explains
};

// One hint per code, in the order of the first error each explains, then the
// national text and growth hints.
std::vector<Hint> FindHints(const HintFacts& facts, std::span<const HintRule> rules = HintRules());

}  // namespace dbprobe::app
