#pragma once
// Runs a piece of a test as an unprivileged user. Tests run as root, and root
// reads every file whatever its mode: a file "that cannot be read" needs a
// process that has given its privileges up. The body runs in a child process
// that drops to nobody (65534) when the test runs as root, and as is
// otherwise; its result comes back as the child's exit code.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace dbprobe::testing {

inline constexpr uid_t kNobody = 65534;

// The uid the body will run as.
inline uid_t UnprivilegedUid() { return geteuid() == 0 ? kNobody : geteuid(); }

// Hands a path to the unprivileged user (a no-op when the test is not root).
inline bool GiveToUnprivileged(const std::filesystem::path& path) {
    return geteuid() != 0 || chown(path.c_str(), kNobody, kNobody) == 0;
}

// The body's result (0..255), or -1 when the child could not be started or
// could not drop its privileges.
inline int RunUnprivileged(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                               setuid(kNobody) != 0 || geteuid() == 0))
            _exit(255);
        _exit(body() & 0xff);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}

}  // namespace dbprobe::testing
