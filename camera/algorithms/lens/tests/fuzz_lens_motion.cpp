// The lens motion store under the fuzzing engine: an input is a sequence
// of messages, each a length byte and that many bytes, handed to the
// store as the lens-motion ring gives them. Whatever arrives: each
// message is stored or counted bad, never read past its length, the ring
// holds at most 1600 samples and their ISP times never go back.
#include <vector>

#include "camera/algorithms/lens/lens_motion.h"
#include "camera/tests/camera_fuzz.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

void run_one(const uint8_t* data, size_t size) {
    CLCMotion m("CLCMotion", eRadezMotionRate1);
    size_t at = 0;
    uint32_t messages = 0;
    uint64_t last = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t n = length < size - at ? length : size - at;
        // Exactly the message's bytes: a read past them is the sanitizer's to see.
        std::vector<uint8_t> msg(data + at, data + at + n);
        at += n;
        ++messages;
        sLCMotionSample s;
        if (!m.MessageTake(msg.data(), static_cast<uint32_t>(msg.size()), &s)) continue;
        m.AddMotionData2Ring(&s);
        const sLCMotionSample* latest = m.Ring().Latest();
        if (!latest || latest->ispTime < last) ziv_fuzz::fail("a stored sample's time went back");
        last = latest->ispTime;
    }
    if (m.Ring().Count() + m.BadPackets() != messages) ziv_fuzz::fail("a message was neither stored nor counted bad");
    if (m.Ring().Size() > CLCMotionDataRing::kCapacity) ziv_fuzz::fail("the ring holds more than its capacity");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 2000000000, "an input's messages did not end within their time");
}
