// The pipe microcontroller's configuration region, written before every
// release from reset: subframe timing and the register-DMA lead, feature
// and event words, the PRC tables, the CA parameters, the power-management
// data saved across power cycles and the real-time bandwidth words. Only
// the offsets and values are the firmware's business; the microcontroller
// program gives them their meaning.
#include "display/blocks/ltm/ltm.h"
#include "display/blocks/pdc/pdc.h"
#include "display/blocks/vftg/vftg.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/platform/qumb_smc_service.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"

#include <string.h>

using namespace GLB;

namespace {

constexpr uint32_t kTimingsFailed = 0x80000104u;
constexpr RuntimeProperty kEnableCDFD = 70, kEnablePRC = 71, kEnableCA = 72, kEnableEvents = 74, kEventsMask = 75,
                          kEnableDefaultGray = 77;

// Configuration words.
constexpr uint32_t kVersionWord = 0xc0b0, kLevels = 0xc0e0, kDisplayKind = 0xc0f4, kLead = 0xc0b8, kIrqLines = 0xc0bc,
                   kVbiLines = 0xc0c0, kSubframe = 0xc0b4, kVrrKind = 0xc0f8, kPacing = 0xc120, kDebug = 0xc0fc;
constexpr uint32_t kCABytes = 0xc2dc, kSharedWord = 0xe344, kGreyWord = 0xe348, kElapsed = 0xe34c, kPmuWords = 0xe350;
// The blocks that program_ca_words fills from kTriples and kTriple on are packed: five triples of
// 12 bytes end at 0xfa60, where kResponse starts, and kTriple, kQuad, kSingle and kCurve follow
// each other without a gap. A longer block would run into its neighbour.
constexpr uint32_t kTriples = 0xfa24, kResponse = 0xfa60, kTriple = 0x103c0, kQuad = 0x103cc, kSingle = 0x103dc,
                   kCurve = 0x103e0, kSix = 0x104e4, kFeatures = 0xe450, kEventMask = 0xea84;
// Five words from 0xc0e0 end right at kDisplayKind (0xc0f4), so a sixth level would overwrite it.
constexpr uint32_t kLevelValues[5] = {10, 12, 16, 24, 30};
// In milliseconds, about 24.8 days. It is both the cap on the elapsed time and the value used when
// no stamp was saved.
constexpr uint32_t kMaxElapsed = 0x7fffffff;

uint64_t now_ms() { return QumbTicksToMicroseconds(QumbAbsoluteTicks()) / 1000; }

// Scaling before the conversion keeps the fraction of a microsecond that converting first would
// drop. The product wraps above about 1.8e16 ticks, so this suits durations such as a subframe's.
uint64_t ticks_to_ns(uint64_t ticks) { return QumbTicksToMicroseconds(ticks * 1000); }

}  // namespace

// The read's status is dropped: without an owner, or when getProp leaves v alone, the property
// counts as 0, that is, off.
uint32_t UPPipeLyx_Vardon::prop_value(uint8_t id) const {
    uint32_t v = 0;
    if (owner_) owner_->getProp(id, &v);
    return v;
}

void UPPipeLyx_Vardon::program_m3_features(CorvaneRegisterStream* stream) {
    // Panel kinds 1 and 2 take their subframe range from the timing parameters; other kinds use
    // the base count for both ends. The CDFD, CA and PRC bits are limited to kind 1, whatever
    // their properties say.
    const bool omkv = platform_.panelKind == 1, variable = platform_.panelKind == 1 || platform_.panelKind == 2;
    uint32_t word = omkv && prop_value(kEnableCDFD) ? 0x2c0064 : 0xc0064;
    if (prop_value(kEnableDefaultGray)) word |= 0x4000000;
    if (omkv && prop_value(kEnableCA)) word |= 0x2000000;
    if (omkv && prop_value(kEnablePRC)) word |= 0x400000;
    const uint32_t base = vftg_block() ? vftg_block()->base_subframes() : 0;
    const uint32_t low = variable ? m3Timing_.minSubframes : base, high = variable ? m3Timing_.maxSubframes : base;
    // The minimum goes to bits 15-17 and the maximum to bits 7-14, which the constants above leave
    // clear. With 1 and 10 this adds 0x8000 | 0x500, so 0xc0064 becomes 0xc8564. The masks keep an
    // oversized count out of the neighbouring bits.
    word |= (low & 7) << 15 | (high & 0xff) << 7;
    write(stream, kFeatures, word);
}

// The starting word equals the mask that create_video_handler gives the mailbox handler. The
// property and the boot argument can add events to it but not remove one.
void UPPipeLyx_Vardon::program_m3_event_mask(CorvaneRegisterStream* stream) {
    uint32_t word = 0x40801c;
    if (prop_value(kEnableEvents)) word |= prop_value(kEventsMask);
    uint32_t debug = 0;
    if (bootArgsAllowed() && parse_boot_arg("glb_pdc_debug", &debug, sizeof debug) && debug) word |= 0x4002;
    write(stream, kEventMask, word);
}

// length holds the buffer's size on entry. A missing SMC service is reported as a failed read, so
// the caller has one failure case to handle.
uint32_t UPPipeLyx_Vardon::read_pmu_data_sync(uint8_t* buffer, uint32_t* length) {
    QumbSMCService* smc = smc_service();
    uint32_t status = smc ? smc->readKey(fourcc("DCAL"), buffer, length) : kSmcNotMatched;
    if (status) GLB_LOG("GLB %s: pmu ram read error (%x)\n", "read_pmu_data_sync", status);
    return status;
}

// Gives 0 when the link is down or calls are not allowed. program_pmu_words uses the result as
// milliseconds.
uint64_t UPPipeLyx_Vardon::host_time() {
    uint64_t t = 0;
    if (link_is_up() && link_calls_allowed()) rpc_caller(fourcc("D208"), nullptr, 0, &t, sizeof t);
    return t;
}

void UPPipeLyx_Vardon::program_pmu_words(CorvaneRegisterStream* stream) {
    pmu_.nowMs = now_ms();
    // Zeroed so that bytes a shorter reply leaves untouched read as 0.
    uint8_t raw[64] = {};
    uint32_t length = sizeof raw;
    if (read_pmu_data_sync(raw, &length)) {
        for (uint32_t i = 0; i < 4; ++i) write(stream, kPmuWords + 4 * i, 0);
        write(stream, kElapsed, 0);
        return;
    }
    uint32_t stampHalves[2];
    pmuKnown_ = true;
    memcpy(&pmu_.value1, raw, 8);
    memcpy(&pmu_.value2, raw + 8, 8);
    memcpy(stampHalves, raw + 16, 8);
    memcpy(&pmu_.value3, raw + 24, 4);
    // The stamp is stored high word first, unlike the two 64-bit values, which are copied whole:
    // halves 1 and 2 make 0x100000002.
    pmu_.stamp = uint64_t(stampHalves[0]) << 32 | stampHalves[1];
    write(stream, kPmuWords, uint32_t(pmu_.value1));
    write(stream, kPmuWords + 4, uint32_t(pmu_.value1 >> 32));
    write(stream, kPmuWords + 8, uint32_t(pmu_.value2));
    write(stream, kPmuWords + 12, uint32_t(pmu_.value2 >> 32));
    write(stream, kPmuWords + 16, pmu_.value3);
    uint32_t elapsed = 0;
    if (m3Timing_.valid) {
        const uint64_t now = host_time();
        // The difference is unsigned: a stamp later than now wraps to a huge number, which the
        // next line cuts to the cap.
        uint64_t e = pmu_.stamp ? now - pmu_.stamp : kMaxElapsed;
        if (e > kMaxElapsed) e = kMaxElapsed;
        const uint64_t t = ticks_to_ns(m3Timing_.subframeDuration);
        // Milliseconds become subframes: 1000 ms with a subframe of 4166666 ns gives 1000 *
        // 1000000 / 4166666 = 240. The capped product fits 64 bits, and the quotient fits 32 as
        // long as a subframe lasts over half a millisecond. A zero duration gives 0 instead of a
        // division by zero.
        elapsed = t ? uint32_t(e * 1000000 / t) : 0;
    }
    write(stream, kElapsed, elapsed);
}

// The casts pass the parameters' bit patterns through unchanged; no number is converted here.
void UPPipeLyx_Vardon::program_ca_words(CorvaneRegisterStream* stream) {
    for (uint32_t i = 0; i < 5; ++i)
        stream->write(kTriples + 12 * i, reinterpret_cast<const uint32_t*>(ca_.triples[i]), 3);
    stream->write(kResponse, reinterpret_cast<const uint32_t*>(ca_.response), pipe_blocks::kResponseWords);
    stream->write(kTriple, ca_.triple, 3);
    stream->write(kQuad, ca_.quad, 4);
    stream->write(kSingle, &ca_.single, 1);
    stream->write(kCurve, ca_.curve, pipe_blocks::kCurveWords);
    stream->write(kSix, ca_.six, 6);
}

// Copies the timing fields without checking them, so program_M3_SW_regs must have found them valid
// first. A PRC failure returns early, with the shared, grey, power-management, CA and event words
// not yet written.
uint32_t UPPipeLyx_Vardon::program_M3_gen_config(CorvaneRegisterStream* stream) {
    const M3Timing& m = m3Timing_;
    // 0 for an internal display, 1 for an external one, 3 for an external one with the flag; the
    // flag alone changes nothing.
    write(stream, kDisplayKind, platform_.external ? 1u | (platform_.externalFlag ? 2u : 0u) : 0u);
    write(stream, kLead, m.displayLead);
    // The initial line takes the upper half and the regular one the lower: 5 and 300 give 0x5012c.
    // The mask keeps a large regular line from altering the initial one.
    write(stream, kIrqLines, m.initialIrqLine << 16 | (m.irqLine & 0xffff));
    write(stream, kVbiLines, m.initialVbiAdvance << 16 | (m.vbiAdvance & 0xffff));
    write(stream, kSubframe, m.subframeDuration);
    write(stream, kVrrKind, m.vrrKind);
    write(stream, kPacing, m.pacing);
    program_m3_features(stream);
    for (uint32_t i = 0; i < 8; ++i) write(stream, kCABytes + 4 * i, ca_.eight[i] & 0xff);
    if (uint32_t status = program_M3_PRC_config(stream)) return status;
    write(stream, kSharedWord, m3SharedWord_);
    write(stream, kGreyWord, grey_word());
    program_pmu_words(stream);
    program_ca_words(stream);
    program_m3_event_mask(stream);
    return kSuccess;
}

// Reached through configure while power_up_M3 runs; a non-zero status goes back to it. The timing
// parameters are worked out on first use and kept while they stay valid.
uint32_t UPPipeLyx_Vardon::program_M3_SW_regs(CorvaneRegisterStream* stream) {
    if (!m3Timing_.valid && !init_m3_timing_parameters()) {
        GLB_LOG("%s:  %s init_m3_timing_parameters failed\n", "program_M3_SW_regs", pipe_name());
        return kTimingsFailed;
    }
    write(stream, kVersionWord, 0x11);
    for (uint32_t i = 0; i < 5; ++i) write(stream, kLevels + 4 * i, kLevelValues[i]);
    // Catches an initialisation that reported success yet left the parameters invalid, before
    // program_M3_gen_config copies them.
    if (!m3Timing_.valid) {
        GLB_LOG("%s: m3 timing parameters are not valid\n", "program_M3_SW_regs");
        return kRefused;
    }
    if (uint32_t status = program_M3_gen_config(stream)) return status;
    if (UPBlock_WPC* wpc = wpc_block()) wpc->reset_direct_matrix();
    if (UPBlock_PDC_v3* pdc = pdc_block())
        if (uint32_t status = pdc->program_control(stream)) return status;
    if (GLB::UPBlock_PCC2DLTM_v1* ltm = ltm_block()) ltm->clear_contrast(stream);
    program_M3_rt_config(stream);
    // The base read both loader arguments, where they are allowed.
    const bool errDetect = boot_settings().panicM3ErrDetect || boot_settings().rackDebug;
    // The bits are independent: error detection with a0Class_ set gives 0x81. The 0x20 bit needs
    // both action 2 and permitted boot arguments.
    write(
        stream, kDebug,
        (errDetect ? 1u : 0u) | (a0Class_ ? 0x80u : 0u) | (decompErrorAction_ == 2 && bootArgsAllowed() ? 0x20u : 0u));
    return kSuccess;
}
