/*
 * Drives a four-lane PHY directly through the nub's register window, with fixed delays between
 * steps. Activation either adopts a link that is already running, reading its state without
 * writing registers, or powers and calibrates the PHY from cold. Changing the rate stops the link
 * clock and PLL, loads an exact-match table row, then restarts both in order. Drive levels are
 * translated through a table read once at start from the board's link data, and a copy is kept for
 * reading back. The register helpers need the nub, so hardware calls are valid only between a
 * successful handleStart and handleStop.
 */
#include "display/dp/tx/port/corvane_lyx_lpdptx_port.h"

#include <string.h>

#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/syslog.h"

QUMB_DEFINE_CLASS(CorvaneLyxLPDPTXPort, LyxDPTXPort)

namespace {
constexpr const char* kSource = "CorvaneLyxLPDPTXPort";
// Bit positions in the first register of each lane: setLaneCount drives the first, while activate
// and deactivate drive the second.
constexpr uint32_t kLanePoweredDown = 8, kLaneDisabled = 9;
// Rates of 2 GHz and above count as high. In the table only 1620000000 falls below.
constexpr uint64_t kHighRateAbove = 1999999999ull;
// Link rate codes count in these units: code 6 is 1620000000, code 10 is 2700000000 and code 30 is
// 8100000000, the table's last row.
constexpr uint64_t kRateUnit = 270000000ull;

void wait(uint32_t us) { QumbDelay(us, 1000); }

// One PLL setting: the fields in the order they are written.
struct PllSetting {
    uint64_t rate;
    uint8_t div2;       // 0x2220 bit 7
    uint16_t integer;   // 0x20B0 bits 9:0
    uint8_t half;       // 0x20B0 bit 10
    uint16_t fracHigh;  // 0x20B4 bits 27:14
    uint16_t fracLow;   // 0x20B4 bits 13:0
    uint8_t post;       // 0x20B8 bits 13:9
    uint8_t vco;        // 0x20B8 bits 19:16
    uint8_t band;       // 0x20B8 bits 21:20
    uint8_t mode;       // 0x20B8 bit 22
};

constexpr PllSetting kPll[] = {
    {1620000000, 1, 540, 0, 0, 0, 19, 5, 2, 1},        {2160000000, 1, 720, 0, 0, 0, 19, 6, 3, 0},
    {2322000000, 1, 774, 0, 8191, 16382, 19, 6, 3, 0}, {2376000000, 1, 792, 0, 0, 0, 19, 6, 3, 0},
    {2430000000, 1, 810, 0, 8191, 16382, 19, 6, 3, 0}, {2484000000, 1, 828, 0, 0, 0, 19, 6, 3, 0},
    {2538000000, 1, 423, 0, 12285, 16380, 9, 5, 2, 1}, {2592000000, 1, 432, 0, 0, 0, 9, 5, 2, 1},
    {2646000000, 1, 441, 0, 4095, 16380, 9, 5, 2, 1},  {2700000000, 1, 450, 0, 8191, 16382, 9, 5, 2, 1},
    {2970000000, 1, 495, 0, 12285, 16380, 9, 5, 2, 1}, {3240000000, 1, 540, 0, 0, 0, 9, 5, 2, 1},
    {3780000000, 1, 630, 0, 8191, 16382, 9, 6, 2, 1},  {4050000000, 1, 675, 0, 12285, 16380, 9, 6, 2, 0},
    {4056000000, 1, 676, 0, 0, 0, 9, 6, 2, 0},         {4068000000, 1, 678, 1, 0, 0, 9, 6, 2, 0},
    {4080000000, 1, 680, 0, 0, 0, 9, 6, 2, 0},         {4092000000, 1, 682, 1, 0, 0, 9, 6, 2, 0},
    {4104000000, 1, 684, 0, 0, 0, 9, 6, 2, 0},         {4116000000, 1, 686, 1, 0, 0, 9, 6, 2, 0},
    {4128000000, 1, 688, 0, 0, 0, 9, 6, 2, 0},         {4140000000, 1, 690, 1, 0, 0, 9, 6, 2, 0},
    {4152000000, 1, 692, 0, 0, 0, 9, 6, 2, 0},         {4164000000, 1, 694, 1, 0, 0, 9, 6, 2, 0},
    {4176000000, 1, 696, 0, 0, 0, 9, 6, 2, 0},         {4188000000, 1, 698, 1, 0, 0, 9, 6, 2, 0},
    {4200000000, 1, 700, 0, 0, 0, 9, 6, 2, 0},         {4212000000, 1, 702, 1, 0, 0, 9, 6, 2, 0},
    {4224000000, 1, 704, 0, 0, 0, 9, 6, 2, 0},         {4236000000, 1, 706, 1, 0, 0, 9, 6, 2, 0},
    {4248000000, 1, 708, 0, 0, 0, 9, 6, 2, 0},         {5400000000, 1, 450, 0, 8191, 16382, 4, 5, 0, 1},
    {5562000000, 0, 463, 0, 14329, 16376, 4, 5, 0, 1}, {5616000000, 0, 468, 0, 0, 0, 4, 5, 0, 1},
    {5670000000, 1, 474, 1, 0, 0, 4, 5, 0, 1},         {5688000000, 1, 474, 1, 0, 0, 4, 5, 0, 1},
    {5712000000, 1, 476, 0, 0, 0, 4, 5, 0, 1},         {5736000000, 1, 478, 1, 0, 0, 4, 5, 0, 1},
    {5760000000, 1, 480, 0, 0, 0, 4, 5, 0, 1},         {5784000000, 1, 482, 1, 0, 0, 4, 5, 0, 1},
    {5808000000, 1, 484, 0, 0, 0, 4, 5, 0, 1},         {6210000000, 0, 517, 0, 6141, 16376, 4, 5, 0, 1},
    {7992000000, 0, 666, 0, 8191, 16382, 4, 6, 0, 1},  {8046000000, 0, 670, 0, 10235, 16376, 4, 6, 0, 1},
    {8100000000, 0, 675, 0, 12285, 16380, 4, 6, 0, 1},
};
static_assert(std::size(kPll) == 45, "the PLL knows 45 rates");

// The match is exact, with no rounding to a neighbour, and null means unsupported. The result
// points into the constant table, so it stays valid.
const PllSetting* pllSetting(uint64_t rate) {
    for (const PllSetting& s : kPll)
        if (s.rate == rate) return &s;
    return nullptr;
}

// The board's "dp-link-data": the timing dictionary is unpacked afresh by
// each call, so the holder releases it.
struct LinkData {
    // Must stay declared before `link`, whose initializer reads it. `link` is borrowed from this
    // dictionary, so nothing taken from it may be used after the holder goes out of scope.
    QumbDictionary* timing = LyxExpert::getDisplayTiming();
    QumbDictionary* link = timing ? qumb_cast<QumbDictionary>(timing->getObject("dp-link-data")) : nullptr;
    ~LinkData() { qumb_release(timing); }
};
}  // namespace

bool CorvaneLyxLPDPTXPort::portMatch(QumbService* provider) {
    auto* nub = provider ? qumb_cast<CorvaneLyxDPTXNub>(provider) : nullptr;
    return nub && nub->kind() == kCorvaneDPTXKindLowPowerPort;
}

QumbService* CorvaneLyxLPDPTXPort::portCreate(QumbService* provider) {
    auto* port = new CorvaneLyxLPDPTXPort();
    if (provider->attachClient(port, nullptr)) return port;
    // A failed attach leaves the creation reference to be dropped here.
    port->release();
    return nullptr;
}

bool CorvaneLyxLPDPTXPort::handleStart(QumbService* provider) {
    _nub = provider ? qumb_cast<CorvaneLyxDPTXNub>(provider) : nullptr;
    if (!_nub) {
        _ziv_log(3, kSource, __LINE__, "Wrong provider type");
        return false;
    }
    // Cleared before the table is loaded, so a restart cannot keep levels from an earlier run.
    // Missing or malformed link data does not fail the start; it only leaves the flag at zero.
    _driveTableValid = 0;
    memset(_driveTable, 0, sizeof _driveTable);
    setupLinkCalibration();
    return true;
}

void CorvaneLyxLPDPTXPort::handleStop(QumbService*) { _nub = nullptr; }

uint32_t CorvaneLyxLPDPTXPort::reg(uint32_t offset) {
    _nub->checkRegisterAccess(offset, 4, "readRegister32");
    return _nub->read32(offset);
}

// The mask is given in place and the value unshifted: writing 5 to bits 19:16 is field(0x20B8, 16,
// 0xF0000, 5). The nub checks the access before it is made.
void CorvaneLyxLPDPTXPort::field(uint32_t offset, uint32_t shift, uint32_t mask, uint32_t value) {
    _nub->checkRegisterAccess(offset, 4, "writeRegisterField");
    _nub->writeField(offset, shift, mask, value);
}

// Only reports, at a more urgent log level when the nub asks for panics on assert. It returns
// nothing, so the calling sequence goes on to its next step.
void CorvaneLyxLPDPTXPort::phyFailure(const char* method, const char* what) {
    _ziv_log(_nub->panicOnAssert() ? 0 : 3, kSource, __LINE__, "%s::%s(): %s", className(), method, what);
}

// With alreadyUp the running link is adopted: the rate comes from the board data and the lane
// count from the hardware. Otherwise the PHY is brought up without a rate or active lanes, which
// setLinkRate and setLaneCount supply.
uint32_t CorvaneLyxLPDPTXPort::activate(bool alreadyUp) {
    if (alreadyUp) {
        LinkData data;
        if (data.link)
            if (auto* rate = qumb_cast<QumbNumber>(data.link->getObject("linkRate")))
                _linkRateCode = uint8_t(rate->getValue());
        // A link said to be running needs a known rate; with none in the board data and none held
        // already, adoption fails.
        if (_linkRateCode == 0) return 0xe00002ec;
        // Searches from the top for the highest lane that is not powered down. With lanes 0 and 1
        // up and 2 and 3 down, l = 4 and l = 3 are skipped and the count becomes 2.
        for (uint32_t l = kLanes; l > 0; --l) {
            if (reg(lane(l - 1)) & (1u << kLanePoweredDown)) continue;
            _activeLaneCount = l;
            break;
        }
        return 0;
    }
    configurePhy();
    _nub->setPowerGated(1);
    bit(0x2214, 0, true);
    field(0x2224, 0, 0x3, 0);
    bit(0x2200, 1, true);
    bit(0x1000, 1, false);
    bit(0x4004, 3, true);
    bit(0x4404, 15, true);
    bit(0x4404, 14, true);
    wait(1);
    uint32_t lanes = getMaxLaneCount();
    // The limit protects the loop below, which would otherwise compute register offsets for lanes
    // that do not exist.
    if (lanes < 1 || lanes > kLanes) {
        _ziv_log(3, kSource, __LINE__, "invalid maxLaneCount=%u!", lanes);
        return kQumbUnsupported;
    }
    // Enables just the lanes the port may use, from the highest down; lanes above the maximum keep
    // their current setting.
    for (uint32_t l = lanes; l > 0; --l) bit(lane(l - 1), kLaneDisabled, false);
    bit(0x4200, 4, false);
    // Impedance calibration: bit 0 is held low for 1000 us and raised, bit 1 starts the run, and
    // bit 6 must read as set 125 us later. The start bit is dropped again once the result has been
    // read.
    bit(0x4600, 0, false);
    wait(1000);
    bit(0x4600, 0, true);
    wait(1);
    bit(0x4600, 1, true);
    wait(125);
    if (!(reg(0x4600) & (1u << 6))) phyFailure("activate", "PHY impediance calibration failed!");
    wait(10);
    bit(0x4600, 1, false);
    bit(0x4408, 1, true);
    bit(0x4408, 0, true);
    return 0;
}

void CorvaneLyxLPDPTXPort::configurePhy() {
    field(0x2014, 16, 0xFF0000, 0x30);
    field(0x20B8, 16, 0xF0000, 5);
    field(0x2220, 0, 0x7, 0);
    bit(0x222C, 11, true);
    bit(0x222C, 8, true);
    field(0x2230, 17, 0x3E0000, 16);
    bit(0x2278, 27, false);
    bit(0x22A4, 0, true);
    field(0x4008, 15, 0x38000, 6);
    field(0x4008, 4, 0x70, 1);
    bit(0x420C, 5, false);
    field(0x420C, 13, 0xE000, 1);
    bit(0x420C, 12, true);
    bit(0x4600, 27, true);
    // An optional per-device offset. When the property is absent the field keeps its current
    // value; when present it must be exactly four bytes of data, and any other type or size
    // aborts.
    QumbObject* value = _nub->copyProperty("lpdptx-phy-eqtx-cal-code-offset");
    if (value) {
        auto* data = qumb_cast<QumbData>(value);
        if (!data)
            ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: %s", kSource, __LINE__, "data",
                      "lpdptx-phy-eqtx-cal-code-offset property must have QumbData type!");
        if (data->getLength() != 4)
            ZIV_abort(
                "ASSERT: %s:%d: [%s]\nASSERT: lpdptx-phy-eqtx-cal-code-offset expected size = %lu, actual size = %zu",
                kSource, __LINE__, "size", 4ul, size_t(data->getLength()));
        uint32_t offset = 0;
        memcpy(&offset, data->getBytesNoCopy(), 4);
        // One offset serves all four lanes. Lane blocks are 0x1000 apart from 0x5000, so lane 2 is
        // written at 0x7040.
        for (uint32_t l = 0; l < kLanes; ++l) field(lane(l) + 0x040, 20, 0xF00000, offset);
        // copyProperty returned a reference that belongs to this method.
        value->release();
    }
    for (uint32_t l = 0; l < kLanes; ++l) bit(lane(l) + 0x040, 19, true);
    for (uint32_t l = 0; l < kLanes; ++l) bit(lane(l) + 0x244, 4, false);
}

void CorvaneLyxLPDPTXPort::disableLinkClock() {
    (void)reg(0x4000);
    // Bit 0 is set first here and cleared last in enableLinkClock, so it stays set for the whole
    // time the clock is being changed. The 0x4000 bits are cleared in the opposite order from that
    // in which they are set.
    bit(0x4004, 0, true);
    bit(0x4000, 6, false);
    bit(0x4004, 3, false);
    bit(0x4000, 25, false);
    bit(0x4000, 24, false);
}

void CorvaneLyxLPDPTXPort::enableLinkClock() {
    bit(0x4004, 3, true);
    for (uint32_t l = 0; l < kLanes; ++l) field(lane(l) + 0x010, 27, 0x38000000, 4);
    // The three enable bits are raised one at a time, with 1 us for each to settle before the
    // next.
    bit(0x4000, 24, true);
    wait(1);
    bit(0x4000, 25, true);
    wait(1);
    bit(0x4000, 6, true);
    wait(1);
    bit(0x4004, 0, false);
}

void CorvaneLyxLPDPTXPort::pllPowerDown() {
    // Cleared before the power request, whereas pllPowerUp sets it only at the end, after the lock
    // check.
    bit(0x2200, 1, false);
    field(0x100C, 0, 0x7, 0);
    // Bit 3 is the request strobe for the power state written just above (0 for down, 7 for up).
    // It is held until the acknowledge bit in 0x1014 has been sampled, then dropped.
    bit(0x100C, 3, true);
    wait(17);
    if (!(reg(0x1014) & 1)) phyFailure("pllPowerDown", "no ACK to POWER DOWN command after 17us");
    bit(0x100C, 3, false);
    if (reg(0x1008) & (1u << 3)) phyFailure("pllPowerDown", "PLL still locked after power down?!");
    wait(1);
}

void CorvaneLyxLPDPTXPort::pllPowerUp() {
    field(0x100C, 0, 0x7, 7);
    bit(0x100C, 3, true);
    wait(17);
    if (!(reg(0x1014) & 1)) phyFailure("pllPowerUp", "no ACK to POWER UP command after 17us");
    bit(0x100C, 3, false);
    // Lock is sampled once, straight after the handshake, rather than polled; the same bit must
    // read clear after a power down.
    if (!(reg(0x1008) & (1u << 3))) phyFailure("pllPowerUp", "PLL not locked!");
    bit(0x2200, 1, true);
}

// Loads the divider fields for one rate but neither stops nor restarts the PLL. *highRate is
// written even when the rate is unsupported, while registers are touched only after a row is
// found.
bool CorvaneLyxLPDPTXPort::pllConfigureFrequency(uint64_t rate, bool* highRate, bool notifyWrapper) {
    *highRate = rate > kHighRateAbove;
    const PllSetting* s = pllSetting(rate);
    if (!s) {
        _ziv_log(3, kSource, __LINE__, "unsupported link rate: %llu", (unsigned long long)rate);
        return false;
    }
    bit(0x2220, 7, s->div2);
    field(0x20B0, 0, 0x3FF, s->integer);
    bit(0x20B0, 10, s->half);
    field(0x20B4, 14, 0xFFFC000, s->fracHigh);
    field(0x20B4, 0, 0x3FFF, s->fracLow);
    field(0x20B8, 9, 0x3E00, s->post);
    // The one field in this run that does not depend on the rate.
    field(0x20B8, 14, 0xC000, 1);
    field(0x20B8, 16, 0xF0000, s->vco);
    field(0x20B8, 20, 0x300000, s->band);
    bit(0x20B8, 22, s->mode);
    // The wrapper takes a rate code, so the rate is divided back: 5400000000 becomes 20. The
    // division truncates, so a rate between codes such as 2322000000 becomes 8.
    if (notifyWrapper && _nub->wrap())
        _nub->wrap()->updateLinkRateDependentShadowRegisters(uint32_t(rate / kRateUnit), true);
    return true;
}

// Changes the frequency fields alone: the clock and PLL are not cycled, the wrapper is not told,
// and the code returned by getLinkRate stays as it was.
uint32_t CorvaneLyxLPDPTXPort::preparePllFrequency(uint64_t rate) {
    if (!rate) return kQumbBadArgument;
    bool high = false;
    // A rate the PLL lacks leaves the link where it was: answered as such,
    // so the caller keeps the stream's ratio and M_VID for the rate it runs.
    return pllConfigureFrequency(rate, &high, false) ? 0 : kQumbBadArgument;
}

uint32_t CorvaneLyxLPDPTXPort::deactivate() {
    // Shuts down from the lanes inward: lanes off, clock stopped, lanes disabled, then the PLL.
    // The power gate comes last because every earlier step still writes PHY registers.
    setLaneCount(0);
    disableLinkClock();
    for (uint32_t l = 0; l < kLanes; ++l) bit(lane(l), kLaneDisabled, true);
    pllPowerDown();
    bit(0x4200, 4, true);
    _nub->setPowerGated(0);
    return 0;
}

// ---- lanes, rate and drive levels ----

void CorvaneLyxLPDPTXPort::setupLinkCalibration() {
    LinkData data;
    auto* rows = data.link ? qumb_cast<QumbArray>(data.link->getObject("driveSettings")) : nullptr;
    if (!rows) return;
    auto fail = [](const char* why) { _ziv_log(3, kSource, __LINE__, "%s", why); };
    // The table must be exactly 4 by 4, with voltage swing choosing the row and pre-emphasis the
    // column.
    if (rows->getCount() != 4) return fail("driveSettings size mismatch");
    for (uint32_t s = 0; s < 4; ++s) {
        auto* row = qumb_cast<QumbArray>(rows->getObject(s));
        if (!row) return fail("driveSettings row missing");
        if (row->getCount() != 4) return fail("driveSettings row size mismatch");
        for (uint32_t p = 0; p < 4; ++p) {
            auto* pair = qumb_cast<QumbDictionary>(row->getObject(p));
            if (!pair) return fail("missing driveSettings pair");
            auto* margin = qumb_cast<QumbNumber>(pair->getObject("margin"));
            if (!margin) return fail("missing margin value");
            auto* de = qumb_cast<QumbNumber>(pair->getObject("de"));
            if (!de) return fail("missing de-emphasis value");
            // The margin is stored without its low 12 bits, so 0x5000 becomes 5; de-emphasis is
            // kept as it is. Both are copied out, because the dictionaries go away with `data`.
            _driveTable[s][p] = {uint32_t(margin->getValue() >> 12), uint32_t(de->getValue())};
        }
    }
    // Set only after all 16 pairs were read. An early exit may leave some entries filled, but with
    // the flag at zero setDriveSettings never uses them.
    _driveTableValid = 1;
}

uint32_t CorvaneLyxLPDPTXPort::setLaneCount(uint32_t count) {
    // Bit 26 is raised while lane power changes and lowered afterwards only if some lane remains
    // in use; a count of zero leaves it set.
    bit(0x4000, 26, true);
    // Lanes numbered below the count are powered: a count of 2 clears the bit for lanes 0 and 1
    // and sets it for 2 and 3.
    for (uint32_t l = 0; l < kLanes; ++l) bit(lane(l), kLanePoweredDown, count <= l);
    if (count) bit(0x4000, 26, false);
    _activeLaneCount = count;
    return 0;
}

uint32_t CorvaneLyxLPDPTXPort::getLinkRate(uint32_t* code) {
    *code = _linkRateCode;
    return 0;
}

uint32_t CorvaneLyxLPDPTXPort::setLinkRate(uint32_t code) {
    // Asking for the current rate must not interrupt a running link, including one whose rate
    // activate adopted. Past this point the clock and PLL are stopped.
    if (code == _linkRateCode) return 0;
    disableLinkClock();
    pllPowerDown();
    // Code 0 means no rate: the clock and PLL stay off and zero is recorded.
    if (code) {
        bool high = false;
        pllConfigureFrequency(uint64_t(code) * kRateUnit, &high, true);
        // Bits 5 and 6 select the low or high rate range, and exactly one of them is set. They are
        // written while the clock is still off.
        bit(0x4004, 5, !high);
        bit(0x4004, 6, high);
        pllPowerUp();
        enableLinkClock();
    }
    _linkRateCode = uint8_t(code);
    return 0;
}

// Levels beyond the 4 × 4 table are clamped to its last row and column.
uint32_t CorvaneLyxLPDPTXPort::setDriveSettings(const LyxDPDriveSetting* levels, uint32_t lanes) {
    QumbWorkloop* loop = getWorkloop();
    // Captures the arguments by reference, so it must finish before this method returns. It runs
    // under the workloop when there is one and directly on the caller's thread otherwise.
    auto body = [&]() -> uint32_t {
        uint32_t n = lanes < kLanes ? lanes : kLanes;
        // Saved before the table check, so getDriveSettings reports the requested levels even on a
        // board without a usable drive table.
        if (n) memcpy(_laneDriveLevels, levels, n * sizeof *levels);
        if (!_driveTableValid) return 0;
        for (uint32_t l = 0; l < n; ++l) {
            uint32_t swing = uint32_t(levels[l].voltageSwing), pre = uint32_t(levels[l].preEmphasis);
            // A swing of 5 with pre-emphasis 1 uses entry [3][1]. The saved copy keeps the
            // unclamped 5.
            DriveEntry e = _driveTable[swing > 3 ? 3 : swing][pre > 3 ? 3 : pre];
            field(lane(l) + 0x014, 0, 0xF, e.margin & 0xF);
            bit(lane(l) + 0x034, 31, true);
            // The mask covers bits 24:7, which is 18 bits and matches the 0x3FFFF limit on the
            // value.
            field(lane(l) + 0x034, 7, 0x1FFFF80, e.deEmphasis & 0x3FFFF);
            bit(lane(l) + 0x034, 6, true);
        }
        return 0;
    };
    return loop ? loop->runAction(body) : body();
}

// Answers from the saved copy without reading the hardware. At most four entries are filled, and
// any the caller asked for beyond that are left untouched.
uint32_t CorvaneLyxLPDPTXPort::getDriveSettings(LyxDPDriveSetting* levels, uint32_t lanes) {
    uint32_t n = lanes < kLanes ? lanes : kLanes;
    if (n) memcpy(levels, _laneDriveLevels, n * sizeof *levels);
    return 0;
}
