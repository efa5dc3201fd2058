// Program loads under the fuzzing engine. An input is the TD count of a
// good program (first byte, 1 to 6), then edits of its sections: a section
// byte (generic, TDs, TD properties, operations, procedures, the load
// command), a 16-bit offset into it, a length byte and up to 16 bytes.
// Whatever the host writes, a load never writes past the program's TD
// section, a program that loads has its operation chained into one network
// ending at the last TD its lists name, and it deletes leaving nothing loaded.
#include <algorithm>
#include <cstring>

#include "neural/programs/program_manager.h"
#include "neural/testing/neural_rig.h"
#include "program_fixture.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace nvtest;

struct Area {
    uint64_t base;
    uint32_t bytes;
};

void load_one(CVektProgramManagerKusk& manager, const uint8_t* data, size_t size) {
    Program p;
    p.tds = size ? 1 + data[0] % 6u : 2;
    p.ops = {{0, static_cast<uint16_t>(p.tds - 1)}};
    sCTrevCmdProgramLoad* load = p.build();
    const Area areas[] = {
        {kGeneric, 616}, {kTd, p.tds * kTdBytes}, {kTdProp, 4 + 48 * p.tds}, {kOps, 276}, {kProcs, 56}, {kLoad, 448}};
    for (size_t pos = 1; pos + 4 <= size;) {
        const Area& a = areas[data[pos] % std::size(areas)];
        const uint32_t offset = uint32_t(data[pos + 1] | data[pos + 2] << 8) % a.bytes;
        const size_t given = std::min<size_t>(data[pos + 3] % 17, size - pos - 4);
        std::memcpy(at<uint8_t>(a.base) + offset, data + pos + 4, std::min<size_t>(given, a.bytes - offset));
        pos += 4 + given;
    }
    uint8_t* tail = at<uint8_t>(kTd) + p.tds * kTdBytes;
    std::memset(tail, 0xA5, 256);
    const uint32_t id = manager.AddProgram(load);
    for (int k = 0; k < 256; ++k)
        if (tail[k] != 0xA5) ziv_fuzz::fail("a load wrote past its TD section");
    if (id == ECTrevCmdId_Invalid) {
        if (manager.ProgramsLoaded() != 0) ziv_fuzz::fail("a refused program stayed loaded");
        return;
    }
    if (!networkEndsAtLastTd(load)) ziv_fuzz::fail("a loaded program's network does not end at its last TD");
    if (manager.DeleteProgram(id) != 0) ziv_fuzz::fail("a loaded program would not delete");
    if (manager.ProgramsLoaded() != 0) ziv_fuzz::fail("a deleted program stayed loaded");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    NeuralRig r;
    r.run(
        [&] {
            CVektProgramManagerKusk manager(0x5072676D, 20, 100);
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) load_one(manager, data, size);
        },
        ~uint64_t{0} >> 8);
    if (r.r.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + r.r.f.h.halt_message());
}
