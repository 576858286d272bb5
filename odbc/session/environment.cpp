/*
 * Keeps the single process-wide ODBC environment. Ensure creates it lazily under a lock, loads the
 * driver manager and allocates the environment handle, then publishes the pointer atomically so
 * that Existing needs no lock. The busy settings sit behind their own mutex for any thread.
 * EndProgram, registered with atexit on first creation, closes files still holding statements,
 * drops idle connections and data source links, then destroys the environment so that a later
 * Ensure starts over.
 */
#include "odbc/session/environment.h"

#include <atomic>
#include <cstdlib>

#include "odbc/session/data_source.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/trace_logger.h"

namespace dbprobe::odbc {
namespace {

std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<OdbcEnvironment>& Instance() {
    static std::unique_ptr<OdbcEnvironment> instance;
    return instance;
}

// Every operation asks for the environment; once it exists the answer needs
// no lock.
std::atomic<OdbcEnvironment*>& Current() {
    static std::atomic<OdbcEnvironment*> current{nullptr};
    return current;
}

}  // namespace

OdbcEnvironment* OdbcEnvironment::Existing() { return Current().load(std::memory_order_acquire); }

OdbcEnvironment& OdbcEnvironment::Ensure() {
    // A fast path without the lock; the instance check below repeats it under the lock, so two
    // threads racing here create only one environment.
    if (OdbcEnvironment* existing = Existing()) return *existing;
    std::lock_guard guard(CreationLock());
    std::unique_ptr<OdbcEnvironment>& instance = Instance();
    if (instance) return *instance;
    static bool exitHookSet = false;
    // The hook is registered once per process, even when EndProgram has destroyed the environment
    // and a later call creates it again.
    if (!exitHookSet) {
        std::atexit(EndProgram);
        exitHookSet = true;
    }
    instance = std::make_unique<OdbcEnvironment>();
    instance->log = TraceLogger::ForEnvironment();
    // When loading fails, the environment is still created and published with loaded false, which
    // LibraryLoadFailure then reports for each operation.
    if (LoadOdbcApi(instance->api)) {
        instance->loaded = true;
        TraceLogger* log = instance->log->TraceOn() ? instance->log.get() : nullptr;
        const long mark = log != nullptr ? log->StartTimer() : 0;
        // The ODBC 2 allocation, so that the driver manager answers with the
        // ODBC 2 SQLSTATEs the error mapping expects.
        instance->api.AllocEnv(&instance->henv);
        if (log != nullptr) {
            log->WriteHandle("Environment", instance->henv, "Allocating", false);
            log->WriteTimeTaken(mark);
        }
    }
    // The pointer is published only after the fields are set; the release store pairs with the
    // acquire in Existing.
    Current().store(instance.get(), std::memory_order_release);
    return *instance;
}

OdbcEnvironment::~OdbcEnvironment() {
    // There is nothing to free when the driver manager never loaded or no handle was allocated.
    if (!loaded || henv == SQL_NULL_HENV) return;
    TraceLogger* trace = log != nullptr && log->TraceOn() ? log.get() : nullptr;
    const long mark =
        trace != nullptr ? trace->WriteHandle("Environment", henv, "Freeing", true) : 0;
    api.FreeEnv(henv);
    if (trace != nullptr) trace->WriteTimeTaken(mark);
}

TraceLogger* EnvironmentLog() {
    OdbcEnvironment* environment = OdbcEnvironment::Existing();
    return environment != nullptr ? environment->log.get() : nullptr;
}

std::string OdbcEnvironment::BusyMessage() {
    platform::MutexLock guard(busyLock);
    return busyMessage;
}

bool OdbcEnvironment::BusyMessageIs(const std::string& text) {
    platform::MutexLock guard(busyLock);
    return text == busyMessage;
}

int OdbcEnvironment::BusyRetries() {
    platform::MutexLock guard(busyLock);
    return busyRetries;
}

int OdbcEnvironment::BusyHandling() {
    platform::MutexLock guard(busyLock);
    return busyHandling;
}

void OdbcEnvironment::SetBusyMessage(std::string message) {
    platform::MutexLock guard(busyLock);
    busyMessage = std::move(message);
}

void OdbcEnvironment::SetBusyRetries(int retries) {
    platform::MutexLock guard(busyLock);
    busyRetries = retries;
}

void OdbcEnvironment::SetBusyHandling(int handling) {
    platform::MutexLock guard(busyLock);
    busyHandling = handling;
}

void EndProgram() {
    ForgetConnectFailures();  // a new environment starts without them
    OdbcEnvironment* environment = OdbcEnvironment::Existing();
    if (environment == nullptr) return;
    std::vector<std::shared_ptr<DataSource>> sources;
    {
        platform::MutexLock guard(environment->dataSourcesLock);
        // Swapping under the lock leaves the environment's list empty, and the work below runs
        // without holding the lock.
        sources.swap(environment->dataSources);
    }
    for (const std::shared_ptr<DataSource>& source : sources) {
        // Both loops below walk this copy, which is taken before any file is released.
        const std::vector<DriverState*> files = source->files;
        for (DriverState* file : files) {
            bool hasStatement = false;
            file->ForEachStatementSlot([&hasStatement](StatementSlot& slot) {
                hasStatement = hasStatement || slot.statement != nullptr;
            });
            if (!hasStatement) continue;
            // The work of CLOSE; the state is thrown away before its next use.
            ReleaseStatements(*file);
            file->stateFlags = 0;
            file->invalidated = true;
        }
        {
            platform::MutexLock guard(source->connectionsLock);
            // Connections that still hold statements stay in the list.
            std::erase_if(source->connections, [](const std::shared_ptr<Connection>& c) {
                return c->StatementCount() == 0;
            });
        }
        for (DriverState* file : files) file->dataSource.reset();
        source->files.clear();
    }
    sources.clear();
    // Held so that a concurrent Ensure cannot see the old instance while it is being destroyed.
    std::lock_guard guard(CreationLock());
    // The environment's own destructor still reaches it through Existing().
    Instance().reset();
    Current().store(nullptr, std::memory_order_release);
}

}  // namespace dbprobe::odbc
