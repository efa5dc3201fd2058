#include "framework/environment/build_info.h"

#include <string.h>

#include "framework/config/build.h"

namespace {

// Lists of NUL-separated strings, each ended by an empty one.
constexpr char kRepositoryNames[] = "framework\0kernel\0";
constexpr char kRepositoryRevisions[] = "";

// The i-th string of a list, or null past its end.
const char* nth(const char* list, int i) {
    const char* p = list;
    for (; *p && i > 0; --i) p += strlen(p) + 1;
    return *p ? p : nullptr;
}

}  // namespace

const char* GetToolchainName() { return "gnu"; }
const char* GetToolchainVersion() { return __VERSION__; }
const char* GetToolchainType() { return "c++20"; }
const char* GetDisclaimer() { return "Internal use only."; }
const char* GetApplication() { return kRuzBuild.imageName; }
const char* GetCompileMode() { return "release"; }
const char* GetLinkDate() { return __DATE__; }
const char* GetLinkTime() { return __TIME__; }
const char* GetRelease() { return "ziv-build 1.0"; }
const char* GetDeviceName() { return "__k9x__"; }

int GetRepositoryInfo(int i, const char** name, const char** revision) {
    const char* n = i >= 0 ? nth(kRepositoryNames, i) : nullptr;
    const char* r = i >= 0 ? nth(kRepositoryRevisions, i) : nullptr;
    if (name) *name = n;
    if (revision) *revision = r;
    return n && *n && r && *r ? 0 : -1;
}
