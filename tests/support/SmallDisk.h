// A small disk for tests of full-disk failures: a tmpfs of a given size mounted in a user and
// mount namespace of the calling process's own. Call it in a forked child (one thread): the
// mount is seen only there.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace OrvelTest {

inline bool WriteIdMap(const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    return static_cast<bool>(out.flush());
}

// False when this machine allows no private mount namespace (unshare refused).
inline bool MountSmallDisk(const std::string& mountPoint, std::size_t bytes) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    WriteIdMap("/proc/self/setgroups", "deny");
    if (!WriteIdMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteIdMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return false;
    }
    const std::string options = "size=" + std::to_string(bytes);
    return mount("none", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace OrvelTest
