// dbprobe-cli against servers that misbehave: a connection cut from the server
// side in the insert and in the delete loop, a server stopped in the insert
// loop (and started again afterwards), a closed port, a listener that never
// answers, a MariaDB server that freezes in the insert loop, refused
// credentials on an account that locks. Each run is bounded in time; each case
// records what the server saw, the prompts shown and the seconds taken
// (printed for the record).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform/console/console_window_services.h"
#include "tests/support/test_dsns.h"

namespace dbprobe::app {
namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A shell command's standard output, trimmed.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[1024];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// SQL as the servers' administrators, through their private sockets.
std::string PgAdmin(const std::string& sql) {
    return Shell("psql -X -tA -h '" + Env("DBPROBE_TEST_ENV") + "/pg/run' -p " +
                 Env("DBPROBE_PG_PORT") + " -U postgres -d dbprobe -c \"" + sql + "\" 2>/dev/null");
}
std::string MariaAdmin(const std::string& sql) {
    return Shell("mariadb --defaults-file='" + Env("DBPROBE_TEST_ENV") +
                 "/maria/my.cnf' -N -B -e \"" + sql + "\" 2>/dev/null");
}

struct Backend {
    const char* dsn;
    std::function<std::string(const std::string&)> admin;
    const char* countRows;   // rows of the test table
    const char* killOthers;  // cuts every session of the test's user
};

const Backend kBackends[] = {
    {"dbprobe-pg", PgAdmin, "SELECT count(*) FROM test_korvelandix",
     "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = 'dbprobe'"},
    {"dbprobe-maria", MariaAdmin, "SELECT count(*) FROM dbprobe.Test_Korvelandix",
     "SELECT GROUP_CONCAT(CONCAT('KILL CONNECTION ', ID, ';') SEPARATOR ' ') FROM "
     "information_schema.PROCESSLIST WHERE USER = 'dbprobe'"},
};

struct CliRun {
    int exitCode = -1;
    double seconds = 0;
    std::string output;
    nlohmann::json report;
    int Prompts() const {
        int n = 0;
        for (std::size_t at = output.find("== Chyba =="); at != std::string::npos;
             at = output.find("== Chyba ==", at + 1))
            ++n;
        return n;
    }
};

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("dbprobe-faults-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs dbprobe-cli answering "continue"; `during` is called every 20 ms
    // while it runs. A run that outlives `limit` is killed and fails the test.
    CliRun RunCli(const std::string& dataSource, const std::string& extra,
                  const std::function<void()>& during, std::chrono::seconds limit) {
        const std::string out = (dir_ / "out.txt").string();
        const std::string report = (dir_ / "report.json").string();
        const Clock::time_point start = Clock::now();
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            std::freopen(out.c_str(), "w", stdout);
            dup2(fileno(stdout), 2);
            setenv("DBPROBE_CONFIG_DIR", dir_.c_str(), 1);
            if (!odbcIni_.empty()) setenv("ODBCINI", odbcIni_.c_str(), 1);
            setenv("ASAN_OPTIONS", (Env("ASAN_OPTIONS") + ":detect_leaks=0").c_str(), 1);
            std::vector<std::string> args = {DBPROBE_CLI, "--dsn",    dataSource, "--on-error",
                                             "continue",  "--report", report};
            std::istringstream more(extra);
            for (std::string word; more >> word;) args.push_back(word);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        CliRun run;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (Clock::now() - start > limit) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "dbprobe-cli still ran after " << limit.count() << " s";
                return run;
            }
            if (during) during();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(out);
        std::stringstream all;
        all << in.rdbuf();
        run.output = all.str();
        std::ifstream r(report);
        if (r) run.report = nlohmann::json::parse(r, nullptr, false);
        return run;
    }

    // The test environment's data sources, plus `name` made from the section
    // of `like` with its port replaced; the runs that follow read this file.
    void AddDataSource(const std::string& name, const std::string& like, int port) {
        std::ifstream in(Env("ODBCINI"));
        std::stringstream all;
        all << in.rdbuf();
        std::string added, section;
        std::istringstream lines(all.str());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.front() == '[') section = line;
            if (section != "[" + like + "]") continue;
            if (line == section) line = "[" + name + "]";
            const std::string key = line.substr(0, line.find_first_of(" ="));
            if (key == "PORT" || key == "Port") line = key + " = " + std::to_string(port);
            added += line + "\n";
        }
        odbcIni_ = (dir_ / "odbc.ini").string();
        std::ofstream(odbcIni_) << all.str() << "\n" << added;
    }

    std::filesystem::path dir_;
    std::string odbcIni_;
};

// Connect attempts that reached the driver, from the trace of a run.
int ConnectAttempts(const std::filesystem::path& trace, const std::string& connectString) {
    std::ifstream in(trace);
    int attempts = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("Connecting to " + connectString) != std::string::npos &&
            line.find("not attempted") == std::string::npos)
            ++attempts;
    return attempts;
}

// Nothing that reads as "no error" or as a stale code after a fault.
void ExpectTruthfulPrompts(const CliRun& run) {
    EXPECT_EQ(run.output.find("0x0 -->"), std::string::npos) << run.output.substr(0, 3000);
    EXPECT_EQ(run.output.find("0x75 -->"), std::string::npos);
    for (const auto& e : run.report["errors"]) {
        EXPECT_NE(e["code"], 0) << e.dump();
        EXPECT_NE(e["code"], 75) << e.dump();
    }
}

bool NamesALostConnection(const nlohmann::json& errors) {
    for (const auto& e : errors) {
        const std::string state = e["file_error_code"];
        const std::string text = e["file_error_text"];
        if (state.rfind("08", 0) == 0 || state == "57P01" ||
            text.find("gone away") != std::string::npos ||
            text.find("Lost connection") != std::string::npos ||
            text.find("Broken pipe") != std::string::npos)
            return true;
    }
    return false;
}

// The test table as the administrator names it; runs cut short leave it behind.
void DropTestTable(const Backend& b) {
    b.admin("DROP TABLE IF EXISTS " + std::string(b.dsn == std::string("dbprobe-pg")
                                                      ? "test_korvelandix"
                                                      : "dbprobe.Test_Korvelandix"));
}

const Backend& BackendOf(const std::string& dsn) {
    for (const Backend& b : kBackends)
        if (dsn == b.dsn) return b;
    return kBackends[0];
}

class CutConnectionTest : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CutConnectionTest, ACutInTheInsertLoopIsReportedAndTheRunGoesOn) {
    const Backend& b = BackendOf(GetParam());
    if (!testing::DsnAvailable(b.dsn)) GTEST_SKIP() << b.dsn << " is not up";
    DropTestTable(b);
    bool cut = false;
    const CliRun run = RunCli(
        b.dsn, "",
        [&] {
            if (cut) return;
            const std::string rows = b.admin(b.countRows);
            if (!rows.empty() && std::atoi(rows.c_str()) >= 300) {
                const std::string kill = b.admin(b.killOthers);
                if (b.dsn != std::string("dbprobe-pg")) b.admin(kill);
                cut = true;
            }
        },
        std::chrono::seconds(180));
    ASSERT_TRUE(cut);
    std::printf("[ figures ] %s cut in the insert loop: exit %d, %d prompts, %.1f s\n", b.dsn,
                run.exitCode, run.Prompts(), run.seconds);
    ExpectTruthfulPrompts(run);
    // The server is still there: the next operation connects afresh and the
    // run goes on. Where the cut hit the INSERT itself, the file manager's own
    // second attempt wrote the row and nothing failed, unless the server had
    // committed the first INSERT before the cut: then the row is there twice
    // and the delete loop finds one row more than were written. Where the cut
    // hit the numbering read, the prompt and the report name the lost
    // connection.
    int insertErrors = 0;
    for (const auto& e : run.report["errors"]) insertErrors += e["step"] == "insert";
    EXPECT_EQ(run.report["rows_written"].get<int>() + insertErrors, 1000);
    EXPECT_GT(run.report["rows_written"], 990) << run.output.substr(0, 3000);
    if (run.report["verdict"] == "failed") {
        EXPECT_EQ(run.exitCode, 1);
        const bool writtenTwice = run.report["rows_deleted"] > run.report["rows_written"];
        EXPECT_TRUE(NamesALostConnection(run.report["errors"]) || writtenTwice)
            << run.report["errors"].dump(1);
    } else {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.report["rows_deleted"], 1000);
    }
    EXPECT_LE(run.Prompts(), 5);
}

TEST_P(CutConnectionTest, ACutInTheDeleteLoopMarksTheStepFailed) {
    const Backend& b = BackendOf(GetParam());
    if (!testing::DsnAvailable(b.dsn)) GTEST_SKIP() << b.dsn << " is not up";
    // psqlODBC deletes the 1000 rows in well under the time one look at the
    // table takes from here: the cut cannot be placed inside that loop.
    if (b.dsn == std::string("dbprobe-pg")) GTEST_SKIP() << "delete loop too fast to cut";
    bool full = false, cut = false;
    const CliRun run = RunCli(
        b.dsn, "",
        [&] {
            if (cut) return;
            const int rows = std::atoi(b.admin(b.countRows).c_str());
            if (rows >= 950) full = true;
            if (full && rows > 0 && rows < 950) {
                const std::string kill = b.admin(b.killOthers);
                if (b.dsn != std::string("dbprobe-pg")) b.admin(kill);
                cut = true;
            }
        },
        std::chrono::seconds(180));
    ASSERT_TRUE(cut);
    std::printf("[ figures ] %s cut in the delete loop: exit %d, %d prompts, %.1f s\n", b.dsn,
                run.exitCode, run.Prompts(), run.seconds);
    ExpectTruthfulPrompts(run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.report["verdict"], "failed");
    EXPECT_EQ(run.report["steps"][3]["name"], "delete");
    EXPECT_EQ(run.report["steps"][3]["status"], "failed");
    EXPECT_LT(run.report["rows_deleted"], 1000);
    // REMOVE connects afresh and drops the table.
    EXPECT_EQ(run.report["steps"][5]["status"], "passed") << run.report.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Backends, CutConnectionTest,
                         ::testing::Values("dbprobe-pg", "dbprobe-maria"), testing::DsnTestName());

// A port on 127.0.0.1 that nobody listens on, and one whose listener accepts
// and never says a word.
class Listener {
public:
    explicit Listener(bool listen) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (!listen) return;  // bound, not listening: connections are refused
        ::listen(fd_, 64);
        thread_ = std::thread([this] {
            while (!stop_) {
                timeval wait{0, 100000};
                fd_set set;
                FD_ZERO(&set);
                FD_SET(fd_, &set);
                if (select(fd_ + 1, &set, nullptr, nullptr, &wait) > 0) {
                    const int client = accept(fd_, nullptr, nullptr);
                    if (client >= 0) {
                        clients_.push_back(client);
                        ++accepted_;
                    }
                }
            }
        });
    }
    ~Listener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int c : clients_) close(c);
        close(fd_);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;
    std::thread thread_;
};

TEST_F(FaultTest, AClosedPortAndASilentServerEndTheRunByThemselves) {
    struct Case {
        const char* what;
        bool listening;
        int maxSeconds;  // from the freeze to the end of the run
    };
    const Case cases[] = {{"closed port", false, 60}, {"silent listener", true, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listener listener(c.listening);
        const std::string dataSource =
            "DRIVER=PostgreSQL ANSI;Servername=127.0.0.1;Port=" + std::to_string(listener.Port()) +
            ";Database=dbprobe;Username=dbprobe;Password=x";
        const CliRun run =
            RunCli(dataSource, "--timeout 2 --trace " + (dir_ / "trace.log").string(), nullptr,
                   std::chrono::seconds(c.maxSeconds));
        const int attempts = ConnectAttempts(dir_ / "trace.log", "DRIVER");
        std::printf(
            "[ figures ] %s: exit %d, %d prompts, %d connect attempts (%d accepted), %.1f s\n",
            c.what, run.exitCode, run.Prompts(), attempts, listener.Accepted(), run.seconds);
        EXPECT_EQ(run.exitCode, 1) << run.output.substr(0, 2000);
        EXPECT_EQ(run.report["verdict"], "failed");
        ExpectTruthfulPrompts(run);
        EXPECT_EQ(run.report["errors"][0]["file_error_code"], "08001");
        // Not one attempt per operation (about 2000): one per pause at most.
        EXPECT_LE(attempts, 1 + static_cast<int>(run.seconds / 5) + 1);
        EXPECT_LT(run.output.size(), 20000u);  // repeated prompts are counted, not printed
    }
}

TEST_F(FaultTest, AWrongPasswordIsPresentedOnceAndTheAccountStaysOpen) {
    if (!testing::DsnAvailable("dbprobe-maria")) GTEST_SKIP() << "dbprobe-maria is not up";
    const std::string old = MariaAdmin("SELECT @@GLOBAL.max_password_errors");
    ASSERT_FALSE(old.empty());
    MariaAdmin(
        "DROP USER IF EXISTS 'dbprobe_lock'@'127.0.0.1'; "
        "CREATE USER 'dbprobe_lock'@'127.0.0.1' IDENTIFIED BY 'right'; "
        "GRANT ALL PRIVILEGES ON dbprobe.* TO 'dbprobe_lock'@'127.0.0.1'; "
        "SET GLOBAL max_password_errors = 3");
    const int deniedBefore =
        std::atoi(MariaAdmin("SHOW GLOBAL STATUS LIKE 'Access_denied_errors'").substr(21).c_str());
    const CliRun run =
        RunCli("dbprobe-maria,dbprobe_lock,wrong", "", nullptr, std::chrono::seconds(60));
    const int denied =
        std::atoi(MariaAdmin("SHOW GLOBAL STATUS LIKE 'Access_denied_errors'").substr(21).c_str()) -
        deniedBefore;
    const std::string after =
        Shell("mariadb --no-defaults -h 127.0.0.1 -P " + Env("DBPROBE_MARIA_PORT") +
              " -u dbprobe_lock -pright -N -B -e 'SELECT 1' 2>&1");
    MariaAdmin("SET GLOBAL max_password_errors = " + old +
               "; DROP USER IF EXISTS 'dbprobe_lock'@'127.0.0.1'");
    std::printf("[ figures ] wrong password: exit %d, %d prompts, %d refused logins, %.1f s\n",
                run.exitCode, run.Prompts(), denied, run.seconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Access denied"), std::string::npos) << run.output.substr(0, 2000);
    EXPECT_EQ(run.output.find("Invalid string or buffer length"), std::string::npos);
    EXPECT_LE(denied, 2);
    EXPECT_EQ(after, "1");  // not blocked
    EXPECT_EQ(run.output.find("wrong"), std::string::npos);
}

// A server stopped in the insert loop: PostgreSQL by a fast shutdown, MariaDB
// by its own shutdown on SIGTERM. Both are started again after the run, with
// the same data and accounts, for the tests that follow.
struct StoppableServer {
    const char* dsn;
    const char* stop;
    const char* start;
};

// pg_ctl as the cluster's owner (runuser only where that is another account).
#define DBPROBE_PG_CTL                                                                           \
    "pg=\"$(readlink -f \"$DBPROBE_TEST_ENV/pg\")\"; owner=\"$(stat -c %U \"$pg/data\")\"; "     \
    "ctl=\"$(ls /usr/lib/postgresql/*/bin/pg_ctl | sort -V | tail -n1)\"; "                      \
    "asowner() { if [ \"$owner\" = \"$(id -un)\" ]; then \"$@\"; else runuser -u \"$owner\" -- " \
    "\"$@\"; fi; }; "

const StoppableServer kStoppable[] = {
    {"dbprobe-pg", DBPROBE_PG_CTL "asowner \"$ctl\" -D \"$pg/data\" -m fast -w -t 20 stop",
     DBPROBE_PG_CTL "asowner \"$ctl\" -D \"$pg/data\" -l \"$pg/server.log\" -w -t 30 start"},
    {"dbprobe-maria",
     "pid=$(cat \"$DBPROBE_TEST_ENV/maria/run/mariadb.pid\"); kill -TERM $pid; "
     "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done",
     "setsid \"$(command -v mariadbd || echo /usr/sbin/mariadbd)\" "
     "--defaults-file=\"$DBPROBE_TEST_ENV/maria/my.cnf\" </dev/null "
     ">>\"$DBPROBE_TEST_ENV/maria/stdout.log\" 2>&1 & "
     "for i in $(seq 150); do mariadb-admin --defaults-file=\"$DBPROBE_TEST_ENV/maria/my.cnf\" "
     "--connect-timeout=2 ping >/dev/null 2>&1 && break; sleep 0.2; done"},
};
#undef DBPROBE_PG_CTL

class StoppedServerTest : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedServerTest, AServerStoppedInTheInsertLoopEndsTheRunWithItsCause) {
    const Backend& b = BackendOf(GetParam());
    if (!testing::DsnAvailable(b.dsn)) GTEST_SKIP() << b.dsn << " is not up";
    const StoppableServer* server = nullptr;
    for (const StoppableServer& s : kStoppable)
        if (b.dsn == std::string(s.dsn)) server = &s;
    ASSERT_NE(server, nullptr);
    // Rows left by an earlier run must not trigger the stop before this run's insert loop.
    DropTestTable(b);
    bool stopped = false;
    // Started again whatever the run did.
    struct Restart {
        const StoppableServer* server;
        bool* stopped;
        ~Restart() {
            if (*stopped) Shell(server->start);
        }
    } restart{server, &stopped};
    const std::filesystem::path trace = dir_ / "trace.log";
    const CliRun run = RunCli(
        b.dsn, "--timeout 5 --trace " + trace.string(),
        [&] {
            if (stopped) return;
            const std::string rows = b.admin(b.countRows);
            if (!rows.empty() && std::atoi(rows.c_str()) >= 300) {
                Shell(server->stop);
                stopped = true;
            }
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(stopped);
    const int attempts = ConnectAttempts(trace, "DSN=" + std::string(b.dsn));
    std::printf(
        "[ figures ] %s stopped in the insert loop: exit %d, %d prompts, %d connect "
        "attempts, %.1f s\n",
        b.dsn, run.exitCode, run.Prompts(), attempts, run.seconds);
    EXPECT_EQ(run.exitCode, 1) << run.output.substr(0, 3000);
    EXPECT_EQ(run.report["verdict"], "failed");
    ExpectTruthfulPrompts(run);
    ASSERT_FALSE(run.report["errors"].empty());
    std::printf("[ figures ] first error: %s\n", run.report["errors"][0].dump().c_str());
    EXPECT_EQ(run.report["errors"][0]["step"], "insert");
    // The lost connection, or, where the file manager's own second attempt
    // hid it, the connect that found no server.
    bool named = NamesALostConnection(run.report["errors"]);
    for (const auto& e : run.report["errors"])
        named = named || e["file_error_text"].get<std::string>().find("connect to server") !=
                             std::string::npos;
    EXPECT_TRUE(named) << run.report["errors"].dump(1);
    // The cause the report names is the one the prompt showed (the console
    // shows a server's line breaks escaped).
    const std::string firstText = dbprobe::platform::EscapeControls(
        run.report["errors"][0]["file_error_text"].get<std::string>());
    EXPECT_NE(run.output.find(firstText), std::string::npos) << firstText;
    EXPECT_LT(run.report["rows_written"], 1000);
    // One attempt per pause of a refused connect, not one per operation.
    EXPECT_LE(attempts, 1 + 1 + static_cast<int>(run.seconds / 5) + 1);
    Shell(server->start);
    stopped = false;
    EXPECT_EQ(b.admin("SELECT 1"), "1") << b.dsn << " did not come back";
    DropTestTable(b);  // the later tests start without it
}

INSTANTIATE_TEST_SUITE_P(Backends, StoppedServerTest,
                         ::testing::Values("dbprobe-pg", "dbprobe-maria"), testing::DsnTestName());

// A TCP proxy on 127.0.0.1 to a real server that can freeze: from then on it
// accepts connections and reads nothing, forwards nothing, closes nothing, as
// a stopped server process would. Created frozen, it is a silent server.
class FreezingProxy {
public:
    FreezingProxy(int targetPort, bool frozen) : target_(targetPort), frozen_(frozen) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listen_, 64);
        thread_ = std::thread([this] { Run(); });
    }
    ~FreezingProxy() {
        stop_ = true;
        thread_.join();
        for (int fd : open_) close(fd);
        close(listen_);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_; }
    void Freeze() { frozen_ = true; }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }
    void Run() {
        std::vector<std::pair<int, int>> pairs;  // client, server
        while (!stop_) {
            const bool frozen = frozen_;
            std::vector<pollfd> fds = {{listen_, POLLIN, 0}};
            if (!frozen)
                for (const auto& [client, server] : pairs) {
                    fds.push_back({client, POLLIN, 0});
                    fds.push_back({server, POLLIN, 0});
                }
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            if ((fds[0].revents & POLLIN) != 0) {
                const int client = accept(listen_, nullptr, nullptr);
                if (client < 0) continue;
                ++accepted_;
                open_.push_back(client);
                if (frozen) continue;
                const int server = socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in address = Loopback(target_);
                connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                open_.push_back(server);
                // No coalescing of small writes: the round trips stay as fast
                // as without the proxy.
                const int on = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                pairs.emplace_back(client, server);
                continue;  // the descriptors polled no longer match the pairs
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                const auto& [client, server] = pairs[(i - 1) / 2];
                const int to = fds[i].fd == client ? server : client;
                char buffer[16384];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    shutdown(to, SHUT_WR);
                    continue;
                }
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = write(to, buffer + sent, static_cast<std::size_t>(n - sent));
                    if (w <= 0) break;
                    sent += w;
                }
            }
        }
    }

    int target_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_;
    std::atomic<int> accepted_{0};
    std::vector<int> open_;
    std::thread thread_;
};

// MariaDB's connector ignores the ODBC login and query timeouts; its own
// connect-string keywords bound a connect to a silent server and a statement
// on a server that froze.
TEST_F(FaultTest, MariaDbSilentOrFrozenEndsTheRunWithinAFewTimeouts) {
    if (!testing::DsnAvailable("dbprobe-maria")) GTEST_SKIP() << "dbprobe-maria is not up";
    struct Case {
        const char* what;
        int freezeAtRow;  // 0: silent from the start
        const char* firstText;
        int maxSeconds;  // from the freeze to the end of the run
    };
    const Case cases[] = {
        {"silent server", 0, "reading initial communication packet", 20},
        // The INSERT that met the freeze ("during query"), or, where the file
        // manager's own second attempt hid it, the reconnect ("handshake").
        {"server frozen in the insert loop", 300, "Lost connection to server", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MariaAdmin("DROP TABLE IF EXISTS dbprobe.Test_Korvelandix");
        FreezingProxy proxy(std::atoi(Env("DBPROBE_MARIA_PORT").c_str()), c.freezeAtRow == 0);
        AddDataSource("dbprobe-maria-proxy", "dbprobe-maria", proxy.Port());
        const std::filesystem::path trace = dir_ / "trace.log";
        std::filesystem::remove(trace);
        bool frozen = c.freezeAtRow == 0;
        Clock::time_point frozenAt = Clock::now();
        const CliRun run = RunCli(
            "dbprobe-maria-proxy", "--timeout 2 --trace " + trace.string(),
            [&] {
                if (frozen) return;
                const std::string rows =
                    MariaAdmin("SELECT count(*) FROM dbprobe.Test_Korvelandix");
                if (!rows.empty() && std::atoi(rows.c_str()) >= c.freezeAtRow) {
                    proxy.Freeze();
                    frozen = true;
                    frozenAt = Clock::now();
                }
            },
            std::chrono::seconds(90));
        ASSERT_TRUE(frozen);
        // Counted from the freeze: the rows before it take what the machine takes.
        const double afterFreeze = std::chrono::duration<double>(Clock::now() - frozenAt).count();
        const int attempts = ConnectAttempts(trace, "DSN=dbprobe-maria-proxy");
        std::printf(
            "[ figures ] MariaDB %s: exit %d, %d prompts, %d connect attempts (%d "
            "accepted), %.1f s, %.1f s after the freeze\n",
            c.what, run.exitCode, run.Prompts(), attempts, proxy.Accepted(), run.seconds,
            afterFreeze);
        EXPECT_EQ(run.exitCode, 1) << run.output.substr(0, 3000);
        EXPECT_EQ(run.report["verdict"], "failed");
        ExpectTruthfulPrompts(run);
        ASSERT_FALSE(run.report["errors"].empty());
        std::printf("[ figures ] first error: %s\n", run.report["errors"][0].dump().c_str());
        const std::string firstText = run.report["errors"][0]["file_error_text"];
        EXPECT_NE(firstText.find(c.firstText), std::string::npos) << firstText;
        EXPECT_EQ(run.report["errors"][0]["file_error_code"], "08S01");
        EXPECT_LT(afterFreeze, c.maxSeconds);
        EXPECT_LE(attempts, 1 + 1 + static_cast<int>(run.seconds / 5) + 1);
        std::ifstream in(trace);
        std::stringstream all;
        all << in.rdbuf();
        EXPECT_NE(all.str().find("Connecting to DSN=dbprobe-maria-proxy;CONN_TIMEOUT=2;"
                                 "READ_TIMEOUT=2;WRITE_TIMEOUT=2"),
                  std::string::npos);
    }
    MariaAdmin("DROP TABLE IF EXISTS dbprobe.Test_Korvelandix");  // left by the frozen run
}

}  // namespace
}  // namespace dbprobe::app
