/*
 * Builds, times and tears down this thread's TEST_DAT managers. DictionaryInit creates a relation
 * manager that owns a new file manager and publishes it through Relate. Its Init calls the file
 * manager's Setup, which points the file manager at this thread's TestDat record and publishes it
 * through Access. Use registers the two keys the first time it initialises. Each timed record
 * operation tells the run observer when it starts and how many nanoseconds it took. DictionaryKill
 * terminates both managers and clears the thread pointers.
 */
#include "app/test_table_managers.h"

#include "app/run_observer.h"
#include "app/test_table.h"
#include "odbc/dispatch/operation.h"
#include "odbc/session/connect_timer.h"

namespace dbprobe::app {
namespace {

thread_local TestDatFileManager* t_access = nullptr;
thread_local TestDatRelationManager* t_relate = nullptr;
// This owns the relation manager; t_relate only views it. DictionaryKill therefore resets this
// after Kill has cleared the view.
thread_local std::unique_ptr<TestDatRelationManager> t_relationManager;

// The operations a run's report times. The property look-ups and settings
// the framework makes between them pass here too, several per row: two
// clock readings each would cost more than they tell.
bool Timed(int operation) {
    switch (operation) {
        case odbc::op::CREATE:
        case odbc::op::OPEN:
        case odbc::op::PREVIOUS:
        case odbc::op::NEXT:
        case odbc::op::ADD:
        case odbc::op::PUT:
        case odbc::op::DELETE:
        case odbc::op::CLOSE:
        case odbc::op::REMOVE: return true;
        default: return false;
    }
}

}  // namespace

framework::ErrorManager& GlobalErrors() {
    static framework::ErrorManager errors;
    return errors;
}

TestDatFileManager* Access() { return t_access; }
TestDatRelationManager* Relate() { return t_relate; }

void TestDatFileManager::Setup() {
    TestDat& table = ThisThreadTestDat();
    initialized = false;
    buffer = table.Record();
    bufferSize = kTestRecordSize;
    fileNameValue = "TEST_DAT";
    errors = &GlobalErrors();
    file = &table.File();
    // Messages name the SQL table ("Test_Korvelandix") as %File.
    fileName = table.File().name;
    FileManager::Setup();
    depth_ = 0;
    t_access = this;
}

int TestDatFileManager::Use(int purpose) {
    // Any other purpose first recurses with Initialise, so the key registration below has run
    // before the framework's Use sees the request.
    if (purpose != framework::purpose::Initialise) Use(framework::purpose::Initialise);
    if (purpose == framework::purpose::Initialise && !initialized) {
        inUseFile = true;
        TestDat& table = ThisThreadTestDat();
        Initialise(&table.File(), &GlobalErrors());
        create = true;
        lockRecover = 10;
        RegisterKey(table.PrimaryKey(), "TST:PRIMARY", true);
        RegisterKey(table.NameKey(), "TST:KeyNazev", false);
    }
    return FileManager::Use(purpose);
}

void TestDatFileManager::Terminate() {
    FileManager::Terminate();
    t_access = nullptr;
}

void TestDatFileManager::OperationCalled(int operation, odbc::FileDescriptor& file,
                                         odbc::Arguments& args) {
    FileManager::OperationCalled(operation, file, args);
    if (!Timed(operation)) return;
    Observer().OperationStarted(operation);
    // Beyond eight nested operations the depth still counts but no start is stored, so the
    // matching OperationDone reports no time for it.
    if (depth_ < static_cast<int>(started_.size()))
        started_[static_cast<std::size_t>(depth_)] = std::chrono::steady_clock::now();
    ++depth_;
}

void TestDatFileManager::OperationDone(int operation, odbc::FileDescriptor& file,
                                       odbc::Arguments& args) {
    if (!Timed(operation)) {
        FileManager::OperationDone(operation, file, args);
        return;
    }
    const auto done = std::chrono::steady_clock::now();
    // The depth check ignores a done with no start. Decrementing first gives the slot its start
    // used: two nested calls fill slots 0 and 1 and finish 1, then 0.
    if (depth_ > 0 && --depth_ < static_cast<int>(started_.size()))
        Observer().OperationTimed(operation, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 done - started_[static_cast<std::size_t>(depth_)])
                                                 .count());
    FileManager::OperationDone(operation, file, args);
}

void TestDatRelationManager::Init(framework::FileManager* fileManager, bool logout) {
    if (fileManager != nullptr) fileManager->Setup();
    RelationManager::Init(fileManager, logout);
}

void TestDatRelationManager::Kill() {
    // Terminating the file manager first clears Access before the base Kill runs; the owned file
    // manager is released only afterwards.
    if (me != nullptr) me->Terminate();
    RelationManager::Kill();
    t_relate = nullptr;
    me = nullptr;
    created.reset();
}

void DictionaryInit() {
    // Connection timings measured by the driver session go to the same run observer as the
    // operation timings.
    odbc::SetConnectTimer([](std::int64_t nanoseconds, bool connected) {
        Observer().ConnectTimed(nanoseconds, connected);
    });
    t_relationManager = std::make_unique<TestDatRelationManager>();
    t_relationManager->created = std::make_unique<TestDatFileManager>();
    t_relate = t_relationManager.get();
    t_relate->deferedRelationsDone = false;
    t_relate->Init(t_relate->created.get(), true);
}

void DictionaryKill() {
    // Because Kill clears t_relate, a second call, or a call before DictionaryInit, does nothing.
    if (t_relate == nullptr) return;
    t_relate->Kill();
    t_relationManager.reset();
}

}  // namespace dbprobe::app
