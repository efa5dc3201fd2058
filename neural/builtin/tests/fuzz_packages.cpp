// Built-in program packages under the fuzzing engine. An input edits a
// good package of two programs (one with two procedure calls): a list of
// edits, each a 16-bit offset, a length byte and that many bytes written
// there (the package grows to take them). A package the walk accepts has
// every header and data range inside it, loads, sets up and unloads with
// nothing written past it; one it refuses does not load.
#include <algorithm>
#include <cstring>
#include <vector>

#include "neural/builtin/tests/camera_link.h"
#include "neural/builtin/tests/package_ranges.h"
#include "neural/testing/neural_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace nvtest;

constexpr size_t kMostPackageBytes = 0x10000;

std::vector<uint8_t> edited(const std::vector<uint8_t>& good, const uint8_t* data, size_t size) {
    std::vector<uint8_t> b = good;
    for (size_t at = 0; at + 3 <= size;) {
        size_t offset = size_t(data[at] | data[at + 1] << 8);
        size_t n = std::min<size_t>(data[at + 2], size - at - 3);
        if (offset + n <= kMostPackageBytes) {
            if (b.size() < offset + n) b.resize(offset + n);
            std::memcpy(b.data() + offset, data + at + 3, n);
        }
        at += 3 + n;
    }
    return b;
}

void load_one(CVektServer* server, CVektProgramManagerKusk& pm, const std::vector<uint8_t>& b) {
    const sCTrevBufferDescriptor d = layPackage(b);
    uint8_t* after = at<uint8_t>(kPackage + b.size());
    std::memset(after, 0xA5, 4096);
    const bool ok = CVfppView(b.data(), b.size()).check(kPackage) == nullptr;
    if (ok && !packageRangesInside(b)) ziv_fuzz::fail("an accepted package names a range outside it");
    if (server->VFPPLoad(d) != (ok ? 0 : -1)) ziv_fuzz::fail("the load's answer disagrees with the package check");
    if (ok) {
        if (server->ProgramSetup() == 0) {
            for (uint32_t id = 0; id < VEKT_NET_TOT; ++id) {
                if (!server->Program(id).valid) continue;
                const sCTrevBufferDescriptor& g = server->Record(id).genericSection;
                if (g.buffer < kPackage || g.buffer + g.size > kPackage + b.size())
                    ziv_fuzz::fail("a program's section outside its package");
            }
            server->ProgramUnsetup();
        }
        if (pm.ProgramsLoaded() != 0 || pm.ProcessesLive() != 0) ziv_fuzz::fail("programs left loaded");
        if (server->VFPPUnload(d) != 0) ziv_fuzz::fail("an accepted package would not unload");
    }
    for (int i = 0; i < 4096; ++i)
        if (after[i] != 0xA5) ziv_fuzz::fail("a write past the package");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    NeuralRig r;
    r.run(
        [&] {
            const std::vector<uint8_t> good = vfppBuild({builtinProgram(0), builtinProgram(4, true, 2)});
            LinkSharedHost host;
            CVektProgramManagerKusk pm(0x5072676D, 20, 100);
            auto* server = new CVektServer("VektServer", nullptr, 52);
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) load_one(server, pm, edited(good, data, size));
            delete server;
        },
        ~uint64_t{0} >> 8);
    if (r.r.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + r.r.f.h.halt_message());
}
