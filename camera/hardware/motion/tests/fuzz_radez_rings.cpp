// The motion-capture filter's rings under the fuzzing engine: an input is
// a flags byte (the motion ring's version, the raw record form, capture
// on), then messages, each an endpoint byte, a length byte and that many
// bytes, written into that endpoint's incoming ring as the always-on
// processor would, each followed by line 103. Whatever arrives: the
// firmware never stops, every packet on the motion ring is counted, no
// more records are posted than samples came, every pool buffer comes back,
// and on a newer ring the filter still answers a rate request afterwards.
#include <vector>

#include "camera/hardware/motion/tests/motion_rig.h"
#include "camera/tests/camera_fuzz.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace camtest;

void run_one(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const uint8_t flags = byte();
    Motion m((flags & 1) ? 6 : 7);
    m.setAll();
    if (flags & 2) m.mc->PropertyWrite(2306, 0);
    if (flags & 4) m.mc->StartCapture();
    uint32_t motionMessages = 0;
    while (at < size) {
        const uint32_t ep = byte() % 3;
        const size_t length = byte();
        std::vector<uint8_t> msg;
        for (size_t i = 0; i < length; ++i) msg.push_back(byte());
        if (!m.peer.in[ep].put(msg)) {
            Motion::settle(1000);
            continue;
        }
        motionMessages += ep == 0;
        CMotionCaptureRadez::RingInterrupt(m.mc);
        Motion::settle(300);
    }
    Motion::settle(3000);
    if (m.mc->Stats().receivedFrames != motionMessages) ziv_fuzz::fail("a packet on the motion ring went uncounted");
    if (m.sink.records.size() > motionMessages) ziv_fuzz::fail("more records posted than packets came");
    uint32_t rate = 100;
    // The peer answers in the newer format without a trailer: only a newer ring takes it.
    if (!(flags & 1) && m.mc->SetMotionDataRate(&rate) != 0) ziv_fuzz::fail("the rate request failed after the input");
    if (m.pool.BufferInPoolGet() != 32) ziv_fuzz::fail("a pool buffer never came back");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 2000000000, "an input's rings did not end within their time");
}
