// dbprobe-cli: the compatibility test without a desktop. It runs the same
// start-up and test run as the window program, on console window services,
// and can write a JSON report a script can read.
//
// Exit codes: 0 passed without an error, 1 completed with errors, 2 bad
// arguments, 3 ended by a fatal framework error, 4 passed but the report or
// the trace could not be written, 5 stopped at an error prompt.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/cli/run_report.h"
#include "app/picker.h"
#include "app/program_globals.h"
#include "app/report/html_report.h"
#include "app/report/run_record.h"
#include "app/startup.h"
#include "app/test_table.h"
#include "framework/platform/console/console_window_services.h"
#include "odbc/session/connect_string.h"
#include "odbc/session/session.h"
#include "odbc/session/trace_logger.h"
#include "platform/config_dir.h"
#include "platform/encoding.h"
#include "platform/profile_file.h"

namespace {

using namespace dbprobe;

constexpr int kBadArguments = 2;
constexpr int kOutputLost = 4;
constexpr int kStartButton = 13;

struct Options {
    std::string dsn;
    bool listDsns = false;
    std::string onError;  // "continue", "stop" or empty
    std::string traceFile;
    std::string reportFile;
    std::string htmlFile;
    unsigned timeout = 0;  // 0: the driver's defaults
    int rows = app::kDefaultTestRows;
};

// Prompts follow the option; the framework's yes/no questions are answered
// No, so that a failing server cannot keep a run asking forever.
platform::ConsoleWindowServices::Answerer Policy(const std::string& onError) {
    const int prompt = onError == "stop" ? 2 : 1;
    return [prompt](const platform::MessageBox& box) {
        if (!box.named.empty()) return prompt;
        if (box.buttons == (platform::button::Yes | platform::button::No))
            return platform::button::No;
        return platform::FirstButton(box);
    };
}

// Echoed text: control characters escaped, an overlong path shortened.
std::string Shown(std::string_view text) {
    constexpr std::size_t kLongest = 200;
    if (text.size() > kLongest) return platform::EscapeControls(text.substr(0, kLongest)) + "...";
    return platform::EscapeControls(text);
}

// Why a file named on the command line cannot be written, or empty when it
// can. Checked before the run, so that a run is not wasted on an output that
// would be lost; a file that did not exist is not left behind.
std::string CannotWrite(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return "the path has " + std::to_string(path.size()) + " bytes, more than the " +
               std::to_string(PATH_MAX - 1) + " the system takes";
    struct stat st {};
    const bool existed = stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) return "it is a directory";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    if (!existed) unlink(path.c_str());
    return {};
}

// false (with a message) when the file could not be written whole. Every
// password of the data source is masked in what is written.
bool WriteFile(const std::string& path, const std::string& text, const char* what,
               const Options& options) {
    if (path.empty()) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << odbc::MaskSecretsIn(text, options.dsn);
    out.close();
    if (out) return true;
    std::fprintf(stderr, "dbprobe-cli: the %s could not be written to %s\n", what,
                 Shown(path).c_str());
    return false;
}

bool WriteReport(const app::RunRecord& report, const Options& options) {
    const bool json = WriteFile(options.reportFile, report.Json(), "report", options);
    const bool html = options.htmlFile.empty() ||
                      WriteFile(options.htmlFile, app::HtmlReport(report), "HTML report", options);
    return json && html;
}

// What to change, after the verdict: one line per hint with its code.
void PrintHints(const app::RunRecord& report, const Options& options) {
    for (const app::Hint& hint : report.Hints())
        std::printf("hint %s: %s\n", hint.code.c_str(),
                    platform::EscapeControls(odbc::MaskSecretsIn(hint.text, options.dsn)).c_str());
}

// false (with a message) when the trace asked for was not written whole.
bool TraceWritten(const Options& options) {
    if (options.traceFile.empty() || odbc::TraceWriteFailures() == 0) return true;
    std::fprintf(stderr, "dbprobe-cli: the trace could not be written whole to %s\n",
                 Shown(options.traceFile).c_str());
    return false;
}

int ListDsns() {
    for (const app::PickerRow& row : app::ListDataSources())
        std::printf("%s\n", Shown(platform::ToUtf8(row.display)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App cli{"Checks whether the SQL server behind an ODBC data source can carry KORVELANDIX.",
                 "dbprobe-cli"};
    cli.add_option("--dsn", options.dsn, "the ODBC data source (as typed into the window)");
    cli.add_flag("--list-dsns", options.listDsns, "list the data sources the driver manager knows");
    cli.add_option("--on-error", options.onError, "answer every error prompt: continue or stop")
        ->check(CLI::IsMember({"continue", "stop"}));
    cli.add_option("--trace", options.traceFile,
                   "write the ODBC call trace and the operation profile to FILE");
    cli.add_option("--report", options.reportFile, "write a JSON report of the run to FILE");
    cli.add_option("--html", options.htmlFile,
                   "write the run as a self-contained HTML page to FILE");
    cli.add_option("--timeout", options.timeout,
                   "seconds for the login and for each statement (default 30 and 60)")
        ->check(CLI::Range(1u, 86400u));
    cli.add_option("--rows", options.rows, "rows the test writes and deletes (default 1000)")
        ->check(CLI::Range(1, 1000000));
    cli.set_version_flag("--version", std::string("dbprobe-cli ") + DBPROBE_VERSION);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return cli.exit(done);
    } catch (const CLI::ParseError& error) {
        cli.exit(error);
        return kBadArguments;
    }
    if (options.listDsns) return ListDsns();
    if (cli.count("--dsn") == 0) {
        std::fprintf(stderr, "dbprobe-cli: --dsn NAME is required (or --list-dsns); see --help\n");
        return kBadArguments;
    }
    if (options.dsn.find_first_not_of(' ') == std::string::npos) {
        std::fprintf(
            stderr,
            "dbprobe-cli: --dsn is empty; give a data source name (or name,user,password)\n");
        return kBadArguments;
    }
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--trace", options.traceFile},
          {"--report", options.reportFile},
          {"--html", options.htmlFile}}) {
        if (cli.count(option) == 0) continue;
        const std::string problem = path.empty() ? "the path is empty" : CannotWrite(path);
        if (problem.empty()) continue;
        std::fprintf(stderr, "dbprobe-cli: %s %s cannot be written: %s\n", option,
                     Shown(path).c_str(), problem.c_str());
        return kBadArguments;
    }
    // A settings file that is there but cannot be used is left alone; say so once.
    if (const platform::ProfileCheck check = platform::CheckProfile("dbprobe.INI");
        check.status == platform::ProfileStatus::Unusable)
        std::fprintf(stderr,
                     "dbprobe-cli: warning: %s is left untouched (%s); settings are kept in memory "
                     "for this run\n",
                     Shown(platform::ProfilePath("dbprobe.INI").string()).c_str(),
                     check.problem.c_str());

    if (!options.traceFile.empty()) {
        odbc::TraceSettings trace;
        trace.trace = 1;
        trace.profile = 1;
        trace.traceFile = options.traceFile;
        odbc::OverrideTraceSettings(trace);
    }

    if (options.timeout != 0) odbc::SetDefaultTimeouts({options.timeout, options.timeout});
    app::SetTestRows(options.rows);

    app::RunRecord report(options.dsn, options.rows);
    app::SetRunObserver(&report);

    auto services = std::make_unique<platform::ConsoleWindowServices>(stdout, stdin);
    services->SetRedactor([owner = options.dsn](std::string text) {
        return odbc::MaskSecretsIn(std::move(text), owner);
    });
    const bool ask = options.onError.empty() && isatty(fileno(stdin)) && isatty(fileno(stdout));
    if (!ask) services->SetAnswerer(Policy(options.onError));
    services->SetHaltHandler([&](int exitCode, std::string_view) {
        report.Halted(exitCode);
        PrintHints(report, options);
        const bool written = WriteReport(report, options) && TraceWritten(options);
        return written || report.ExitCode() != 0 ? report.ExitCode() : kOutputLost;
    });
    // The user's "Start": the run begins as soon as the window is up.
    services->ScriptNextWindow({{platform::event::Accepted, kStartButton, 0}});
    platform::ConsoleWindowServices* console = services.get();
    platform::InstallServices(std::move(services));

    // The program's texts are windows-1250; the terminal's argument is UTF-8.
    app::Globals().dataSource.Assign(platform::FromExternal(options.dsn));
    app::RunProgram();
    console->Settle();

    if (report.rowsMatched != report.rowsCompared)
        std::printf(
            "The Czech row text came back changed from the server (%d of %d rows differ).\n",
            report.rowsCompared - report.rowsMatched, report.rowsCompared);
    std::printf("verdict: %s\n", report.Verdict().c_str());
    PrintHints(report, options);
    const bool written = WriteReport(report, options) && TraceWritten(options);
    app::SetRunObserver(nullptr);
    platform::RemoveServices();
    return written || report.ExitCode() != 0 ? report.ExitCode() : kOutputLost;
}
