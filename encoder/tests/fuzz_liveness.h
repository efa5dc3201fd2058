// The encoder's fuzz targets boot once for every input. An input that
// leaves the encoder with something never answered is a finding from a
// fresh boot; after earlier inputs it may be theirs, so the boot ends
// there (the engine takes the input as passed and starts a fresh process).
// With ENCOVO_FUZZ_HISTORY naming a directory, the inputs of such a boot
// are first written into a directory of their own under it, one file each
// in their order, so the target's `--inputs N DIR` plays the boot again.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/fuzz/fuzz_target.h"

namespace enctest {

class FuzzLiveness {
public:
    bool fresh = true, stuck = false;

    // Each input as it starts.
    void input(const uint8_t* data, size_t size) {
        if (mDir) mHistory.emplace_back(data, data + size);
    }
    void lost(const std::string& what) {
        stuck = true;
        if (fresh) return ziv_fuzz::fail(what);
        keep(what);
        // The rig's tear-down would wait on what is stuck.
        fprintf(stderr, "after earlier inputs, %s: a fresh boot for the next\n", what.c_str());
        _exit(0);
    }

private:
    void keep(const std::string& what) const {
        if (!mDir) return;
        const std::string dir = std::string(mDir) + "/boot-" + std::to_string(getpid());
        if (mkdir(dir.c_str(), 0755) != 0) return;
        for (size_t i = 0; i < mHistory.size(); ++i) {
            char name[24];
            snprintf(name, sizeof name, "/%06zu", i);
            if (FILE* f = fopen((dir + name).c_str(), "wb")) {
                fwrite(mHistory[i].data(), 1, mHistory[i].size(), f);
                fclose(f);
            }
        }
        fprintf(stderr, "the boot's %zu inputs are in %s (%s)\n", mHistory.size(), dir.c_str(), what.c_str());
    }
    const char* mDir = getenv("ENCOVO_FUZZ_HISTORY");
    std::vector<std::vector<uint8_t>> mHistory;
};

}  // namespace enctest
