// The IMX590's global registers behind their cache (the transmit block,
// the dithering table and word, the single registers), the VBD monitor's
// timing, and the module NVM image's identification and calibration.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "framework/log/logger.h"

namespace {

using S = CImageSensorIMX590;

constexpr uint16_t kTransmitBlock = 0x012F, kDitherCount = 0x017B, kDitherEntries = 0x017C, kDitherWord = 0x0064,
                   kVbdTime1 = 0x011C, kVbdTime2 = 0x0038, kVbdTime3 = 0x0030, kVbdRecharge = 0x4408,
                   kTbcCount = 0x01D1, kSyncSelect = 0x01E0;
// Offsets into the 153-byte block layout that the caller's config and gGlobal share: the transmit
// table fills 0x00-0x40, the dithering table 0x41-0x81, and the dithering word the last two bytes,
// 0x97-0x98.
constexpr uint32_t kGlobalBytes = 153, kTransmitAt = 0x00, kDitherAt = 0x41, kDitherWordAt = 0x97;
// A table is one count byte plus room for 16 four-byte entries, 1 + 16 * 4 = 65. The count byte
// holds the number of entries minus one, so 15 is the largest accepted value.
constexpr uint32_t kTableBytes = 65, kMaxEntries = 16;
// The single registers by cache byte, in the order the cache is read.
struct sSingle {
    uint16_t reg;
    // at is the register's byte in the block and bit its position in TofGlobalConfigSet's mask.
    // Registers may share a bit, as 0x0068-0x006D do with bit 14.
    uint8_t at, bit;
};
// The rows for 0x01F5, 0x0064 and 0x0065 serve GlobalCacheRead; TofGlobalConfigSet passes over
// them, since 0x01F5 is handled with 0x01F4 and the other two travel as the dithering word.
constexpr sSingle kSingles[] = {
    {0x01F6, 0x86, 4},  {0x01F4, 0x84, 3},  {0x01F5, 0x85, 3},  {0x0177, 0x87, 7},  {0x0176, 0x88, 8},
    {0x01E0, 0x89, 9},  {0x0079, 0x8A, 10}, {0x0078, 0x8B, 11}, {0x01F1, 0x8C, 12}, {0x007F, 0x8D, 13},
    {0x0068, 0x8E, 14}, {0x0069, 0x8F, 14}, {0x006A, 0x90, 14}, {0x006B, 0x91, 14}, {0x006C, 0x92, 14},
    {0x006D, 0x93, 14}, {0x485F, 0x94, 14}, {0x0128, 0x95, 14}, {0x0129, 0x96, 14}, {0x0064, 0x97, 6},
    {0x0065, 0x98, 6},
};
// A single instance, as the bank caches: one IMX590 in the system.
uint8_t gGlobal[kGlobalBytes];
// Zero in this or in gVbdPri means not known yet; TofVbdMonitorParamsSet programs nothing until
// both are set.
uint32_t gVbdPeriod = 0;
uint8_t gVbdPri = 0;

float floatAt(const uint8_t* image, uint32_t at) {
    // The image's floats are packed at odd offsets such as 0x149, so the bytes are copied out;
    // reading through a float pointer could be misaligned.
    float v;
    memcpy(&v, image + at, sizeof v);
    return v;
}

}  // namespace

// Power-on: every cached byte differs from what it held, the VBD timing is
// unknown.
void Imx590GlobalCacheInvalidate() {
    // Inverting guarantees a mismatch with the old contents: a cached 0x05 becomes 0xFA, so
    // setting 0x05 again reaches the bus. A fixed fill could equal the byte that was held.
    for (uint8_t& b : gGlobal) b = static_cast<uint8_t>(~b);
    gVbdPeriod = 0;
    gVbdPri = 0;
}

uint8_t Imx590GlobalByte(uint32_t at) { return at < kGlobalBytes ? gGlobal[at] : 0; }

void CImageSensorIMX590::GlobalCacheRead() {
    // The transmit and dithering tables are not read back and stay 0xFF. No accepted table has
    // 0xFF as its count byte, so the next one set is seen as changed and sent.
    memset(gGlobal, 0xFF, sizeof gGlobal);
    for (const sSingle& s : kSingles) ReadBytes(s.reg, &gGlobal[s.at], 1);
}

// All 65 bytes of table must be readable even if few entries are used, because the whole table is
// compared and cached. written may be null; it is raised here but not cleared, so a change already
// noted by TofGlobalConfigSet survives the call.
uint32_t CImageSensorIMX590::TofDitheringSet(const uint8_t* table, uint16_t word, bool* written) {
    if (table[0] >= kMaxEntries) {
        CLogger::Print("IMX590: dithering table of %u entries refused\n", table[0] + 1u);
        return 1;
    }
    if (memcmp(table, gGlobal + kDitherAt, kTableBytes) != 0) {
        memcpy(gGlobal + kDitherAt, table, kTableBytes);
        WriteByte(kDitherCount, table[0]);
        // The bound is inclusive because the count is stored minus one: a count of 2 sends three
        // entries, to 0x017C, 0x0180 and 0x0184.
        for (uint32_t k = 0; k <= table[0]; ++k) {
            const uint16_t reg = static_cast<uint16_t>(kDitherEntries + 4 * k);
            const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
            if (mBus) mBus->Write(mAddress, sub, 2, table + 1 + 4 * k, 4, kSMBDefaultTimeout);
        }
        if (written) *written = true;
    }
    // The word is cached and sent low byte first: 0x1234 is kept as 0x34 at 0x97 and 0x12 at 0x98.
    const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    if (memcmp(bytes, gGlobal + kDitherWordAt, 2) != 0) {
        memcpy(gGlobal + kDitherWordAt, bytes, 2);
        const uint8_t sub[2] = {kDitherWord >> 8, kDitherWord & 0xFF};
        if (mBus) mBus->Write(mAddress, sub, 2, bytes, 2, kSMBDefaultTimeout);
        if (written) *written = true;
    }
    return 0;
}

// Counts past the tables' room are refused before anything is sent.
uint32_t CImageSensorIMX590::TofGlobalConfigSet(const void* config, bool* written, uint32_t mask) {
    if (written) *written = false;
    if (!config) return 1;
    uint8_t g[kGlobalBytes];
    // config must hold 153 bytes whatever the mask selects, as the whole block is copied.
    memcpy(g, config, sizeof g);
    if (((mask >> 5) & 1) && g[kTransmitAt] >= kMaxEntries) {
        CLogger::Print("IMX590: transmit block of %u entries refused\n", g[kTransmitAt] + 1u);
        return 1;
    }
    // TofDitheringSet makes the same test, but by then the transmit block could already have been
    // sent.
    if (((mask >> 6) & 1) && g[kDitherAt] >= kMaxEntries) {
        CLogger::Print("IMX590: dithering table of %u entries refused\n", g[kDitherAt] + 1u);
        return 1;
    }
    if (((mask >> 5) & 1) && memcmp(g + kTransmitAt, gGlobal + kTransmitAt, kTableBytes) != 0) {
        memcpy(gGlobal + kTransmitAt, g + kTransmitAt, kTableBytes);
        const uint8_t sub[2] = {kTransmitBlock >> 8, kTransmitBlock & 0xFF};
        // The length is the count byte plus the entries in use, 1 + 4 * (count + 1): a count of 2
        // sends 13 bytes, and the maximum of 15 sends the full 65.
        if (mBus) mBus->Write(mAddress, sub, 2, g + kTransmitAt, 5 + 4u * g[kTransmitAt], kSMBDefaultTimeout);
        if (written) *written = true;
    }
    if ((mask >> 6) & 1) {
        uint16_t word;
        memcpy(&word, g + kDitherWordAt, sizeof word);
        // The result can be dropped: the call fails only on the entry count, which was tested
        // above.
        TofDitheringSet(g + kDitherAt, word, written);
    }
    for (const sSingle& s : kSingles) {
        if (!((mask >> s.bit) & 1) || s.bit == 6 || s.reg == 0x01F5) continue;
        if (s.reg == 0x01F4) {  // a 16-bit number, most significant byte first, compared as stored
            // Both bytes are compared and cached together, so a change in either one resends the
            // whole number.
            if (memcmp(g + 0x84, gGlobal + 0x84, 2) == 0) continue;
            memcpy(gGlobal + 0x84, g + 0x84, 2);
            uint16_t number;
            memcpy(&number, g + 0x84, sizeof number);
            if (uint32_t err = mBus ? mBus->Write(mAddress, s.reg, number, kSMBDefaultTimeout) : 1) return err;
        } else {
            if (g[s.at] == gGlobal[s.at]) continue;
            gGlobal[s.at] = g[s.at];
            if (uint32_t err = mBus ? mBus->Write(mAddress, s.reg, g[s.at], kSMBDefaultTimeout) : 1) return err;
        }
        if (written) *written = true;
    }
    return 0;
}

// Either input may be left out, as period 0 or a null modulation; the value from an earlier call
// then stands in. The registers are written once both are known and at least one has changed.
uint32_t CImageSensorIMX590::TofVbdMonitorParamsSet(uint32_t period, const void* modulation) {
    if (period == 0 && !modulation) return 1;
    bool changed = false;
    if (modulation) {
        const auto* m = static_cast<const uint8_t*>(modulation);
        if (m[0] >= kMaxEntries) {
            CLogger::Print("IMX590: modulation of %u entries refused\n", m[0] + 1u);
            return 1;
        }
        uint8_t least = m[2];
        // Finds the smallest second byte among the four-byte entries that follow the count. m[2]
        // belongs to entry 0, so the loop starts at 1; a count of 2 also looks at m[6] and m[10].
        for (uint32_t k = 1; k <= m[0]; ++k) least = m[2 + 4 * k] < least ? m[2 + 4 * k] : least;
        if (least != gVbdPri) gVbdPri = least, changed = true;
    }
    if (period && period != gVbdPeriod) gVbdPeriod = period, changed = true;
    // This also keeps the divisions below from meeting a zero gVbdPri.
    if (!gVbdPeriod || !gVbdPri || !changed) return 0;
    // With gVbdPri 96 and a period of 100000, q is 2, lead 14500, tail 1500 and the gap 83999. t3
    // is then 99999, one less than the period.
    const float q = static_cast<float>(gVbdPri) / 48.0f;
    const double lead = ceil(29000.0f / q), tail = ceil(3000.0f / q);
    // A period too short for the monitor's lead and tail leaves no gap: 0.
    const double gap = static_cast<double>(gVbdPeriod) - lead - tail - 1.0;
    const uint32_t t1 = static_cast<uint32_t>(lead), t2 = gap > 0.0 ? static_cast<uint32_t>(gap) : 0u;
    const uint32_t t3 = static_cast<uint32_t>(tail) + t2 + t1;
    if (!mBus) return 1;
    if (uint32_t err = mBus->Write(mAddress, kVbdTime1, t1, kSMBDefaultTimeout)) return err;
    if (uint32_t err = mBus->Write(mAddress, kVbdTime2, t2, kSMBDefaultTimeout)) return err;
    if (uint32_t err = mBus->Write(mAddress, kVbdTime3, t3, kSMBDefaultTimeout)) return err;
    if (mRevision != 1 && mRevision != 2) return 0;  // ES2 and ES2.1 only
    const double m = gVbdPri, limit = 1200000.0;
    // Continuing with t2 83999 and m 96, late is 68999 * 96 * 8 / 9.6 = 5519920, above the limit,
    // so recharge is 15000. If even all is below the limit, the message is logged and 0 is still
    // written.
    const double late = (static_cast<double>(t2) - 15000.0) * m * 8.0 / 9.6,
                 all = static_cast<double>(t2) * m * 8.0 / 9.6;
    uint32_t recharge = 0;
    if (late >= limit) {
        recharge = 15000;
    } else if (all >= limit) {
        recharge = static_cast<uint32_t>(lround((all - limit) / m * 8.0 / 9.6));
    } else {
        CLogger::Print("Out of bounds while calculating VBDRCHG_PRI: %f < %f\n", all, limit);
    }
    return mBus->Write(mAddress, kVbdRecharge, recharge, kSMBDefaultTimeout);
}

uint32_t CImageSensorIMX590::shouldReconfigureFSyncTimer() const {
    const uint32_t n = const_cast<CImageSensorIMX590*>(this)->TofReadTbcCnt();
    // The sync value comes from the cache byte of register 0x01E0, not from the sensor; only the
    // count is fetched. Counts other than 0 and 1 give 0.
    const uint8_t sync = gGlobal[0x89];
    return (n == 1 && sync != 0) || (n == 0 && sync == 0) ? 1 : 0;
}

// ---- the module NVM image

// The image is the capture's copy of the module memory, at least
// kExternalNvmBytes long (its last field read is the newer layout's spot
// bytes at 0x3BEC-0x3BEF).
uint32_t CImageSensorIMX590::TofSetExternalNVM(uint64_t address) {
    // Only the pointer is kept, so the image must stay mapped and unchanged for later
    // TofCalDataGet calls. Address 0 drops the earlier image and returns 1.
    mExternalNvm = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
    const uint8_t* e = mExternalNvm;
    if (!e) return 1;
    // The calibration bytes named in the line: the coefficient block's
    // first bytes of the image's layout.
    const bool newer = e[4] >= 0x90;
    const uint8_t* cal = e + (newer ? 0xA7E : 0x149);
    if (newer)
        CLogger::Print(
            "IMX590 C%02X%02X EEPROM=%02X Proj=%02X,%02X,%02X Ven=%02X,%02X,%02X,%02X,%02X,%02X "
            "CAL=%02X,%02X,%02X,%02X,%02X,%02X\n",
            e[4], e[5], e[0], e[1], e[2], e[3], e[8], e[9], e[7], e[11], e[12], e[13], cal[0], cal[1], cal[2], cal[3],
            cal[4], cal[5]);
    else
        CLogger::Print(
            "IMX590 C%02X%02X EEPROM=%02X Proj=%02X,%02X,%02X Ven=%02X,%02X,%02X,%02X,%02X,%02X "
            "CAL=%02X,%02X,%02X,%02X,%02X\n",
            e[4], e[5], e[0], e[1], e[2], e[3], e[8], e[9], e[7], e[11], e[12], e[13], cal[0], cal[1], cal[2], cal[3],
            cal[4]);
    return 0;
}

// Without an image the record keeps its defaults (scale 1.0, the chip's
// revision) and the answer is 1.
uint32_t CImageSensorIMX590::TofCalDataGet(void* record) {
    if (!record) return 1;
    // Zeroed first, so fields that a layout does not supply, such as lp in the newer one, reach
    // the caller as 0.
    sTofCalData c{};
    c.scale = 1.0f;
    c.revision = mRevision;
    const uint8_t* e = mExternalNvm;
    if (!e) {
        memcpy(record, &c, sizeof c);
        return 1;
    }
    c.version = e[4];
    c.nibble = e[0] & 0xF;
    if (c.version < 0x90) {
        CLogger::Print("VBD L-H coefficient version: %d\n", c.version);
        c.lp[0] = floatAt(e, 0x149);
        c.lp[1] = floatAt(e, 0x14D);
        c.lp[2] = floatAt(e, 0x151);
        // A single byte sits between the two float triples, which is why hp starts at 0x156 and
        // not at 0x155.
        c.lowTrans = e[0x155];
        c.hp[0] = floatAt(e, 0x156);
        c.hp[1] = floatAt(e, 0x15A);
        c.hp[2] = floatAt(e, 0x15E);
    } else {
        CLogger::Print("VBD coefficient version: %d\n", c.version);
        c.hp[0] = floatAt(e, 0xA7E);
        c.hp[1] = floatAt(e, 0xA82);
        c.hp[2] = floatAt(e, 0xA86);
        c.lowTrans = 0xFF;
        if (e[0xA8A] < 0x15) {
            CLogger::Print("Bad VBD coefficient version! Applying 0.6v offset...\n");
            // The offset goes in before the range check below: a stored 22.7 becomes 23.3, which,
            // if checked, is out of range and replaced by 19.0.
            c.hp[0] += 0.6f;
        }
        if (e[8] == 0x34) c.scale = 1.25f;
    }
    // Older images are checked whatever their nibble. Newer ones are checked from nibble 8 up:
    // e[0] of 0x18 is checked, while 0x17 passes its coefficients on as read.
    if (c.nibble > 7 || c.version < 0x90) {
        CLogger::Print("VBD L coefficient values from NVM: low-trans=%hhu, lp0=%f, lp1=%f, lp2=%f\n", c.lowTrans,
                       static_cast<double>(c.lp[0]), static_cast<double>(c.lp[1]), static_cast<double>(c.lp[2]));
        CLogger::Print("VBD H coefficient values from NVM: hp0=%f, hp1=%f, hp2=%f\n", static_cast<double>(c.hp[0]),
                       static_cast<double>(c.hp[1]), static_cast<double>(c.hp[2]));
        // NaN fails both comparisons: it takes the default too.
        if (!(c.hp[0] >= 17.0f && c.hp[0] <= 23.0f)) {
            c.hp[0] = 19.0f;
            CLogger::Print("vbd_coeff_p0: NVM not programmed, using default: %f\n", static_cast<double>(c.hp[0]));
        }
        if (!(c.hp[1] >= 0.005f && c.hp[1] <= 0.1f)) {
            c.hp[1] = 0.025f;
            CLogger::Print("vbd_coeff_p1: NVM not programmed, using default: %f\n", static_cast<double>(c.hp[1]));
        }
    }
    memcpy(record, &c, sizeof c);
    return 0;
}
