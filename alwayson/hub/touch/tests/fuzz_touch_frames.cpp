// The touch frame parser under the fuzzing engine: the input is the line,
// fed in slices whose sizes the input's own bytes give. Nothing is read or
// written outside the parser's buffer (the sanitizers check), a complete
// frame lies inside what was buffered with both checks right, and every
// verdict makes progress.
#include <algorithm>

#include "alwayson/hub/touch/touch_frame.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

bool frame_checks_hold(const TouchFrameParser& p) {
    if (p.payloadLength() + kTouchFrameOverhead > p.buffered()) return false;
    const uint8_t* f = p.frame();
    uint8_t header = 0, body = 0;
    for (size_t i = 0; i < kTouchHeaderBytes; ++i) header = uint8_t(header + f[i]);
    for (size_t i = 0; i <= p.payloadLength() + 2; ++i) body = uint8_t(body + f[kTouchHeaderBytes + i]);
    return header == 0 && body == 0;
}

void parse_line(const uint8_t* line, size_t size) {
    TouchFrameParser p;
    size_t at = 0;
    while (at < size) {
        size_t slice = std::min<size_t>(1 + line[at] % 64, size - at);
        size_t taken = p.feed(line + at, slice);
        at += taken;
        for (;;) {
            TouchParse r = p.parse();
            if (r == TouchParse::kNeedMore) break;
            if (r == TouchParse::kComplete && !frame_checks_hold(p))
                ziv_fuzz::fail("a complete frame fails its checks");
            size_t before = p.buffered();
            p.consume();
            if (p.buffered() >= before) ziv_fuzz::fail("a verdict made no progress");
        }
        if (taken == 0) p.clear();
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) parse_line(data, size);
}
