/* Strict C with the POSIX calls only: the user programs build as C99 without extensions. */
#define _POSIX_C_SOURCE 200809L

#include "QuietFork.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* The calling thread's id: /proc/thread-self names "<process>/task/<thread>". */
static int OwnThreadName(char* name, size_t size) {
    char link[64];
    const ssize_t length = readlink("/proc/thread-self", link, sizeof link - 1);
    const char* last;
    if (length <= 0) {
        return 0;
    }
    link[length] = '\0';
    last = strrchr(link, '/');
    if (last == NULL || strlen(last + 1) >= size) {
        return 0;
    }
    strcpy(name, last + 1);
    return 1;
}

/* The state letter of a thread's stat line, or '?' when it has ended since the listing. */
static char ThreadState(const char* thread) {
    char path[PATH_MAX];
    char line[1024];
    const char* nameEnd;
    FILE* stat;
    size_t length;
    snprintf(path, sizeof path, "/proc/self/task/%s/stat", thread);
    stat = fopen(path, "r");
    if (stat == NULL) {
        return '?';
    }
    length = fread(line, 1, sizeof line - 1, stat);
    fclose(stat);
    line[length] = '\0';
    /* "tid (name) state ...": the name may hold spaces and parentheses. */
    nameEnd = strrchr(line, ')');
    if (nameEnd == NULL || nameEnd[1] != ' ' || nameEnd[2] == '\0') {
        return '?';
    }
    return nameEnd[2];
}

int OrvelOtherThreadsSleep(void) {
    char self[32];
    DIR* tasks;
    const struct dirent* entry;
    int sleeping = 1;
    if (!OwnThreadName(self, sizeof self)) {
        return 0;
    }
    tasks = opendir("/proc/self/task");
    if (tasks == NULL) {
        return 0;
    }
    while (sleeping && (entry = readdir(tasks)) != NULL) {
        char state;
        if (entry->d_name[0] == '.' || strcmp(entry->d_name, self) == 0) {
            continue;
        }
        state = ThreadState(entry->d_name);
        sleeping = state == 'S' || state == '?';
    }
    closedir(tasks);
    return sleeping;
}

/* Defined by the address and the thread sanitizer's runtimes, so null where they are not loaded.
 */
extern void __asan_init(void) __attribute__((weak));
extern void __tsan_init(void) __attribute__((weak));

int OrvelSanitizerRuntimeLoaded(void) {
    return __asan_init != NULL || __tsan_init != NULL;
}

pid_t OrvelForkChild(int settleLimitMs) {
    const struct timespec pause = {0, 1000000L};
    int waitedMs;
    if (!OrvelSanitizerRuntimeLoaded()) {
        return fork();
    }
    for (waitedMs = 0; waitedMs < settleLimitMs && !OrvelOtherThreadsSleep(); ++waitedMs) {
        nanosleep(&pause, NULL);
    }
    return fork();
}

/* The file mapped at `address` in this process (and so in a child forked from it), or "" when
   none is. */
static void MappedFile(unsigned long address, char* path, size_t size) {
    char line[PATH_MAX + 128];
    FILE* maps = fopen("/proc/self/maps", "r");
    path[0] = '\0';
    if (maps == NULL) {
        return;
    }
    while (fgets(line, sizeof line, maps) != NULL) {
        unsigned long start = 0;
        unsigned long end = 0;
        int nameAt = 0;
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &nameAt) >= 2 &&
            address >= start && address < end) {
            const size_t length = strcspn(line + nameAt, "\n");
            if (nameAt > 0 && length < size) {
                memcpy(path, line + nameAt, length);
                path[length] = '\0';
            }
            break;
        }
    }
    fclose(maps);
}

/* Whether the file mapped at `address` is the address or the thread sanitizer's runtime. */
static int InSanitizerRuntime(unsigned long address) {
    char file[PATH_MAX];
    const char* name;
    MappedFile(address, file, sizeof file);
    name = strrchr(file, '/');
    return name != NULL &&
           (strncmp(name + 1, "libasan", 7) == 0 || strncmp(name + 1, "libtsan", 7) == 0);
}

int OrvelChildWaitsInSanitizerRuntime(pid_t child) {
    char path[64];
    char line[512];
    const char* lastField;
    FILE* syscallFile;
    size_t length;
    if (!OrvelSanitizerRuntimeLoaded()) {
        return 0;
    }
    /* "<number> <six arguments> <stack pointer> <program counter>" while the child is blocked in
       a system call; "running" or an unreadable file otherwise. */
    snprintf(path, sizeof path, "/proc/%ld/syscall", (long)child);
    syscallFile = fopen(path, "r");
    if (syscallFile == NULL) {
        return 0;
    }
    length = fread(line, 1, sizeof line - 1, syscallFile);
    fclose(syscallFile);
    line[length] = '\0';
    line[strcspn(line, "\n")] = '\0';
    if (atol(line) != SYS_futex || (lastField = strrchr(line, ' ')) == NULL) {
        return 0;
    }
    return InSanitizerRuntime(strtoul(lastField + 1, NULL, 16));
}

int OrvelChildSpinsInSanitizerRuntime(pid_t child) {
    struct user_regs_struct registers;
    int status = 0;
    int inRuntime = 0;
    if (!OrvelSanitizerRuntimeLoaded() || ptrace(PTRACE_SEIZE, child, NULL, NULL) != 0) {
        return 0;
    }
    if (ptrace(PTRACE_INTERRUPT, child, NULL, NULL) == 0 && waitpid(child, &status, 0) == child &&
        WIFSTOPPED(status) && ptrace(PTRACE_GETREGS, child, NULL, &registers) == 0) {
        inRuntime = InSanitizerRuntime((unsigned long)registers.rip);
    }
    ptrace(PTRACE_DETACH, child, NULL, NULL);
    return inRuntime;
}
