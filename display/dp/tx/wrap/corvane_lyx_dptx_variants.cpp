/*
 * Adapts the base wrapper to three kinds of hardware by overriding its power, link and connection
 * hooks. The low-power class reads ALPM timing during calibration and programs registers through
 * ids that getRegOffset() maps to offsets, so a concrete chip supplies the table. The CIO class
 * routes two cores to Kvt ports: connectTo() checks a packed word, programs the selectors and
 * stores the word, and bringConnectionUp() later works from that stored copy. Register writes in
 * the power hooks come after the base powers the block on and before it may power it off.
 */
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"

#include <string.h>

#include "display/av/link/lyx_av_link_data.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_root_nub.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(CorvaneLyxLPDPTX, CorvaneLyxDPTX)
QUMB_DEFINE_CLASS(CorvaneLyxZ554XLPDPTX, CorvaneLyxLPDPTX)
QUMB_DEFINE_CLASS(CorvaneLyxCIODPTX, CorvaneLyxDPTX)

namespace {
// These are ids, not offsets. The Z554X table turns 2, 4, 9, 10 and 11 into 0x04, 0x0C, 0x40, 0x44
// and 0x48.
enum : uint32_t { kRegSeq = 2, kRegSeq2Pwrdn3 = 4, kRegAlpm = 9, kRegAgile = 10, kRegPower = 11 };
constexpr uint32_t kAgileImmediate = 2, kAgileDeferred = 1;
constexpr uint64_t kAgilePollUs = 10000;
constexpr uint32_t kBadArgument = 0xe00002c2, kNotInPowerState = 0xe00002e2;
constexpr const char* kPortNames[] = {"dpphy", "dpin0", "dpin1"};

// Used in log lines, which are also written for rejected ports, so values of 3 and up need a
// fallback.
const char* portName(uint32_t port) { return port < 3 ? kPortNames[port] : "???"; }
uint32_t numberOf(QumbDictionary* d, const char* key) {
    auto* n = qumb_cast<QumbNumber>(d->getObject(key));
    // A missing entry and one of another type both read as 0, which parseALPMData() rejects.
    return n ? uint32_t(n->getValue()) : 0;
}
}  // namespace

// ---- low-power wrapper ----

bool CorvaneLyxLPDPTX::setupCalibration(CorvaneLyxDPTXRootNub* root) {
    bool result = CorvaneLyxDPTX::setupCalibration(root);
    // Old results are cleared first, so a failed parse leaves no stale data marked valid. Missing
    // ALPM data costs only a warning; the result returned is the base class's.
    alpm_ = {};
    _alpmDataValid = 0;
    _seq2Pwrdn3CountValid = 0;
    QumbDictionary* alpm = timings_ ? qumb_cast<QumbDictionary>(timings_->getObject("alpm-data")) : nullptr;
    if (parseALPMData(alpm, &alpm_)) _alpmDataValid = 1;
    else LYX_AV_LOG(log_, kLyxAVLogWarning, this, "alpm_data is invalid; it will be ignored.");
    return result;
}

bool CorvaneLyxLPDPTX::parseALPMData(QumbDictionary* d, ALPMData* out) {
    if (!d) return false;
    // Parsed into a local so that *out changes only when all four values are non-zero.
    ALPMData data = {numberOf(d, "wakeupLines"), numberOf(d, "wakeupCRSymbols"), numberOf(d, "wakeEQPatternSymbols"),
                     numberOf(d, "alpmDelayLinesAfterActive")};
    if (!data.wakeupLines || !data.wakeupCRSymbols || !data.wakeEQPatternSymbols || !data.alpmDelayLinesAfterActive)
        return false;
    *out = data;
    // The count is optional and is looked up only after the timing data passed. Without it
    // enableALPMSequencer() leaves that register field alone.
    _seq2Pwrdn3CountValid = 0;
    QumbObject* count = copyProperty("dptxWrap-seq2-pwrdn3-count");
    if (auto* bytes = qumb_cast<QumbData>(count); bytes && bytes->getLength() >= 4) {
        memcpy(&_seq2Pwrdn3Count, bytes->getBytesNoCopy(), 4);
        _seq2Pwrdn3CountValid = 1;
    }
    qumb_release(count);
    return true;
}

void CorvaneLyxLPDPTX::enableALPMSequencer(bool slaveMode) {
    if (!slaveMode) QumbPanic("ALPM not supported in master mode");
    // Bit 4 is cleared and the count written before bit 13 switches the sequencer on. Only the low
    // byte of the count is used, so 0x1FF is written as 0xFF.
    setBitsInReg32(getRegOffset(kRegAlpm), 4, 1u << 4, 0);
    if (_seq2Pwrdn3CountValid) setBitsInReg32(getRegOffset(kRegSeq2Pwrdn3), 0, 0xFF, _seq2Pwrdn3Count & 0xFF);
    setBitsInReg32(getRegOffset(kRegSeq), 13, 1u << 13, 1);
}

void CorvaneLyxLPDPTX::disableALPMSequencer() {
    // Undoes the enable steps in reverse order; the count field keeps its value.
    setBitsInReg32(getRegOffset(kRegSeq), 13, 1u << 13, 0);
    setBitsInReg32(getRegOffset(kRegAlpm), 4, 1u << 4, 1);
}

// The immediate form waits for the hardware to take the new values; it has
// no bound of its own because the hardware's update time is not given.
void CorvaneLyxLPDPTX::updateLinkRateDependentShadowRegisters(uint32_t, bool immediate) {
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "immediate=%s", immediate ? "YES" : "NO");
    // The two forms use different bits, 2 for immediate and 1 for deferred, and the poll below
    // must test the same bit that was set.
    uint32_t bit = immediate ? kAgileImmediate : kAgileDeferred;
    uint32_t agile = getRegOffset(kRegAgile);
    orReg32(agile, bit);
    if (!immediate) return;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "waiting for AGILE_CTL.immediate_update to self-clear...");
    while (readReg32(agile) & bit) QumbDelay(kAgilePollUs, 1000);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "done");
}

uint32_t CorvaneLyxLPDPTX::getRegOffset(uint32_t id) {
    // A subclass has to map each id used above: the 0 returned here is an ordinary offset, and
    // callers do not test for it.
    LYX_AV_LOG(log_, kLyxAVLogError, this, "%s::%s: attempted access to unimplemented register=%u", className(),
               "getRegOffset", id);
    return 0;
}

// ---- Z554X low-power wrapper ----

uint32_t CorvaneLyxZ554XLPDPTX::getRegOffset(uint32_t id) {
    static constexpr uint32_t kOffsets[] = {0x00, 0x4C, 0x04, 0x08, 0x0C, 0x10, 0x14,
                                            0x18, 0x1C, 0x40, 0x44, 0x48, 0x4C};
    // Ids 0 to 12 are in the table; from 13 up the base method logs the id and returns 0.
    return id < std::size(kOffsets) ? kOffsets[id] : CorvaneLyxLPDPTX::getRegOffset(id);
}

void CorvaneLyxZ554XLPDPTX::runSequence(uint32_t b, bool enable) {
    const uint32_t power = getRegOffset(kRegPower);
    // For b = 4, enabling sets bit 4, sets bit 5, then clears bit 6; disabling sets bit 6, clears
    // bit 5, then clears bit 4. Each step is a separate write followed by a delay, so the steps
    // must not be merged.
    const uint32_t steps[3][2] = {{b, 1}, {b + 1, 1}, {b + 2, 0}};
    const uint32_t back[3][2] = {{b + 2, 1}, {b + 1, 0}, {b, 0}};
    for (const auto& step : enable ? steps : back) {
        setBitsInReg32(power, step[0], 1u << step[0], step[1]);
        QumbDelay(1, 1000);
    }
}

uint32_t CorvaneLyxZ554XLPDPTX::powerOnNub(CorvaneLyxDPTXNub* nub) {
    uint32_t status = CorvaneLyxLPDPTX::powerOnNub(nub);
    // Ports run the sequence for bits 4 to 6, 8 to 10 and 0 to 2, in that order. The base call
    // comes first because these registers need the block powered.
    if (!nub->isCore())
        for (uint32_t b : {4u, 8u, 0u}) runSequence(b, true);
    return status;
}

uint32_t CorvaneLyxZ554XLPDPTX::powerOffNub(CorvaneLyxDPTXNub* nub) {
    // Must run before the base call, which may cut the power when this is the last holder.
    if (!nub->isCore())
        for (uint32_t b : {4u, 8u, 0u}) runSequence(b, false);
    return CorvaneLyxLPDPTX::powerOffNub(nub);
}

// ---- CIO wrapper ----

CorvaneLyxCIODPTX::Connection CorvaneLyxCIODPTX::Connection::of(uint64_t word) {
    // Fields are taken by position: the low byte, bits 32 to 35, bits 36 to 39, bit 8 and bit 40.
    // The word 0x11200000001 gives 1, 2, 1, false and true.
    return {uint32_t(word & 0xFF), uint32_t((word >> 32) & 0xF), uint32_t((word >> 36) & 0xF), ((word >> 8) & 1) != 0,
            ((word >> 40) & 1) != 0};
}

bool CorvaneLyxCIODPTX::start(QumbService* provider) {
    // The base start sets root_, which the reads below depend on.
    if (!CorvaneLyxDPTX::start(provider)) return false;
    _byteClocksPerKvt = root_->byteClocksPerKvt();
    _kvtPortCount = root_->kvtPortCount();
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "_kvtPortCount=%u, _byteClocksPerKvt=%u", _kvtPortCount, _byteClocksPerKvt);
    return true;
}

uint32_t CorvaneLyxCIODPTX::getConnectionMode(CorvaneLyxDPTXNub* nub) {
    // Bit 3 is the upper bit of the field prepareLink() writes, so a link clock mode of 2 reads
    // back here as 2.
    return (readReg32(coreRegister(nub->unit())) & (1u << 3)) ? 2 : 1;
}

uint32_t CorvaneLyxCIODPTX::getLinkClockMode(const LyxAVLinkRecord* link) {
    return (link->data.video.flags & 1) ? 1 : 2;
}

uint32_t CorvaneLyxCIODPTX::powerOnNub(CorvaneLyxDPTXNub* nub) {
    uint32_t status = CorvaneLyxDPTX::powerOnNub(nub);
    // Follows the base call because the core register can be written only once the block has
    // power; powerOffNub() clears the bit before the base call for the same reason.
    if (nub->isCore()) setBitsInReg32(coreRegister(nub->unit()), 0, 1, 1);
    return status;
}

uint32_t CorvaneLyxCIODPTX::powerOffNub(CorvaneLyxDPTXNub* nub) {
    if (nub->isCore()) setBitsInReg32(coreRegister(nub->unit()), 0, 1, 0);
    return CorvaneLyxDPTX::powerOffNub(nub);
}

uint32_t CorvaneLyxCIODPTX::prepareLink(CorvaneLyxDPTXNub* nub, const LyxAVLinkRecord* link) {
    if (link->LinkType == kLyxAVLinkTypeVideo) {
        uint32_t core = nub->unit();
        // With flag bit 0 clear the field becomes 2. With it set, the field is 0 when the low 12
        // bits of linkID equal the core and 1 when they differ: linkID 0x1000 on core 1 gives 1.
        uint32_t m = getLinkClockMode(link) == 2 ? 2 : 0;
        uint32_t s = (link->data.video.flags & 1) && (link->data.video.linkID & 0xFFF) != core ? 1 : 0;
        setBitsInReg32(0x00, 0, 0xA, 0xA);
        setBitsInReg32(coreRegister(core), 2, 0xC, m | s);
    }
    return CorvaneLyxDPTX::prepareLink(nub, link);
}

uint32_t CorvaneLyxCIODPTX::validateConnection(CorvaneLyxDPTXNub* nub, uint64_t word) {
    const uint32_t core = nub->unit();
    const Connection c = Connection::of(word);
    // Stays an error unless a branch clears it. Core 0 may use ports 0 to 2 with role 0 or 1; core
    // 1 needs port 1 or 2 and role 1. A port count of 0 rejects every endpoint.
    uint32_t status = kBadArgument;
    if (c.endpoint >= _kvtPortCount)
        LYX_AV_LOG(log_, kLyxAVLogError, this, "core%u dfp.address.endpoint(%u) >= %u", core, c.endpoint,
                   _kvtPortCount);
    else if (c.port >= 3) LYX_AV_LOG(log_, kLyxAVLogError, this, "core%u dfp.address.port(%u) >= %u", core, c.port, 3u);
    else if (c.role >= 2) LYX_AV_LOG(log_, kLyxAVLogError, this, "core%u port.role(%u) > DFP_CIO", core, c.role);
    else if (core == 0) status = 0;
    else if (core != 1) LYX_AV_LOG(log_, kLyxAVLogError, this, "invalid unit-address %u", core);
    else if (c.port == 0) LYX_AV_LOG(log_, kLyxAVLogError, this, "core%u dfp.address.port(%u) not DPIN", core, c.port);
    else if (c.role != 1) LYX_AV_LOG(log_, kLyxAVLogError, this, "core%u port.role(%u) != DFP_CIO", core, c.role);
    else status = 0;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u -> %u,%u (Kvt%u::%s): ret=0x%08x", core, c.endpoint, c.port,
               c.endpoint, portName(c.port), status);
    return status;
}

uint32_t CorvaneLyxCIODPTX::connectTo(CorvaneLyxDPTXNub* nub, uint64_t word) {
    if (!powerMask_) return kNotInPowerState;
    const uint32_t core = nub->unit();
    if (core > 1) return kBadArgument;
    const Connection c = Connection::of(word);
    uint32_t status = 0;
    // An all-clear request means disconnect and skips validation. With four Kvt ports it writes 5,
    // one past the values 1 to 4 that endpoints use.
    if (c.role == 0 && !c.hpd && ((word >> 32) & 0x1FF) == 0) {
        setBitsInReg32(0x08, 0, 0x7, (_kvtPortCount + 1u) & 7);
        _connection[core] = word & ~0xFFull;
    } else if ((status = validateConnection(nub, word)) == 0) {
        if (core == 1) {
            // Validation has ruled out port 0 for core 1, so the subtraction cannot go below zero.
            // Endpoint 1 with port 2 selects 3.
            setBitsInReg32(0x04, 8, 0x700, (c.endpoint * 2 + c.port - 1) & 7);
        } else {
            setBitsInReg32(0x08, 0, 0x7, c.hpd ? 0 : (c.endpoint + 1) & 7);
            // Core 0 has three ports per endpoint: endpoint 2 with port 1 selects 7.
            setBitsInReg32(0x04, 0, 0xF, (c.endpoint * 3 + c.port) & 0xF);
        }
        // Stored only on success; a rejected word leaves the previous connection in place.
        _connection[core] = word;
    }
    if (!c.connected) LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u -> noconnect: ret=0x%08x", core, status);
    else
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u -> %u,%u (Kvt%u::%s) supportsHPD=%u: ret=0x%08x", core,
                   c.endpoint, c.port, c.endpoint, portName(c.port), unsigned(c.hpd), status);
    return status;
}

uint32_t CorvaneLyxCIODPTX::bringConnectionUp(CorvaneLyxDPTXNub* nub) {
    const uint32_t core = nub->unit();
    if (core > 1) return kBadArgument;
    const Connection c = Connection::of(_connection[core]);
    // Core 0 on port 2 takes the endpoint's second clock if there is one. With two clocks per Kvt,
    // endpoint 1 and port 2 give byteclk 3, so 0x1C gets 3 and 0x14 gets 0x08.
    bool pclk2 = _byteClocksPerKvt > 1 && core == 0 && c.port >= 2;
    uint32_t byteclk = (c.endpoint * _byteClocksPerKvt + (pclk2 ? 1 : 0)) & 0xFF;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u: bringing up connection to Kvt%u::%s, pclk=%s, byteclk=%u", core,
               c.endpoint, portName(c.port), pclk2 ? "pclk2" : "pclk1", byteclk);
    if (!powerMask_) return kNotInPowerState;
    // Checked again because the stored word may be a disconnect: for core 1 its port is 0, so this
    // fails before any register is written.
    uint32_t status = validateConnection(nub, _connection[core]);
    if (!status) {
        setBitsInReg32(0x00, 0, 1, c.role == 1 ? 1 : 0);
        setBitsInReg32(0x1C, 0, 0x7, byteclk & 7);
        setBitsInReg32(0x14, 0, 0xFF, byteclk < 8 ? 1u << byteclk : 0);
        setBitsInReg32(coreRegister(core), 1, 2, 1);
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u -> %u,%u (Kvt%u::%s): ret=0x%08x", core, c.endpoint, c.port,
               c.endpoint, portName(c.port), status);
    return status;
}

uint32_t CorvaneLyxCIODPTX::takeConnectionDown(CorvaneLyxDPTXNub* nub) {
    const uint32_t core = nub->unit();
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u: taking down connection", core);
    setBitsInReg32(coreRegister(core), 1, 2, 0);
    // The byte clock input serves both cores, so it is switched off only when neither has bit 1
    // set. This core's bit must be cleared before the test.
    if (!(readReg32(0x0C) & 2) && !(readReg32(0x10) & 2)) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "both cores inactive; disabling byteclk (link clock) input");
        setBitsInReg32(0x14, 0, 0xFF, 0);
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u: ret=0x%08x", core, 0u);
    return 0;
}

// The mask is tested first so that the register is not read while the block is off.
bool CorvaneLyxCIODPTX::isCIORoleActive() { return powerMask_ && (readReg32(0x00) & 1); }

bool CorvaneLyxCIODPTX::isCIOConnection(CorvaneLyxDPTXNub* nub) {
    if (nub->unit() > 1) return false;
    // Answers from the stored word, so it works without power and does not show whether the
    // connection has been brought up.
    const Connection c = Connection::of(_connection[nub->unit()]);
    return c.connected && c.role == 1;
}
