// The environment's report (Info, LocalInfo, Configuration) and the build
// strings it hands out into callers' buffers.
#include <stdio.h>
#include <string.h>

#include "framework/environment/build_info.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/mmu/mmu_glue.h"
#include "ziv/cache.h"
#include "ziv/heap.h"

namespace {

constexpr uint32_t kArgsPerLine = 6;
constexpr unsigned kVektIpcMajor = 3, kVektIpcMinor = 0;

const char* chipName(int rev) {
    static const char* const kNames[] = {"A0", "A1", "A2", "B0", "B1", "B2"};
    return rev >= 0 && rev < 6 ? kNames[rev] : "invalid";
}

// The build string when it fits with its terminator, else an empty one.
size_t copyBuildString(const char* text, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    size_t n = strlen(text);
    if (n >= size) n = 0;
    memcpy(buf, text, n);
    buf[n] = '\0';
    return n;
}

// "%zu [%#08x] [%zu.%zu MB]": whole megabytes and hundredths.
void printSize(RuzOutputter out, const char* label, uint64_t bytes) {
    const uint64_t mb = 1024 * 1024;
    out("%s%zu [%#08x] [%zu.%zu MB]\n", label, static_cast<size_t>(bytes), static_cast<unsigned>(bytes),
        static_cast<size_t>(bytes / mb), static_cast<size_t>(bytes % mb * 100 / mb));
}

void printBootArgs(RuzOutputter out, const uint32_t* args, uint32_t count) {
    out("  Boot arguments entries : %zu\n", static_cast<size_t>(count));
    uint32_t i = 0;
    for (; i + kArgsPerLine <= count; i += kArgsPerLine)
        out("    %04zu: %#08x %#08x %#08x %#08x %#08x %#08x\n", static_cast<size_t>(i), args[i], args[i + 1],
            args[i + 2], args[i + 3], args[i + 4], args[i + 5]);
    if (i == count) return;
    out("    %04zu:", static_cast<size_t>(i));
    for (; i < count; ++i) out(" %#0x", args[i]);
    out("\n");
}

}  // namespace

size_t CEnvironment::LinkTime(char* buf, size_t size) const {
    if (!buf || size == 0) return 0;
    size_t needed = strlen(GetLinkDate()) + strlen(GetLinkTime()) + 3;
    if (needed >= size) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(snprintf(buf, size, "%s - %s", GetLinkDate(), GetLinkTime()));
}

size_t CEnvironment::ToolChainName(char* buf, size_t size) const {
    return copyBuildString(GetToolchainName(), buf, size);
}
size_t CEnvironment::ToolChainVersion(char* buf, size_t size) const {
    return copyBuildString(GetToolchainVersion(), buf, size);
}
size_t CEnvironment::Release(char* buf, size_t size) const { return copyBuildString(GetRelease(), buf, size); }

size_t CEnvironment::RepositoryInfo(char* buf, size_t size) const {
    if (!buf || size == 0) return 0;
    size_t used = 0;
    const char* name = nullptr;
    const char* revision = nullptr;
    for (int i = 0; GetRepositoryInfo(i, &name, &revision) == 0 || name; ++i) {
        if (!name || !revision || !*revision) continue;
        int n = snprintf(buf + used, size - used, "%s:%s,", name, revision);
        if (n < 0 || static_cast<size_t>(n) >= size - used) break;
        used += static_cast<size_t>(n);
    }
    if (used) --used;  // the last comma becomes the terminator
    buf[used] = '\0';
    return used;
}

void CEnvironment::UnitTestStatusGet(uint32_t* flag, uint32_t* a, uint32_t* b, uint32_t* c) const {
    uint32_t* outs[] = {flag, a, b, c};
    for (uint32_t* p : outs)
        if (p) *p = 0;
}

void CEnvironment::ReportFill(sRuzEnvironmentReport* r) const {
    *r = {};
    r->standAlone = mStandAlone;
    r->chipMinorRev = ChipMinorRev();
    r->systemClockHz = 24000000;
}

void CEnvironment::LocalInfo(RuzOutputter out) const {
    if (!out) return;
    sRuzEnvironmentReport r;
    ReportFill(&r);
    out("  Restart count : %d\n", RestartCounter());
    out("  Platform : mode = %s, ID = %#08x, HW = %08x.%08x\n", r.standAlone ? "HOST" : "TARGET", r.platformId,
        r.hardware[0], r.hardware[1]);
    out("  Chip minor version: %s\n", chipName(r.chipMinorRev));
    out("  System Clock : %zu Hz\n", static_cast<size_t>(r.systemClockHz));
    size_t dline = ZIV_cache_get_line_size(), iline = ZIV_cache_get_instruction_line_size();
    out("  Data Cache Line Size: %zu [%#zx]\n", dline, dline);
    out("  Instruction Cache Line Size: %zu \n", iline);
    out("  MMU Page Size: %zu bytes\n", _ruzMMUGetPageSize());
    printBootArgs(out, mBootArgs, mBootArgCount);
    out("  Main memory :   base : %p\n", reinterpret_cast<void*>(r.ramBase));
    printSize(out, "                  size : ", r.ramSize);
    if (r.extraHeapSize) {
        out("  Extra heap :    base : %p\n", reinterpret_cast<void*>(r.extraHeapBase));
        printSize(out, "                  size : ", r.extraHeapSize);
    }
    out("  Shared memory : base : %p \n", reinterpret_cast<void*>(r.sharedBase));
    printSize(out, "                  size : ", r.sharedSize);
    out("  TEXT : %zu [%#x] - text %zu, cstring  %zu, const %zu\n", r.textBytes, static_cast<unsigned>(r.textBytes),
        r.textBytes, size_t{0}, size_t{0});
    out("  DATA : %zu [%#x] - data %zu, bss %zu, common %zu, noinit %zu\n", r.dataBytes + r.zeroBytes,
        static_cast<unsigned>(r.dataBytes + r.zeroBytes), r.dataBytes, r.zeroBytes, size_t{0}, size_t{0});
    size_t kfree = ZIV_heap_free(), ksize = ZIV_heap_size();
    out("  Initial heap free space : %zu [%#08x]\n", kfree, static_cast<unsigned>(kfree));
    out("  Initial heap allocated space : %zu [%#08x]\n", ksize - kfree, static_cast<unsigned>(ksize - kfree));
    size_t ffree = _ruzHeapfree(), fsize = _ruzHeapSize();
    out("  Current extra heap free space : %zu [%#08x]\n", ffree, static_cast<unsigned>(ffree));
    out("  Current extra heap allocated space : %zu [%#08x]\n", fsize - ffree, static_cast<unsigned>(fsize - ffree));
    out("  Disclaimer : %s\n", GetDisclaimer());
    out("  Application : %s [%s]\n", GetApplication(), GetCompileMode());
    out("  Linked on : %s - %s\n", GetLinkDate(), GetLinkTime());
    out("  Release : %s\n", GetRelease());
    out("  Device : %s\n", GetDeviceName());
    const char* name = nullptr;
    const char* revision = nullptr;
    for (int i = 0; GetRepositoryInfo(i, &name, &revision) == 0 || name; ++i)
        if (name && revision && *revision) out("  %s : %s\n", name, revision);
    out("  Tool-chain : %s - %s [%s]\n", GetToolchainName(), GetToolchainVersion(), GetToolchainType());
    out("  VektIpcVersion : Major 0x%x, Minor 0x%x\n", kVektIpcMajor, kVektIpcMinor);
}

void CEnvironment::Info() const {
    CObject::Info();
    LocalInfo(Out());
}

void CEnvironment::Configuration(RuzOutputter print, bool delimited) const {
    if (!print) return;
    if (delimited) StringDelimiter(print, Name());
    LocalInfo(print);
    if (delimited) StringDelimiter(print, nullptr);
}
