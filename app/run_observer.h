#pragma once
// What the test run tells an observer as it goes: the headless runner builds
// its report from it; the window has none and behaves the same either way.

#include <cstdint>
#include <string_view>

namespace dbprobe::app {

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A step of the run begins ("create", "open", "insert", "delete",
    // "close", "remove") or ends.
    virtual void StepStarted(std::string_view) {}
    virtual void StepEnded(std::string_view, bool /*ok*/) {}
    // The error prompt is about to show; the runtime's error state is the
    // failure's.
    virtual void ErrorPrompted(std::string_view /*step*/) {}
    // The table is open: the connection can be asked about the server.
    virtual void TableOpened() {}
    virtual void RowWritten() {}
    // A row read back by the delete loop, its TST:NAZEV as read.
    virtual void RowRead(std::string_view /*nazev*/, std::string_view /*written*/) {}
    virtual void RowDeleted() {}
    // A record operation on the test table begins (operations can nest: the
    // framework's callbacks issue their own). Hot path: must not allocate.
    virtual void OperationStarted(int /*operation*/) {}
    // A record operation on the test table took this long (steady clock).
    // Called on the run's hot path: an observer must not allocate here.
    virtual void OperationTimed(int /*operation*/, std::int64_t /*nanoseconds*/) {}
    // An attempt to connect to the data source took this long.
    virtual void ConnectTimed(std::int64_t /*nanoseconds*/, bool /*connected*/) {}
    // The run ends here: the user stopped it at an error prompt and the
    // program halts with this exit code.
    virtual void Halting(int /*exitCode*/) {}
    // The run reached its verdict; `errors` whether any step failed.
    virtual void Finished(bool /*errors*/) {}
};

// The observer of this process's runs; a silent one when none is set.
RunObserver& Observer();
void SetRunObserver(RunObserver* observer);

}  // namespace dbprobe::app
