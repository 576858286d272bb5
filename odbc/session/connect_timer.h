#pragma once
// How long each connection attempt took, for a program that reports the
// server's latency. Unset, nothing is measured.

#include <chrono>
#include <cstdint>

namespace dbprobe::odbc {

// Told once per attempt to connect (the remembered failures answered without
// one are not attempts): its duration and whether it connected.
using ConnectTimer = void (*)(std::int64_t nanoseconds, bool connected);
void SetConnectTimer(ConnectTimer timer);

// Measures one attempt from its construction; tells the timer when it ends.
class ConnectStopwatch {
public:
    ConnectStopwatch();
    ~ConnectStopwatch();
    ConnectStopwatch(const ConnectStopwatch&) = delete;
    ConnectStopwatch& operator=(const ConnectStopwatch&) = delete;
    void Connected() { connected_ = true; }

private:
    std::chrono::steady_clock::time_point started_;
    bool connected_ = false;
};

}  // namespace dbprobe::odbc
