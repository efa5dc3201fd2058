// The EDID walk under the fuzzing engine: the first byte picks the port's
// transport, the rest is the sink's EDID. Any bytes decode without
// stopping the firmware, every element handed over is whole and released,
// and the offers stay within what one descriptor can make.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/elements/lyx_av_color_element.h"
#include "display/runtime/testing/qumb_test.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

void decodeOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    qumb_test::g_lines.clear();
    edid_test::RecordingService service;
    service.tunnelling = data[0] & 0x80;
    service.infoFrames = data[0] & 0x40;
    {
        LyxAVEDIDDecoder decoder(nullptr, service);
        decoder.reset(data[0] % 6, data[0] & 0x08);
        decoder.process(data + 1, size - 1);
        for (const edid_test::Added& a : service.elements)
            if (!a.width || !a.height || !a.rate) ziv_fuzz::fail("an element without a timing");
        if (decoder.sink().ceaExtensionCount > (size - 1) / 128) ziv_fuzz::fail("more extensions than blocks");
    }
    if (LyxAVVideoTimingElement::classTypeName()->count != 0) ziv_fuzz::fail("timing elements left behind");
    if (QumbDictionary::classTypeName()->count > 64) ziv_fuzz::fail("dictionaries left behind");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    h.run_as_thread(
        [&inputs] {
            qumb_test::capture_log();
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) decodeOne(data, size);
        },
        0, 30);
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}
