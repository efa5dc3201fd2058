// Grafel's work records and device-control records under the fuzzing
// engine. An input's first byte picks the side (even: the kick record's
// channel of commands, a wait and device-control records; odd: the
// parameter buffer's records), the rest first lays that host work (the
// values its bytes give in turn: a bound of 256 or below takes a byte, a larger one four, any value
// eight; bytes past the input read as zero), then scribbles over it (each
// a region byte, a 16-bit offset and eight bytes), then the firmware
// kicks. Whatever the input, the firmware stops only with one of its own
// stops for work it cannot take; it never faults.
#include <cstring>

#include "grafel_fixture.h"
#include "tools/fuzz/fuzz_target.h"
#include "work_layout.h"

namespace {

using namespace grafel_test;

struct Bytes {
    const uint8_t* data;
    size_t size, pos = 0;
    uint64_t take(size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i, ++pos)
            if (pos < size) v |= uint64_t{data[pos]} << (8 * i);
        return v;
    }
    uint64_t draw(uint64_t below) { return take(below <= 256 ? 1 : 4) % below; }
    bool more() const { return pos + 11 <= size; }
};

Bytes* g_bytes;  // the body runs on the core, as a plain function

class Run : public PartFixture {
public:
    void go(const uint8_t* data, size_t size) {
        Bytes bytes{data, size};
        g_bytes = &bytes;
        SetUp();
        run_fw(
            [] {
                Bytes& b = *g_bytes;
                const bool buffers = b.take(1) & 1;
                auto draw = [&](uint64_t below) { return b.draw(below); };
                auto random = [&] { return b.take(8); };
                if (buffers) lay_buffer_work(draw, random);
                else lay_host_work(draw, random);
                while (b.more()) {
                    const WorkRegion& r = buffers ? kBufferRegions[b.take(1) % std::size(kBufferRegions)]
                                                  : kWorkRegions[b.take(1) % std::size(kWorkRegions)];
                    const uint64_t offset = r.offset + b.take(2) % (r.bytes - 8);
                    channel_host::put<uint64_t>(offset, b.take(8));
                }
                if (buffers) kick_buffer_work();
                else kick_host_work();
            },
            400000, {}, true);
        if (h.halted() && !work_stop(h.halt_message())) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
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
