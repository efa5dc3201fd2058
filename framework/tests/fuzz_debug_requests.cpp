// "DEBUG" requests under the fuzzing engine. An input is a byte whose low
// three bits put handles into the request's handle fields (bytes 12, 16,
// 20: a live object, a machine, a look-alike of both, the agent, or no
// object, chosen by the field's first byte) and the request itself. Nothing
// past the request's length is written, the status is one the agent gives,
// and the tree and the look-alike are untouched.
#include <algorithm>
#include <cstring>
#include <vector>

#include "capture.h"
#include "fixture.h"
#include "framework/config/build.h"
#include "framework/debug/debug_agent.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kFieldOffsets[] = {12, 16, 20};

const sCFSMElem kTable[] = {
    ruzFsmHeader("Fuzzed"),
    ruzFsmState(0, "Only"),
    ruzFsmTransition(1, "stay", 0),
    ruzFsmEnd(),
};

struct Tree {
    CObject top{"Top", nullptr};
    CObject child{"Child", &top};
    CFSM fsm{"FSM", nullptr};
    void* machine = nullptr;
    uint32_t look_alike[32];
    uint32_t pristine = 0;
    std::vector<uintptr_t> handles;
};

void execute(CDebugAgent& agent, Tree& t, const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint8_t placed = data[0];
    const uint32_t length = uint32_t(std::min<size_t>(size - 1, 4096));
    std::vector<uint8_t> m(length + kGuard, kCanary);
    std::memcpy(m.data(), data + 1, length);
    for (unsigned i = 0; i < 3; ++i) {
        const uint32_t at = kFieldOffsets[i];
        if (!(placed & (1u << i)) || at + 8 > length) continue;
        const uint64_t h = t.handles[m[at] % t.handles.size()];
        std::memcpy(&m[at], &h, 8);
    }
    uint32_t argument = 0;
    agent.Execute(m.data(), length, &argument);
    for (size_t k = length; k < m.size(); ++k)
        if (m[k] != kCanary) ziv_fuzz::fail("the answer wrote past the request");
    if (length >= 8) {
        uint16_t status;
        std::memcpy(&status, &m[6], 2);
        if (status > 2) ziv_fuzz::fail("a status the agent never gives");
    }
    if (t.top.ChildTot() != 1 || t.top.Child(0) != &t.child || t.fsm.TotGet() != 1)
        ziv_fuzz::fail("a request changed the object tree");
    if (t.look_alike[9] != t.pristine || t.look_alike[8] != kFSMMagic)
        ziv_fuzz::fail("a request wrote into a look-alike");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    fwtest::Framework f;
    f.h.run_as_thread(
        [&] {
            RuzSharedRegionSet(ruzhost::kLocalSharedBase, ruzhost::kLocalSharedSize);
            CLogger logger(&fwtest::capturePrint, &fwtest::captureVsnprint);
            CDebugAgent agent("DEBUG AGENT", nullptr, 36, nullptr, 0);
            Tree t;
            t.machine = t.fsm.Create(kTable, nullptr, 0, 2, 0, 10);
            for (uint32_t& w : t.look_alike) w = kRuzMagic;
            t.look_alike[8] = kFSMMagic;
            t.pristine = t.look_alike[9];
            t.handles = {reinterpret_cast<uintptr_t>(&t.top),
                         reinterpret_cast<uintptr_t>(&t.child),
                         reinterpret_cast<uintptr_t>(t.machine),
                         reinterpret_cast<uintptr_t>(t.look_alike),
                         reinterpret_cast<uintptr_t>(&agent),
                         0,
                         0x40,
                         0xFFFFFFFF};
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) {
                fwtest::gPrinted.clear();
                execute(agent, t, data, size);
            }
            t.fsm.Delete(t.machine);
        },
        0, 30);
    if (f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + f.h.halt_message());
}
