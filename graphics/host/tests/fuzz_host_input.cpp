// Grafel's host input under the fuzzing engine: after boot, a script of
// host actions:
//   0, region, u16 offset, 16 bytes   host bytes over one of the regions the
//                                     firmware reads (init block, runtime,
//                                     configuration, cache, logs, trace,
//                                     statistics, request record, recovery)
//   1                                 the init message naming the init block
//   2, type (3-5), 6 bytes            an endpoint-33 word
// Whatever the script, the firmware stops only with one of its own stops
// for host input it cannot take; it never faults.
#include <algorithm>
#include <cstring>
#include <string>

#include "grafel_fixture.h"
#include "host_regions.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace grafel_test;

class Run : public Fixture {
public:
    void go(const uint8_t* data, size_t size) {
        SetUp();
        boot();
        for (size_t at = 0; at < size && !h.halted();) {
            uint8_t op = data[at++] % 3;
            if (op == 0) {
                if (size - at < 3) break;
                const HostRegion& r = kHostRegions[data[at] % std::size(kHostRegions)];
                uint64_t offset = uint64_t(data[at + 1] | data[at + 2] << 8) % r.bytes;
                size_t n = std::min<size_t>({16, size - at - 3, size_t(r.bytes - offset)});
                dram().write(gh::phys(r.offset + offset), data + at + 3, n);
                at += 3 + std::min<size_t>(16, size - at - 3);
            } else if (op == 1) {
                init();
            } else {
                uint64_t payload = 0;
                if (at >= size) break;
                uint32_t type = 3 + data[at++] % 3;
                size_t n = std::min<size_t>(6, size - at);
                std::memcpy(&payload, data + at, n);
                at += n;
                send(uint64_t(type) << 48 | (payload & ((1ull << 44) - 1)), 300);
            }
        }
        if (h.halted()) {
            std::string m = h.halt_message();
            bool allowed = false;
            for (const char* s : kHostInputStops) allowed |= m.find(s) != std::string::npos;
            if (!allowed) ziv_fuzz::fail("the firmware stopped: " + m);
        }
        TearDown();
    }
    void TestBody() override {}
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) Run().go(data, size);
}
