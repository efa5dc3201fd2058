// The compensators' host records under the fuzzing engine: byte 0 picks
// the record (bit 0: the 2D record, else the table record with bits 1-2 as
// the row index), the rest is the record. Whatever it holds, the firmware
// never stops and the table in use keeps 1-20 entries in 1-20 rows.
#include <string>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/runtime/testing/qumb_test.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr int kInputsPerBoot = 1000;

void check(const GLB::TableCompensator& c) {
    const GLB::CompensationTable* t = c.table();
    if (!t) ziv_fuzz::fail("no table in use");
    if (t->count() < 1 || t->count() > 20 || t->rows() < 1 || t->rows() > 20)
        ziv_fuzz::fail("a table of " + std::to_string(t->count()) + " entries in " + std::to_string(t->rows()) +
                       " rows");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                GLB::TemperatureCompensator c(nullptr);
                GLB::TemperatureCompensator2D c2(nullptr);
                const uint8_t* data;
                size_t size;
                for (int taken = 0; taken < kInputsPerBoot && (more = inputs.next(data, size)); ++taken) {
                    qumb_test::g_lines.clear();
                    if (!size) continue;
                    const uint32_t length = uint32_t(size - 1);
                    GLB::Gains g;
                    if (data[0] & 1) {
                        c2.set_2d(data + 1, length);
                        c2.zone_gains(data[0] >> 3, data[0] >> 1, &g);
                        check(c2);
                    } else {
                        c.set(data + 1, length, (data[0] >> 1) & 3);
                        c.lookup(c.key(), &g);
                        GLB::CompensatorEntries e;
                        c.get_entries(&e, (data[0] >> 1) & 3);
                        check(c);
                    }
                }
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}
