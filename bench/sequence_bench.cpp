// Our layer alone: the whole test run as dbprobe-cli makes it (console window
// services, the test table's file manager, the driver) against the scripted
// fake driver manager, whose calls cost next to nothing. What remains is our
// own time and our own allocations per record operation, by kind, with the
// trace log off and on.
//
//   build/bench/sequence_bench [--benchmark_filter=...]
//   SEQUENCE_BENCH_SHOW=1 build/bench/sequence_bench   (one 3-row run's calls)
//   SEQUENCE_BENCH_SITES=1 build/bench/sequence_bench  (where operations allocate)

#include <benchmark/benchmark.h>
#include <execinfo.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/program_globals.h"
#include "app/report/run_record.h"
#include "app/run_observer.h"
#include "app/startup.h"
#include "app/test_table.h"
#include "framework/platform/console/console_window_services.h"
#include "odbc/dispatch/operation.h"
#include "odbc/session/environment.h"
#include "odbc/session/trace_logger.h"
#include "platform/encoding.h"
#include "tools/fake_odbc/fake_odbc_control.h"

namespace {

std::atomic<long> g_allocations{0};
// Heap bytes in use, and their highest mark since the last reset.
std::atomic<long> g_liveBytes{0};
std::atomic<long> g_peakBytes{0};

void Allocated(void* p) {
    const long now = g_liveBytes.fetch_add(static_cast<long>(malloc_usable_size(p))) +
                     static_cast<long>(malloc_usable_size(p));
    long peak = g_peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now)) {
    }
}
void Freed(void* p) {
    if (p != nullptr) g_liveBytes.fetch_sub(static_cast<long>(malloc_usable_size(p)));
}

// Where the allocations inside record operations come from, when asked for:
// the call stacks, gathered without allocating.
constexpr int kStackDepth = 10;
struct Site {
    std::array<void*, kStackDepth> frames{};
    int depth = 0;
    long count = 0;
};
std::array<Site, 512> g_sites;
thread_local bool t_collecting = false;

void CollectSite() {
    t_collecting = false;  // backtrace() must not count itself
    Site probe;
    probe.depth = backtrace(probe.frames.data(), kStackDepth);
    for (Site& site : g_sites) {
        if (site.count == 0) {
            site = probe;
            site.count = 1;
            break;
        }
        if (site.depth == probe.depth && site.frames == probe.frames) {
            ++site.count;
            break;
        }
    }
    t_collecting = true;
}

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (t_collecting) CollectSite();
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        Allocated(p);
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    Freed(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Freed(p);
    std::free(p);
}

namespace {

using namespace dbprobe;
using namespace platform::literals;
namespace op = odbc::op;

enum Kind { NumberingRead, Insert, Read, Delete, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"numbering_read", "insert", "read",
                                                        "delete"};

struct Totals {
    long count = 0;
    std::int64_t nanoseconds = 0;
    long allocations = 0;
};

// Sums each kind's time and allocations as the run reports its operations.
class Meter : public app::RunObserver {
public:
    std::array<Totals, kKinds> totals{};
    int errors = 0;
    bool collectSites = false;

    void StepStarted(std::string_view step) override {
        step_ = step == "insert" ? Step::Insert : step == "delete" ? Step::Delete : Step::Other;
        t_collecting = collectSites && step_ != Step::Other;
    }
    void StepEnded(std::string_view, bool) override { t_collecting = false; }
    void ErrorPrompted(std::string_view) override { ++errors; }
    void OperationStarted(int) override {
        if (depth_ < static_cast<int>(allocationsAtStart_.size()))
            allocationsAtStart_[static_cast<std::size_t>(depth_)] = g_allocations.load();
        ++depth_;
    }
    void OperationTimed(int operation, std::int64_t nanoseconds) override {
        if (depth_ == 0 || --depth_ >= static_cast<int>(allocationsAtStart_.size())) return;
        const int kind = KindOf(operation);
        if (kind == kKinds) return;
        Totals& t = totals[static_cast<std::size_t>(kind)];
        ++t.count;
        t.nanoseconds += nanoseconds;
        t.allocations +=
            g_allocations.load() - allocationsAtStart_[static_cast<std::size_t>(depth_)];
    }

private:
    enum class Step { Other, Insert, Delete };
    int KindOf(int operation) const {
        if (step_ == Step::Insert) {
            if (operation == op::PREVIOUS || operation == op::NEXT) return NumberingRead;
            if (operation == op::ADD || operation == op::PUT) return Insert;
        } else if (step_ == Step::Delete) {
            if (operation == op::NEXT) return Read;
            if (operation == op::DELETE) return Delete;
        }
        return kKinds;
    }
    Step step_ = Step::Other;
    std::array<long, 8> allocationsAtStart_{};
    int depth_ = 0;
};

const std::string& RowText() {
    static const std::string text = [] {
        std::string t(
            "AÄÁaáâäBbCČcčDdEÉĚeéěëFfGgHhIÍiíJjKkLlMmNŇnňOÓÖoóöPpQqRŘrřSŠsšTŤtťUÚŮÜuůúűüVvWwXxYÝyýZŽzž"_w1250);
        t.resize(app::kNazevSize, ' ');
        return t;
    }();
    return text;
}

const std::string& Note() {
    static const std::string note = [] {
        std::string n;
        for (int i = 0; i < 6; ++i) n += "Toto jsou testovací data programu KORVELANDIX."_w1250;
        return n;
    }();
    return note;
}

void Queue(const std::vector<const char*>& names, const std::vector<std::string>& cells) {
    std::vector<const char*> pointers;
    for (const std::string& cell : cells) pointers.push_back(cell.c_str());
    const int columns = static_cast<int>(names.size());
    fake_odbc_queue_result_set(columns, names.data(),
                               columns == 0 ? 0 : static_cast<int>(cells.size()) / columns,
                               pointers.data());
}

// What a healthy server answers, in the order the run asks: each catalog
// call, direct execution and preparation takes the next result set, and a
// prepared statement produces its own again at every execution.
void QueueServer(int rows) {
    const std::vector<const char*> table = {"CISLO", "NAZEV", "POZNAMKA"};
    const std::vector<const char*> none;
    // The type list the CREATE chooses column types from.
    Queue({"TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX",
           "CREATE_PARAMS"},
          {"int4", "4", "10", "", "", "", "char", "1", "255", "'", "'", "max length", "text", "-1",
           "8190", "'", "'", ""});
    for (int statement = 0; statement < 3; ++statement) Queue(none, {});  // table, two indexes
    // OPEN: the table's columns, then the describing SELECT.
    Queue({"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME"},
          {"", "", "test_korvelandix", "CISLO", "", "", "test_korvelandix", "NAZEV", "", "",
           "test_korvelandix", "POZNAMKA"});
    Queue(table, {});
    // The numbering read finds a row at each execution; the INSERT has no result.
    Queue(table, {"1", RowText(), Note()});
    Queue(none, {});
    // The delete loop reads every row written; the DELETE has no result.
    std::vector<std::string> cells;
    for (int row = 1; row <= rows; ++row) {
        cells.push_back(std::to_string(row));
        cells.push_back(RowText());
        cells.push_back(Note());
    }
    Queue(table, cells);
    Queue(none, {});
    Queue(none, {});  // DROP TABLE
}

// Heap bytes in use when the run proper began (the fake's answers queued),
// and the process CPU time the run took from there.
long g_runBaseline = 0;
std::int64_t g_runCpuNanoseconds = 0;

std::int64_t CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One whole run on console window services writing to `out`; every prompt
// is answered "continue".
void RunOnce(int rows, std::FILE* out, std::FILE* in, app::RunObserver& meter, bool recording) {
    fake_odbc_reset();
    fake_odbc_set_recording(recording ? 1 : 0);
    QueueServer(rows);
    g_runBaseline = g_liveBytes.load();
    g_peakBytes.store(g_runBaseline);
    const std::int64_t cpuStart = CpuNow();
    app::SetTestRows(rows);
    app::SetRunObserver(&meter);
    auto services = std::make_unique<platform::ConsoleWindowServices>(out, in);
    services->SetAnswerer([](const platform::MessageBox& box) {
        return box.named.empty() ? platform::FirstButton(box) : 1;
    });
    services->ScriptNextWindow({{platform::event::Accepted, 13, 0}});  // "Start"
    platform::ConsoleWindowServices* console = services.get();
    platform::InstallServices(std::move(services));
    app::Globals().dataSource.Assign("bench");
    app::RunProgram();
    console->Settle();
    platform::RemoveServices();
    app::SetRunObserver(nullptr);
    odbc::EndProgram();
    g_runCpuNanoseconds = CpuNow() - cpuStart;
}

struct Streams {
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* in = std::fopen("/dev/null", "r");
    ~Streams() {
        std::fclose(out);
        std::fclose(in);
    }
};

const std::filesystem::path& WorkDir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "dbprobe-sequence-bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void Run(benchmark::State& bench, bool tracing) {
    const int rows = static_cast<int>(bench.range(0));
    const std::filesystem::path trace = WorkDir() / "trace.log";
    if (tracing) {
        odbc::TraceSettings settings;
        settings.trace = 1;
        settings.profile = 1;
        settings.traceFile = trace.string();
        odbc::OverrideTraceSettings(settings);
    } else {
        odbc::OverrideTraceSettings({});
    }
    Streams streams;
    Meter total;
    long allocations = 0;
    std::int64_t cpu = 0;
    for (auto _ : bench) {
        Meter meter;
        const long before = g_allocations.load();
        RunOnce(rows, streams.out, streams.in, meter, false);
        allocations += g_allocations.load() - before;
        cpu += g_runCpuNanoseconds;
        if (meter.errors != 0) {
            bench.SkipWithError("the run showed an error prompt: SEQUENCE_BENCH_SHOW=1 shows it");
            break;
        }
        for (int k = 0; k < kKinds; ++k) {
            Totals& t = total.totals[static_cast<std::size_t>(k)];
            const Totals& m = meter.totals[static_cast<std::size_t>(k)];
            t.count += m.count;
            t.nanoseconds += m.nanoseconds;
            t.allocations += m.allocations;
        }
        if (tracing) {
            bench.PauseTiming();
            std::filesystem::remove(trace);
            bench.ResumeTiming();
        }
    }
    odbc::OverrideTraceSettings({});
    for (int k = 0; k < kKinds; ++k) {
        const Totals& t = total.totals[static_cast<std::size_t>(k)];
        if (t.count == 0) continue;
        const double count = static_cast<double>(t.count);
        bench.counters[std::string(kKindNames[static_cast<std::size_t>(k)]) + "_us"] =
            static_cast<double>(t.nanoseconds) / 1000.0 / count;
        bench.counters[std::string(kKindNames[static_cast<std::size_t>(k)]) + "_allocs"] =
            static_cast<double>(t.allocations) / count;
    }
    const double runs = static_cast<double>(bench.iterations());
    bench.counters["allocs_per_row"] = static_cast<double>(allocations) / runs / rows;
    // The whole run's CPU time per row written and deleted, start-up included
    // (the fake's answers queued before are not).
    bench.counters["cpu_us_per_row"] = static_cast<double>(cpu) / 1000.0 / runs / rows;
}

// Memory at scale: how far the heap grew over a whole run of the program as
// dbprobe-cli runs it (with its report, whose latency samples are allowed to
// grow, a few bytes a row). The fake's answers are queued before and do not
// count; the process's RSS would be mostly theirs.
void Scale(benchmark::State& bench) {
    const int rows = static_cast<int>(bench.range(0));
    Streams streams;
    for (auto _ : bench) {
        app::RunRecord report("bench", rows);
        RunOnce(rows, streams.out, streams.in, report, false);
        std::size_t samples = 0;
        for (int kind = 0; kind < app::kOperationKinds; ++kind)
            samples += report.latency.Samples(static_cast<app::OperationKind>(kind)).capacity() *
                       sizeof(std::int64_t);
        bench.counters["heap_growth_KiB"] =
            static_cast<double>(g_peakBytes.load() - g_runBaseline) / 1024.0;
        bench.counters["latency_samples_KiB"] = static_cast<double>(samples) / 1024.0;
        if (report.Verdict() != "passed") bench.SkipWithError("the run did not pass");
    }
}

void TracingOff(benchmark::State& bench) { Run(bench, false); }
void TracingOn(benchmark::State& bench) { Run(bench, true); }

BENCHMARK(TracingOff)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(TracingOn)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(Scale)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The call stacks of the allocations in the insert and delete loops, most
// frequent first.
int ShowAllocationSites() {
    backtrace(g_sites[0].frames.data(), 1);  // loads the unwinder before counting
    Meter meter;
    meter.collectSites = true;
    Streams streams;
    RunOnce(100, streams.out, streams.in, meter, false);
    std::vector<Site> sites;
    for (const Site& site : g_sites)
        if (site.count != 0) sites.push_back(site);
    std::sort(sites.begin(), sites.end(),
              [](const Site& a, const Site& b) { return a.count > b.count; });
    for (const Site& site : sites) {
        std::printf("%ld allocations:\n", site.count);
        char** names = backtrace_symbols(site.frames.data(), site.depth);
        for (int i = 2; i < site.depth; ++i) std::printf("    %s\n", names[i]);
        std::free(names);
    }
    return 0;
}

// A short run with the call log on, its calls and console printed: to see
// what the fake answered when the run showed an error.
int Show() {
    Meter meter;
    RunOnce(3, stdout, stdin, meter, true);
    std::printf("---- calls ----\n%s\n---- %d error prompts\n", fake_odbc_calls(), meter.errors);
    return meter.errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("DBPROBE_CONFIG_DIR", WorkDir().c_str(), 1);
    setenv("DBPROBE_ODBC_LIBRARY", FAKE_ODBC_LIBRARY, 1);
    if (std::getenv("SEQUENCE_BENCH_SHOW") != nullptr) return Show();
    if (std::getenv("SEQUENCE_BENCH_SITES") != nullptr) return ShowAllocationSites();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
