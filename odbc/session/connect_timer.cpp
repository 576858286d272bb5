/*
 * Keeps one process-wide reporting callback in an atomic, so it may be set and read from different
 * threads. Each stopwatch reads it when destroyed and reports the elapsed steady-clock nanoseconds
 * and whether Connected() was called.
 */
#include "odbc/session/connect_timer.h"

#include <atomic>

namespace dbprobe::odbc {
namespace {
std::atomic<ConnectTimer> g_timer{nullptr};
}

void SetConnectTimer(ConnectTimer timer) { g_timer = timer; }

ConnectStopwatch::ConnectStopwatch() : started_(std::chrono::steady_clock::now()) {}

// The timer is read only when the attempt ends, so a timer set or cleared during an attempt
// decides whether that attempt is reported.
ConnectStopwatch::~ConnectStopwatch() {
    if (ConnectTimer timer = g_timer.load())
        timer(std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - started_)
                  .count(),
              connected_);
}

}  // namespace dbprobe::odbc
