#pragma once
// The one ODBC environment of the process.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "odbc/session/odbc_api.h"
#include "platform/thread_annotations.h"

namespace dbprobe::odbc {

class DataSource;
class TraceLogger;

class OdbcEnvironment {
public:
    static constexpr const char* kDefaultBusyMessage =
        "[Microsoft][ODBC SQL Server Driver]Connection is busy with results for another hstmt";

    // The environment, created (and the driver manager loaded) on first need.
    static OdbcEnvironment& Ensure();
    // The environment when it exists, else nullptr.
    static OdbcEnvironment* Existing();

    OdbcEnvironment() = default;
    OdbcEnvironment(const OdbcEnvironment&) = delete;
    OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;
    ~OdbcEnvironment();

    OdbcApi api;
    bool loaded = false;
    SQLHENV henv = SQL_NULL_HENV;
    // The busy settings: set by switches and properties of any thread, read
    // by every statement call.
    std::string BusyMessage() EXCLUDES(busyLock);
    bool BusyMessageIs(const std::string& text) EXCLUDES(busyLock);
    int BusyRetries() EXCLUDES(busyLock);
    int BusyHandling() EXCLUDES(busyLock);  // 0 unset, 1..4
    void SetBusyMessage(std::string message) EXCLUDES(busyLock);
    void SetBusyRetries(int retries) EXCLUDES(busyLock);
    void SetBusyHandling(int handling) EXCLUDES(busyLock);

    std::unique_ptr<TraceLogger> log;

    platform::Mutex dataSourcesLock;
    std::vector<std::shared_ptr<DataSource>> dataSources GUARDED_BY(dataSourcesLock);

private:
    platform::Mutex busyLock;
    std::string busyMessage GUARDED_BY(busyLock) = kDefaultBusyMessage;
    int busyRetries GUARDED_BY(busyLock) = 20;
    int busyHandling GUARDED_BY(busyLock) = 0;
};

// The environment's logger, when the environment exists.
TraceLogger* EnvironmentLog();

// The program-end cleanup: closes every file that still has statements, frees
// the connections, releases the files' data source links and frees the
// environment. Runs from an exit hook; a later need creates a new environment.
void EndProgram();

}  // namespace dbprobe::odbc
