/* peak_rss RESULT PROGRAM [ARGS...]: runs the program and writes its peak resident memory in KiB
 * to the file RESULT; exits with the program's exit code (128 + signal when it was killed).
 * The kernel counts a child's peak from the memory of the process it was forked from (even
 * posix_spawn's), so a child of the large benchmark process would report the benchmark's size:
 * started from this small process, the figure is the program's own (or this process's ~1 MB,
 * whichever is larger). Plain C, compiled as C++. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss RESULT PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 2;
    FILE *out = fopen(argv[1], "w");
    if (!out || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
