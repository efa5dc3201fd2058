// A sink's DPCD answers under the fuzzing engine: the input is written
// over the sink's capability, status, test-request and power registers,
// then the device caches its capabilities again, refreshes its status and
// the service handles an interrupt (which may answer a test request and
// train). Nothing stops, the cached limits stay inside what the firmware
// allows, and a test request gets one of the three answers.
#include "display/dp/tests/dp_fixture.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

struct Region {
    uint32_t address, length;
};
constexpr Region kRegions[] = {{0x000, 16}, {0x060, 16}, {0x080, 16},  {0x090, 1},  {0x200, 16},
                               {0x218, 29}, {0x248, 1},  {0x2200, 16}, {0x2210, 1}, {0x600, 1}};

void apply(sim::GlazonDPSink& sink, const uint8_t* data, size_t size) {
    size_t at = 0;
    for (const Region& r : kRegions)
        for (uint32_t i = 0; i < r.length && at < size; ++i) sink.set_dpcd(r.address + i, data[at++]);
    // What is left shapes the training: adjustments before CR, CR lanes, the EQ limit.
    if (at + 3 <= size) {
        sim::GlazonDPSink::Training& t = sink.training();
        t.cr_after_adjustments = int8_t(data[at]) % 12;
        t.cr_lanes = data[at + 1] % 5;
        t.eq_fail_above = data[at + 2];
    }
}

void check(dp_test::Port& p) {
    LyxDPDevice* d = p.device;
    if (d->getMaxLaneCount(kLyxDPScopeSink) > 4) ziv_fuzz::fail("more than 4 lanes on an external sink");
    const LyxDPDSCCapabilities& dsc = d->dscCapabilities();
    if (dsc.maxSliceWidth && (dsc.maxSliceWidth < 2560 || dsc.maxSliceWidth > 65280))
        ziv_fuzz::fail("a slice width outside 8-204 units");
    if (dsc.lineBufferDepth && (dsc.lineBufferDepth < 8 || dsc.lineBufferDepth > 16))
        ziv_fuzz::fail("a line-buffer depth the standard does not define");
    for (uint8_t answer : p.controller->sink.writes_to(0x260))
        if (answer != 1 && answer != 2 && answer != 5)
            ziv_fuzz::fail("a test answer other than ACK, NAK or ACK+checksum");
    const LyxDPLinkTrainingData& t = p.service->currentTrainingData();
    if (t.laneCount > 4 || (t.laneCount && !LyxDPIsStandardLinkRate(t.linkRate)))
        ziv_fuzz::fail("a trained link the sink and transmitter cannot carry");
}

}  // namespace

// Simulated time one input may take: five whole trainings at the longest read intervals.
constexpr uint64_t kInputBudgetUs = 20000000;

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    bool ended = false, late = false;
    h.run_as_thread(
        [&] {
            qumb_test::capture_log();
            dp_test::Port p;
            if (!p.startAll()) ziv_fuzz::fail("the port did not start");
            const uint8_t* data;
            size_t size;
            while (!late && inputs.next(data, size)) {
                uint64_t begun = QumbSystemTimeMicroseconds();
                qumb_test::g_lines.clear();
                sim::GlazonDPSink& sink = p.controller->sink;
                sink.training() = {};
                apply(sink, data, size);
                sink.clear_writes();
                p.device->cacheCapabilities();
                p.device->updateLinkSinkDeviceStatus();
                p.service->handleIRQ();
                QumbSleepMilliseconds(30);
                check(p);
                late = QumbSystemTimeMicroseconds() - begun > kInputBudgetUs;
            }
            ended = true;
        },
        kInputBudgetUs * (ziv_fuzz::kEngineInputsPerProcess + 1), 30);
    if (!ended || late) ziv_fuzz::fail("an input that outlasts its simulated time");
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}
