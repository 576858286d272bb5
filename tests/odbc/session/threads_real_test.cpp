// Files declared THREAD on several threads at once: each thread has its own
// instance of the same declaration on the same data source, so the threads
// share the data source, its connections, the description registry and the
// verified-table list. scripts/test also runs this test alone under
// ThreadSanitizer (build-tsan/).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "odbc/dispatch/dispatcher.h"
#include "odbc/dispatch/operation.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "tests/support/declared_file.h"
#include "tests/support/test_dsns.h"

namespace dbprobe::odbc {
namespace {

using testing::DeclaredFile;
using testing::Field;
using testing::Group;
using testing::KeyDecl;

constexpr int kThreads = 4;
constexpr int kRowsPerThread = 250;
constexpr std::int32_t kRecord = 28;  // H:ID LONG, H:OWNER LONG, H:NAME STRING(20)
const char* const kTable = "Thread_Table";

// Every instance names this declaration, as the runtime's instances of one
// declared file do.
const int kDeclarationTag = 0;

testing::Declaration ThreadTable() {
    testing::Declaration d;
    d.recordSize = kRecord;
    d.attributes = fileattr::CREATE | fileattr::THREAD;
    d.layout = {Group(0, kRecord, 3), Field(kind::LONG, 0, 4, "H:ID"),
                Field(kind::LONG, 4, 4, "H:OWNER"), Field(kind::STRING, 8, 20, "H:NAME")};
    d.keys = {KeyDecl{"KeyThreadId", "H:PRIMARY", keyattr::PRIMARY, {1}}};
    return d;
}

class Instance {
public:
    explicit Instance(const std::string& dsn) : file_(ThreadTable(), kTable, dsn.c_str()) {
        file_.file.declaration = &kDeclarationTag;
    }
    int Run(int operation, Arguments args = {}) {
        ClearErrors();
        Dispatch(operation, &file_.file, args);
        return CurrentErrors().errorCode;
    }
    std::string Failure() const {
        return std::to_string(CurrentErrors().errorCode) + " " + CurrentErrors().fileErrorCode +
               " " + CurrentErrors().fileErrorText;
    }
    char* Record() { return static_cast<char*>(file_.file.recordBuffer); }
    std::int32_t Number(int at) {
        std::int32_t value = 0;
        std::memcpy(&value, Record() + at, 4);
        return value;
    }
    void SetRow(std::int32_t id, std::int32_t owner) {
        std::memcpy(Record(), &id, 4);
        std::memcpy(Record() + 4, &owner, 4);
        std::memset(Record() + 8, ' ', 20);
        const std::string name = "Radek " + std::to_string(id);
        std::memcpy(Record() + 8, name.data(), std::min<std::size_t>(name.size(), 20));
    }

private:
    DeclaredFile file_;
};

// One thread's work; failures are collected, not asserted, off the main thread.
void Work(const std::string& dsn, int thread, std::string& failure) {
    Instance table(dsn);
    auto fail = [&](const std::string& step) { failure = step + ": " + table.Failure(); };
    if (table.Run(op::OPEN, Arguments::WithNumbers({0x42})) != 0) return fail("OPEN");
    for (int i = 0; i < kRowsPerThread; ++i) {
        table.SetRow(thread * 1000 + i + 1, thread);
        if (table.Run(op::ADD) != 0) return fail("ADD " + std::to_string(i));
    }
    // Read the whole table and delete this thread's rows as they pass.
    if (table.Run(op::SETfile) != 0) return fail("SETfile");
    int deleted = 0;
    while (table.Run(op::NEXT) == 0) {
        if (table.Number(4) != thread) continue;
        if (table.Number(0) != thread * 1000 + deleted + 1) failure = "rows out of order";
        if (table.Run(op::DELETE) != 0) return fail("DELETE");
        ++deleted;
    }
    if (CurrentErrors().errorCode != 33) return fail("NEXT");  // 33: no more records
    if (deleted != kRowsPerThread)
        failure = "deleted " + std::to_string(deleted) + " of " + std::to_string(kRowsPerThread);
    if (table.Run(op::CLOSE) != 0) return fail("CLOSE");
}

class ThreadsRealTest : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { EndProgram(); }
};

TEST_P(ThreadsRealTest, ThreadsShareTheDataSourceEachWithItsOwnInstance) {
    DBPROBE_REQUIRE_DSN(GetParam());
    const std::string dsn = GetParam();
    {
        Instance creator(dsn);
        creator.Run(op::REMOVE);  // a table left by an earlier run
        ASSERT_EQ(creator.Run(op::CREATE), 0) << creator.Failure();
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(Work, dsn, t + 1, std::ref(failures[static_cast<std::size_t>(t)]));
    for (std::thread& t : threads) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << dsn << ": " << kThreads << " threads, " << kThreads * kRowsPerThread
              << " rows inserted, read and deleted in " << seconds << " s\n";
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t + 1;

    Instance remover(dsn);
    EXPECT_EQ(remover.Run(op::OPEN, Arguments::WithNumbers({0x42})), 0) << remover.Failure();
    remover.Run(op::SETfile);
    EXPECT_EQ(remover.Run(op::NEXT), 33) << "rows left behind";
    remover.Run(op::CLOSE);
    EXPECT_EQ(remover.Run(op::REMOVE), 0) << remover.Failure();
}

INSTANTIATE_TEST_SUITE_P(Backends, ThreadsRealTest, ::testing::Values("dbprobe-pg"),
                         testing::DsnTestName());

}  // namespace
}  // namespace dbprobe::odbc
