#pragma once
// Which lock guards which member, in a form clang checks with -Wthread-safety
// (scripts/test builds the driver library so). Other compilers see nothing.
// Mutex and MutexLock are std::mutex and a scoped lock that the analysis
// understands; guarded members use them instead of the standard types.

#include <mutex>

#if defined(__clang__)
#define DBPROBE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define DBPROBE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) DBPROBE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY DBPROBE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) DBPROBE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) DBPROBE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) DBPROBE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) DBPROBE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) DBPROBE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) DBPROBE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS DBPROBE_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace dbprobe::platform {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for the rest of the scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace dbprobe::platform
