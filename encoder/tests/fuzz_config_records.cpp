// The encoder's configuration and parameter records under the fuzzing
// engine: a real HEVC client on the flow rig is configured and initialised
// with a 1920x1080 stream (two short-term sets, rate control at 1 Mbit/s
// and 30 frames a second, the parameter sets written by the firmware) over
// which the input writes its fields, one input a process. An input is a
// list of (offset u32 LE into the initialisation payload, size u8: 1, 2 or
// else 4, value u32 LE).
// The initialisation is answered once; one refused reaches no register of
// the encoder (the configuration's resets excepted, which come before); the
// parameter sets written stay inside the header buffer the host lent (its
// address and size as the input leaves them).
#include <string>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/hevc/hevc_rps.h"
#include "flow_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace enctest;

constexpr uint32_t kClient = 1, kHeaderBytes = 4096, kGuardBytes = 256;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kFieldBytes = 9, kMostFields = 64;

// The good stream every input starts from.
void goodStream(uint8_t* vp) {
    using namespace orvo_init;
    orvoPut32(vp, 0, 1920);  // the host's picture
    orvoPut32(vp, 4, 1080);
    orvoPut32(vp, kHevcSps + hevc_sps::kWidth, 1920);
    orvoPut32(vp, kHevcSps + hevc_sps::kHeight, 1080);
    orvoPut32(vp, kHevcSps + 580, 60);  // in coding tree blocks
    orvoPut32(vp, kHevcSps + 584, 34);
    for (uint32_t i = 0; i < 5; ++i) orvoPut32(vp, 592 + 4 * i, 1u << 20);  // the outputs' sizes
    orvoPut32(vp, kHevcSps + hevc_sps::kLog2MaxPocLsb, 4);
    orvoPut32(vp, kHevcRps + hevc_rps::kNumShortTerm, 2);
    orvoPut32(vp, kHevcPps + hevc_pps::kInitQp, static_cast<uint32_t>(-4));
    orvoPut32(vp, 11376, 1000000);  // bit rate
    orvoPut32(vp, 11400, 30);       // expected frame rate
    vp[kHevcSps + kHevcSpsFwHeader] = 1;
    vp[kHevcPps + kHevcPpsFwHeader] = 1;
    vp[kHevcVps + hevc_vps::kNesting] = 1;  // one temporal layer
    vp[kHevcSps + hevc_sps::kNesting] = 1;
    orvoPut32(vp, kNumPps, 1);
    orvoPut32(vp, kHeaderBufAddr, static_cast<uint32_t>(kCodedHeaders));
    orvoPut32(vp, kHeaderBufSize, kHeaderBytes);
}

void applyFields(uint8_t* vp, const uint8_t* data, size_t size) {
    const uint32_t payload = orvo_cmd::kHevcInitBytes - orvo_cmd::kPayload;
    for (size_t at = 0, n = 0; at + kFieldBytes <= size && n < kMostFields; at += kFieldBytes, ++n) {
        const uint32_t width = data[at + 4] == 1 ? 1 : data[at + 4] == 2 ? 2 : 4;
        const uint32_t offset = orvoGet32(data + at, 0) % (payload - width + 1);
        const uint32_t value = orvoGet32(data + at + 5, 0);
        for (uint32_t b = 0; b < width; ++b) vp[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

void runOne(const uint8_t* data, size_t size) {
    FlowRig rig;
    bool ended = false;
    rig.run([&](Flow& f) {
        uint8_t* m = f.command(CORVO_CMD_CONFIG, kClient, kOrvoCodecHevc, orvo_cmd::kConfigBytes);
        m[orvo_cmd::kFastSim] = 1;
        f.post(orvo_cmd::kConfigBytes);
        auto* area = reinterpret_cast<uint8_t*>(kCodedHeaders);
        memset(area, kGuard, kHeaderBytes + kGuardBytes);
        m = f.command(CORVO_CMD_HEVC_INIT, kClient, kOrvoCodecHevc, orvo_cmd::kHevcInitBytes);
        goodStream(m + orvo_cmd::kPayload);
        applyFields(m + orvo_cmd::kPayload, data, size);
        // What the host lent, as the payload now says.
        const uint64_t lentAt = orvoGet32(m + orvo_cmd::kPayload, orvo_init::kHeaderBufAddr);
        const uint64_t lentEnd = lentAt + orvoGet32(m + orvo_cmd::kPayload, orvo_init::kHeaderBufSize);
        const size_t writesBefore = rig.board.regs().log().size();
        const size_t notesBefore = f.notes().size();
        f.post(orvo_cmd::kHevcInitBytes);
        uint32_t answers = 0, status = 0;
        const std::vector<Note> notes = f.notes();
        for (size_t i = notesBefore; i < notes.size(); ++i)
            if (notes[i].id == CORVO_CMD_INIT_DONE) ++answers, status = notes[i].status;
        if (answers != 1) ziv_fuzz::fail("the initialisation answered " + std::to_string(answers) + " times");
        if (status != NOTIFY_STATUS_OK) {
            size_t writes = 0;
            const auto& log = rig.board.regs().log();
            for (size_t i = writesBefore; i < log.size(); ++i) writes += log[i].write;
            if (writes) ziv_fuzz::fail("a refused initialisation wrote " + std::to_string(writes) + " registers");
        }
        for (uint64_t at = kCodedHeaders; at < kCodedHeaders + kHeaderBytes + kGuardBytes; ++at)
            if ((at < lentAt || at >= lentEnd) && area[at - kCodedHeaders] != kGuard)
                ziv_fuzz::fail("parameter sets written outside the header buffer the host lent");
        ended = true;
    });
    if (rig.r.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + rig.r.f.h.halt_message());
    if (!ended) ziv_fuzz::fail("the initialisation did not end");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) ziv_fuzz::run_in_own_process([data, size] { runOne(data, size); });
}
