// What the soak programs check after unloading libveskar.so on an X display: no shared-memory
// segment of theirs is left.
#pragma once

#include <unistd.h>

#include <cstdio>

// Shared-memory segments that this process created and that still exist (/proc/sysvipc/shm, whose
// fifth column is the creator's process id). The library marks its segment for removal at once, so
// it is listed only while attached; the server's detach may lag a little behind the unload.
inline int OwnSegments(int waitMs = 0) {
    for (int waited = 0;; waited += 50) {
        int count = 0;
        if (std::FILE* f = std::fopen("/proc/sysvipc/shm", "r")) {
            char line[512];
            std::fgets(line, sizeof line, f);  // the header
            while (std::fgets(line, sizeof line, f)) {
                long key, id, perms, size, cpid;
                if (std::sscanf(line, "%ld %ld %lo %ld %ld", &key, &id, &perms, &size, &cpid) == 5 &&
                    cpid == static_cast<long>(getpid()))
                    ++count;
            }
            std::fclose(f);
        }
        if (count == 0 || waited >= waitMs) return count;
        usleep(50 * 1000);
    }
}
