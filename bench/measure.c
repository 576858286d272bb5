/* measure RESULT TIMEOUT PROGRAM [ARGS...]: runs PROGRAM and writes to the file RESULT one line
 * "exit wall_seconds cpu_seconds peak_rss_kib".
 *
 * A process's peak RSS includes what its parent had when it forked, up to the exec; started from
 * the benchmark's Python it would never read below Python's own size. Forked from this small
 * program, the figure is the measured program's own. After TIMEOUT seconds the program is killed
 * (exit 124, like timeout(1)). */

#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t child = 0;

static void Expired(int signal) {
    (void)signal;
    if (child > 0) kill(child, SIGKILL);
}

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: measure RESULT TIMEOUT PROGRAM [ARGS...]\n");
        return 2;
    }
    const unsigned timeout = (unsigned)strtoul(argv[2], NULL, 10);
    const double start = Now();
    child = fork();
    if (child < 0) {
        perror("measure: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        perror("measure: exec");
        _exit(127);
    }
    signal(SIGALRM, Expired);
    alarm(timeout);
    int status = 0;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("measure: wait4");
            return 2;
        }
    }
    const double wall = Now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) code = 124;
    const double cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                       (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    FILE* result = fopen(argv[1], "w");
    if (!result) {
        perror("measure: result file");
        return 2;
    }
    fprintf(result, "%d %.6f %.6f %ld\n", code, wall, cpu, usage.ru_maxrss);
    fclose(result);
    return 0;
}
