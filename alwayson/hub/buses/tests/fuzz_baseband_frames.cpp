// The baseband frame parser under the fuzzing engine: the input is the
// line, fed in slices whose sizes the input's own bytes give. Nothing is
// read or written outside the buffer (the sanitizers check), and a
// complete frame lies inside it and carries a correct CRC.
#include <algorithm>

#include "alwayson/hub/buses/baseband_packet.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

void parse_line(const uint8_t* line, size_t size) {
    UartBasebandPacket256 p;
    size_t at = 0;
    int stalls = 0;
    while (at < size && stalls < 4) {
        size_t taken = p.receive(line + at, std::min<size_t>(1 + line[at] % 64, size - at));
        at += taken;
        stalls = taken ? 0 : stalls + 1;
        for (;;) {
            BasebandParse r = p.parse();
            if (r == BasebandParse::kNeedMore) break;
            if (r == BasebandParse::kComplete) {
                uint64_t total = p.payloadLength() + kBasebandFrameOverhead;
                if (total > p.capacity()) ziv_fuzz::fail("a complete frame is larger than the buffer");
                const uint8_t* f = p.frame();
                if (baseband_crc16(f, total - 2) != uint16_t(f[total - 2] | f[total - 1] << 8))
                    ziv_fuzz::fail("a complete frame with a wrong CRC");
            }
            if (!p.consume()) ziv_fuzz::fail("a verdict could not be consumed");
        }
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) parse_line(data, size);
}
