// The lens block's stabiliser (OIS), position-system (APS), calibration
// and statistics rows, each one command of the lens controller (or a
// capture property). A row marked for the stabiliser or the position
// system answers -1 and calls nothing on a channel without it: the
// channel record's presence words, read from the devices the lens
// controller drives for the channel. Records the lens controller only
// fills in its control work answer what its two answer words carry, the
// rest 0.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

// What a row needs on its channel, decided in LensPresent: nothing, the stabiliser, either kind of
// position system, or the first kind only.
enum ePresence : uint8_t { kAny, kOis, kAps, kAps1 };

// Lens-controller opcodes of these rows.
enum eOp : uint32_t {
    // These numbers are handed to the lens controller unchanged, so they have to agree with its
    // own and cannot be renumbered here alone. Setters and record reads go through Command, the
    // short getters through Query.
    kOisModeSet = 10,
    kOisModeGet = 11,
    kOisPosSet = 12,
    kOisPosGet = 13,
    kOisActSet = 14,
    kOisActGet = 15,
    kOisBoostGet = 17,
    kOisAfe = 18,
    kOisTemp = 19,
    kOisEndstop = 20,
    kOisPreview = 21,
    kApsModeInUse = 25,
    kApsActSet = 28,
    kApsActGet = 29,
    kPwm = 30,
    kApsAfe = 31,
    kApsDistSet = 32,
    kApsDistGet = 33,
    kApsEfl = 34,
    kApsOffsetOverwrite = 35,
    kApsRawOffset = 37,
    kSearchLimits = 38,
    kClampSet = 41,
    kClampGet = 42,
    kStartupCal = 45,
    kApeTesting = 49,
    kApeTraining = 50,
    kSessionStats = 51,
    kVskIdent = 54,
    kVskIdentSet = 55,
    kAfIdent = 56,
    kAfIdentSet = 57,
    kVskIntr = 58,
    kVskIntrSet = 59,
    kEndStop = 60,
    kEndStopSet = 61,
    kPflDacFit = 73,
    kRingingSet = 74,
    kRingingGet = 75,
};

CLensController* lensOf(CDSControllerBase& s) { return R::Lens(s); }

// Turns a fixed-point value with 8 fraction bits into a float: 384 gives 1.5 and -128 gives -0.5.
// It serves the log lines only; the lens controller gets the raw integer.
float q8(int32_t v) { return static_cast<float>(v) / 256.0f; }

// The common path of the setters. Callers cast signed values to an unsigned type of the same width
// first, so the upper bits of the 64-bit argument stay 0 and are not filled with the sign.
int send(CDSControllerBase& s, sDSCChannelInfo& r, uint32_t op, uint64_t a = 0, uint64_t b = 0) {
    CLensController* lc = lensOf(s);
    return lc ? lc->Command(op, r.channel, a, b) : -1;
}

// The two answer words of a getter as `bytes` (at most 16) from `at`, the
// rest of the reply up to `end` cleared.
int answer(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t op, uint32_t at, uint32_t bytes,
           uint32_t end) {
    // Zeroed so that without a lens controller the reply carries zeros beside the -1.
    uint64_t w[2] = {};
    CLensController* lc = lensOf(s);
    const int res = lc ? lc->Query(op, r.channel, &w[0], &w[1]) : -1;
    // Clears the request's bytes before the answer is written; the other way round the answer
    // would be wiped. For startupCal, with 2 bytes at 12 and an end of 72, bytes 14-71 stay 0.
    for (uint32_t i = 12; i < end; ++i) c.Put<uint8_t>(i, 0);
    // Copies from the start of the two words, so a length of 12 takes all of the first and four
    // bytes of the second. The cap keeps a larger length from reading past the array.
    c.PutBytes(at, w, bytes < sizeof w ? bytes : sizeof w);
    return res;
}

uint64_t word0(CDSControllerBase& s, sDSCChannelInfo& r, uint32_t op, int* res) {
    // For getters that need one word and check or narrow it themselves. The value is 0 when there
    // is no lens controller, so callers can write it to the reply without looking at the result
    // first.
    uint64_t a = 0;
    CLensController* lc = lensOf(s);
    *res = lc ? lc->Query(op, r.channel, &a) : -1;
    return a;
}

// ---- stabiliser

int oisPositionSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int32_t x = c.Get<int32_t>(12), y = c.Get<int32_t>(16);
    // The cast through 32 bits keeps the sign out of the upper half: -256 travels as 0xFFFFFF00,
    // while the log shows it as -1.0.
    const int res = send(s, r, kOisPosSet, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    s.Print("[%s] CH = 0x%x   OIS POS SET [%f, %f] %s\n", s.Name(), c.Word(), q8(x), q8(y), R::Failed(res));
    return res;
}

// The position's first eight bytes, then its two 16-bit words.
int oisPositionGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint64_t w[2] = {};
    CLensController* lc = lensOf(s);
    const int res = lc ? lc->Query(kOisPosGet, r.channel, &w[0], &w[1]) : -1;
    c.PutBytes(12, &w[0], 8);
    // The second word holds two values: 0x00020001 puts 1 at byte 20 and 2 at byte 22.
    c.Put<uint16_t>(20, static_cast<uint16_t>(w[1]));
    c.Put<uint16_t>(22, static_cast<uint16_t>(w[1] >> 16));
    return res;
}

int oisModeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t mode = c.U32(12);
    // Modes 0-9 pass. A larger one is logged and refused before any command goes out, so the
    // running mode is left alone.
    if (mode > 9) {
        CLogger::Print("Invalid OIS mode  0x%08x\n", mode);
        return -1;
    }
    const int res = send(s, r, kOisModeSet, mode);
    s.Print("[%s] CH = 0x%x  Set OIS run mode [%u] %s\n", s.Name(), c.Word(), mode, R::Failed(res));
    return res;
}

int oisModeGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    int res = 0;
    const uint64_t mode = word0(s, r, kOisModeGet, &res);
    // Values outside 1-9 are answered as mode 0. The range is tested on all 64 bits before
    // narrowing, so a word such as 0x100000001 is not taken for mode 1.
    c.Put<uint32_t>(12, mode >= 1 && mode <= 9 ? static_cast<uint32_t>(mode) : 0);
    return res;
}

int oisTemperatureGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    int res = 0;
    const uint64_t t = word0(s, r, kOisTemp, &res);
    // Only the low 16 bits fit the 14-byte row.
    c.Put<uint16_t>(12, static_cast<uint16_t>(t));
    return res;
}

int oisStatusGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    alignas(8) uint8_t status[16] = {};
    // The test for the facade comes first, so a channel without one makes no call, and the zeroed
    // buffer gives a status of 0 beside the -1.
    const int res = r.hIC && r.hIC->OisStatusGet(r.channel, reinterpret_cast<sCICOisStatus*>(status)) == 0 ? 0 : -1;
    uint32_t s0 = 0;
    // Only the first four bytes of the status record go to the host; memcpy reads them without
    // treating the byte buffer as another type.
    memcpy(&s0, status, sizeof s0);
    c.Put<uint32_t>(12, s0);
    return res;
}

// The six balance words are capture properties 0x510-0x515.
int abwcSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    int res = 0;
    // Word 0 goes from byte 12 to property 0x510 and word 5 from byte 32 to 0x515, ending at 36,
    // the row's length. A failed write does not stop the loop, so -1 means at least one of the six
    // was refused and the others may have been taken.
    for (uint32_t i = 0; i < 6; ++i) res |= r.hIC->PropertyWrite(r.channel, 0x510 + i, c.U32(12 + 4 * i)) ? -1 : 0;
    return res;
}

int abwcGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.hIC) return -1;
    int res = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        // Set anew for each property, so a failed read does not repeat the value of the one before
        // it.
        uint32_t v = 0;
        res |= r.hIC->PropertyRead(r.channel, 0x510 + i, &v) ? -1 : 0;
        c.Put<uint32_t>(12 + 4 * i, v);
    }
    return res;
}

int oisActuatorSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return send(s, r, kOisActSet, c.U16(12), c.U16(14));
}

int oisBoostSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t mode = c.U32(12);
    // The boost is either off or on: 0 and 1 pass, anything else is logged and refused before the
    // lens controller is called.
    if (mode > 1) {
        CLogger::Print("Invalid OIS boost mode  0x%08x\n", mode);
        return -1;
    }
    CLensController* lc = lensOf(s);
    const int res = lc ? lc->OisBoostModeSet(r.channel, mode) : -1;
    s.Print("[%s] CH = 0x%x  Set OIS boost mode [%u] %s\n", s.Name(), c.Word(), mode, R::Failed(res));
    return res;
}

int oisBoostGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    int res = 0;
    const uint64_t mode = word0(s, r, kOisBoostGet, &res);
    // Anything but exactly 1 is answered as 0, so the host sees only the two modes oisBoostSet
    // accepts.
    c.Put<uint32_t>(12, mode == 1 ? 1 : 0);
    return res;
}

int oisEndstopGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    // Both answer words go out whole: 16 bytes from 12 end at 28, which leaves nothing of the
    // cleared area.
    return answer(s, r, c, kOisEndstop, 12, 16, 28);
}

int oisPreviewLimit(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return send(s, r, kOisPreview, c.U32(12)); }

int oisActuatorGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return answer(s, r, c, kOisActGet, 12, 4, 16);
}

int oisContactStop(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CLensController* lc = lensOf(s);
    // Written through the lens controller's own property call, not the capture facade, and its
    // result is returned as it is, without folding to 0 or -1.
    return lc ? lc->PropertyWrite(r.channel, 0x524, c.U32(12)) : -1;
}

int oisAfe(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t on = c.U8(12);
    // Any nonzero byte counts as on, so the lens controller sees only 0 or 1.
    const int res = send(s, r, kOisAfe, on != 0);
    s.Print("[%s] CH = 0x%x   Set OIS AFE mode  [%s] %s\n", s.Name(), c.Word(), on ? "ON" : "OFF", R::Failed(res));
    return res;
}

// ---- position system

int apsPositionSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int32_t p = c.Get<int32_t>(12);
    CLensController* lc = lensOf(s);
    const int res = lc ? lc->ApsPositionSet(r.channel, p) : -1;
    s.Print("[%s] CH = 0x%x   APS POS SET [%f] %s\n", s.Name(), c.Word(), q8(p), R::Failed(res));
    return res;
}

// The lens controller's position record as it stands, from byte 12 on.
int apsPositionGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CLensController* lc = lensOf(s);
    // Zeroed so that without a lens controller the whole record is answered as zeros.
    CLensCtrlDrv::sApsPositionRecord p{};
    const int res = lc ? lc->ApsPositionGet(r.channel, &p) : -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
    // The record is copied byte by byte at its full size. The row is 64 bytes long, so the record
    // has room for 52 bytes from 12; if it grows past that, the row's length in the table must
    // grow too.
    for (uint32_t i = 0; i < sizeof p; ++i) c.Put<uint8_t>(12 + i, bytes[i]);
    return res;
}

int apsDistanceSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int32_t d = c.Get<int32_t>(12);
    const int res = send(s, r, kApsDistSet, static_cast<uint32_t>(d));
    s.Print("[%s] CH = 0x%x   APS DIS SET [%f] %s\n", s.Name(), c.Word(), q8(d), R::Failed(res));
    return res;
}

int apsDistanceGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return answer(s, r, c, kApsDistGet, 12, 8, 20);
}

// The first kind runs modes 0-9; the second only 0, 3, 6 and 8.
int apsModeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t mode = c.U32(12);
    CLensController* lc = lensOf(s);
    // Without a lens controller the row answers 0 and does nothing, before the presence words are
    // looked at.
    if (!lc) return 0;
    // The table marks this row kAny, so the presence test is made here, on the words LensPresent
    // stores in the channel record. The mode check below needs to know which kind it has.
    if (!r.apsPresent[0] && !r.apsPresent[1]) return -1;
    // When both kinds are present the first decides: mode 5 is valid on a channel with the first
    // kind and refused on one with only the second.
    const bool valid = r.apsPresent[0] ? mode <= 9 : (mode == 0 || mode == 3 || mode == 6 || mode == 8);
    int res = -1;
    if (!valid) CLogger::Print("Invalid APS mode  0x%08x\n", mode);
    else res = lc->ApsRunModeSet(r.channel, mode);
    s.Print("[%s] CH = 0x%x  Set APS run mode [%u] %s\n", s.Name(), c.Word(), mode, R::Failed(res));
    return res;
}

int apsOffsetOverwrite(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int32_t offset = c.Get<int32_t>(12);
    const uint8_t flag = c.U8(16);
    // The offset is sent as its raw 32 bits and the flag as 0 or 1 in the second argument; the log
    // shows the flag byte as it was received.
    const int res = send(s, r, kApsOffsetOverwrite, static_cast<uint32_t>(offset), flag != 0);
    s.Print("[%s] CH = 0x%x   Overwrite Focus Offset with [%f] with flag %d %s\n", s.Name(), c.Word(), q8(offset), flag,
            R::Failed(res));
    return res;
}

int apsEfl(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return answer(s, r, c, kApsEfl, 12, 4, 16); }

int apsActuatorSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return send(s, r, kApsActSet, c.U16(12)); }

// Five 16-bit offsets and two 8.8 words: the first four packed in one
// word, the fifth and the two words in the others.
int apsRawOffset(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    int16_t v[5];
    // Fills v from bytes 12-21. Bytes 22 and 23 are not read: the two 32-bit words start at 24.
    for (uint32_t i = 0; i < 5; ++i) v[i] = c.Get<int16_t>(12 + 2 * i);
    const int32_t a = c.Get<int32_t>(24), b = c.Get<int32_t>(28);
    uint64_t packed = 0;
    // Each offset takes its own 16-bit lane, the first one lowest. The cast to unsigned comes
    // before widening, or a negative offset would set the lanes above it: 1 followed by -1 packs
    // as 0xFFFF0001.
    for (uint32_t i = 0; i < 4; ++i) packed |= uint64_t{static_cast<uint16_t>(v[i])} << (16 * i);
    CLensController* lc = lensOf(s);
    // Four arguments are needed here, so this goes through Command4 instead of send, which carries
    // two.
    const int res = lc ? lc->Command4(kApsRawOffset, r.channel, packed, static_cast<uint16_t>(v[4]),
                                      static_cast<uint32_t>(a), static_cast<uint32_t>(b))
                       : -1;
    // The third and fourth offsets and the two 32-bit words are shown divided by 256; the first,
    // second and fifth are printed as plain integers.
    s.Print("[%s] CH = 0x%x   Set APS Raw Offset with [%d %d %f %f %d %f %f] %s\n", s.Name(), c.Word(), v[0], v[1],
            q8(v[2]), q8(v[3]), v[4], q8(a), q8(b), R::Failed(res));
    return res;
}

int pwmMode(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int8_t a = c.Get<int8_t>(12), b = c.Get<int8_t>(13);
    // Cast through eight bits so that -1 travels as 0xFF; the log prints the signed values.
    const int res = send(s, r, kPwm, static_cast<uint8_t>(a), static_cast<uint8_t>(b));
    s.Print("[%s] CH = 0x%x   Set PWM mode [%d %d] %s\n", s.Name(), c.Word(), a, b, R::Failed(res));
    return res;
}

int searchLimits(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t nearLimit = c.U32(12), farLimit = c.U32(16);
    const int res = send(s, r, kSearchLimits, nearLimit, farLimit);
    s.Print("[%s] CH = 0x%x   Set closed loop AF search limit with [ %f %f] %s\n", s.Name(), c.Word(),
            nearLimit / 256.0, farLimit / 256.0, R::Failed(res));
    return res;
}

int clampSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t mode = c.U32(12);
    if (mode > 2) {
        CLogger::Print("Invalid APS clamping mode  0x%08x\n", mode);
        // An invalid mode is not refused here, unlike in oisModeSet: it is logged and mode 0 is
        // sent in its place, so a request for 5 clamps with 0 and answers that command's result.
        mode = 0;
    }
    return send(s, r, kClampSet, mode);
}

int clampGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    int res = 0;
    const uint64_t m = word0(s, r, kClampGet, &res);
    // Only 1 and 2 are passed on; any other value is answered as 0, the mode clampSet falls back
    // to.
    c.Put<uint32_t>(12, m == 2 ? 2 : m == 1 ? 1 : 0);
    return res;
}

int apsAfe(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t on = c.U8(12);
    const int res = send(s, r, kApsAfe, on != 0);
    s.Print("[%s] CH = 0x%x   Set APS AFE mode [%s] %s\n", s.Name(), c.Word(), on ? "ON" : "OFF", R::Failed(res));
    return res;
}

int apsModeInUse(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    int res = 0;
    const uint64_t m = word0(s, r, kApsModeInUse, &res);
    // Mode 8 and values outside 1-9 are answered as 0: 7 gives 7, while 8 and 12 give 0.
    const uint32_t mode = m >= 1 && m <= 9 && m != 8 ? static_cast<uint32_t>(m) : 0;
    CLogger::Print("CISP_CMD_CH_APS_RUN_MODE_INUSE_GET ch %zu modeInUse %d\n", static_cast<size_t>(r.channel),
                   static_cast<int>(mode));
    c.Put<uint32_t>(12, mode);
    return res;
}

int apsActuatorGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return answer(s, r, c, kApsActGet, 12, 2, 14);
}

// Twelve bytes are the whole first answer word and the first half of the second; 12 + 12 is the
// row's 24.
int pflDacFit(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return answer(s, r, c, kPflDacFit, 12, 12, 24); }

// The shared body of offsetCalculation and offsetCorrection, which differ only in the property id.
// The message's single byte is passed on as sent, not reduced to 0 or 1.
int apsProperty(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t property) {
    CLensController* lc = lensOf(s);
    return lc ? lc->PropertyWrite(r.channel, property, c.U8(12)) : -1;
}
int offsetCalculation(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return apsProperty(s, r, c, 0x557); }
int offsetCorrection(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return apsProperty(s, r, c, 0x561); }

int dacClamp(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    // Goes to the capture facade and not the lens controller; a missing facade and a refused write
    // both answer -1.
    return r.hIC && r.hIC->PropertyWrite(r.channel, 0x558, c.U8(12)) == 0 ? 0 : -1;
}
int offsetManual(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    // Takes a full 32-bit word where dacClamp takes one byte, hence its row length of 16 against
    // 13.
    return r.hIC && r.hIC->PropertyWrite(r.channel, 0x559, c.U32(12)) == 0 ? 0 : -1;
}

int startupCal(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return answer(s, r, c, kStartupCal, 12, 2, 72); }

int lensTemperature(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    // A channel without focus is refused with the message untouched. Past this test byte 12 is
    // written even when the read fails, with 0 if there is no lens controller.
    if (!r.hasFocus) return -1;
    CLensController* lc = lensOf(s);
    int32_t t = 0;
    const int res = lc ? lc->LensTemperatureGet(r.channel, &t) : -1;
    c.Put<int32_t>(12, t);
    return res;
}

// ---- calibrations and statistics

// The identification and calibration reads run with the sensor and focus
// rails on, put back in the reverse order.
// `run` with the channel's sensor and focus rails on, each put back as it was.
template <typename Run>
int onRails(const sDSCChannelInfo& r, Run run) {
    // Without a power supply object `run` is still called, with no rail switched before or after
    // it.
    CPowerSupply* ps = CPowerSupply::instance;
    // These hold what each rail was before the switch and are handed back to the restore calls;
    // swapping them would leave the rails in each other's earlier state.
    bool sensorWas = false, focusWas = false;
    if (ps) {
        ps->TurnOnRailTemporarily(&sensorWas, r.channel, ePowerRailSensor);
        ps->TurnOnRailTemporarily(&focusWas, r.channel, ePowerRailFocus);
    }
    // The result is kept, not returned at once, so that the rails are restored after a failed run
    // as well.
    const int res = run();
    if (ps) {
        ps->RestoreTemporaryRailState(focusWas, r.channel, ePowerRailFocus);
        ps->RestoreTemporaryRailState(sensorWas, r.channel, ePowerRailSensor);
    }
    return res;
}
// A calibration that fills its whole record in the caller's area.
template <typename Record>
int wholeRecord(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t op) {
    return onRails(r, [&] {
        Record record = {};
        // The lens controller gets the record's address as a plain 64-bit argument and fills the
        // record in place. The record lives only in this lambda, so it has to be complete when
        // send returns and the address must not be kept.
        const int res = send(s, r, op, reinterpret_cast<uintptr_t>(&record));
        // Copied out whatever the result; the record starts zeroed, so without a lens controller
        // the reply holds zeros. The record's size plus the 12 bytes before it has to fit the
        // row's length.
        c.PutBytes(12, &record, sizeof record);
        return res;
    });
}
int vskIdent(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return wholeRecord<sLCVskIdentCalibration>(s, r, c, kVskIdent);
}
int afIdent(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return wholeRecord<sLCAfIdentCalibration>(s, r, c, kAfIdent);
}
int vskIntr(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return wholeRecord<sLCApsVskIntrCalibration>(s, r, c, kVskIntr);
}
int endStop(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return wholeRecord<sLCVskEndStopCalibration>(s, r, c, kEndStop);
}

// A calibration record the host sends lies whole in the message (the
// row's length); the controller reads it while the row waits.
int recordSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t op, uint32_t bytes) {
    // Passes a pointer into the message itself, with the size as second argument; nothing is
    // copied, so the message must stay in place until the command returns. Unlike the reads, the
    // sets do not go through onRails.
    return send(s, r, op, reinterpret_cast<uintptr_t>(c.m + 12), bytes);
}
// The size in each of these four is the row's length less the 12 bytes before the payload: 80 - 12
// = 68 here, then 64, 84 and 60. Change a size and its table row together.
int vskIdentSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return recordSet(s, r, c, kVskIdentSet, 68); }
int afIdentSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return recordSet(s, r, c, kAfIdentSet, 64); }
int vskIntrSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return recordSet(s, r, c, kVskIntrSet, 84); }
int endStopSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return recordSet(s, r, c, kEndStopSet, 60); }

// The AF assist's statistics: the testing record's 38 bytes (its tail is
// padding the row has no room for), the training record's 60.
template <typename Record>
int statsRecord(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t op, uint32_t bytes) {
    Record record = {};
    const int res = send(s, r, op, reinterpret_cast<uintptr_t>(&record));
    // Takes `bytes`, not the record's size, so `bytes` must not exceed that size. Both callers
    // fill their rows exactly: 12 + 38 = 50 and 12 + 60 = 72. These reads switch no rails.
    c.PutBytes(12, &record, bytes);
    return res;
}
int apeTesting(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return statsRecord<sLCAPETestingStats>(s, r, c, kApeTesting, 38);
}
int apeTraining(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return statsRecord<sLCAPETrainingStats>(s, r, c, kApeTraining, 60);
}
int sessionStats(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return answer(s, r, c, kSessionStats, 12, 16, 28);
}

int ringingSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return send(s, r, kRingingSet, c.U8(12)); }
int ringingGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return answer(s, r, c, kRingingGet, 12, 1, 13); }

// Pairs the plain row with what it needs on the channel: FindLensRow hands out only the inner row,
// and LensPresent looks up the presence by id.
struct sLensRow {
    R::sRow row;
    ePresence presence;
};

// An id may appear only once: FindLensRow takes the first match and LensPresent the last, so a
// duplicate could run one row under the other's presence rule. The length covers the last byte a
// handler reads or writes, as in 0x78A, whose last word at 28 ends at 32.
constexpr sLensRow kLensBlockRows[] = {
    {{0x702, 20, R::FocusPositionSet}, kAny},
    {{0x703, 16, R::FocusPositionGet}, kAny},
    {{0x70E, 13, ringingSet}, kAny},
    {{0x70F, 13, ringingGet}, kAny},
    {{0x740, 20, oisPositionSet}, kOis},
    {{0x741, 24, oisPositionGet}, kOis},
    {{0x743, 16, oisModeSet}, kOis},
    {{0x744, 14, oisTemperatureGet}, kOis},
    {{0x745, 16, oisStatusGet}, kOis},
    {{0x746, 16, oisModeGet}, kOis},
    {{0x748, 36, abwcSet}, kOis},
    {{0x749, 36, abwcGet}, kOis},
    {{0x74A, 16, oisActuatorSet}, kOis},
    {{0x74B, 16, oisBoostSet}, kOis},
    {{0x74C, 16, oisBoostGet}, kOis},
    {{0x74D, 28, oisEndstopGet}, kOis},
    {{0x74E, 16, oisPreviewLimit}, kOis},
    {{0x74F, 16, oisActuatorGet}, kOis},
    {{0x750, 16, oisContactStop}, kOis},
    {{0x780, 16, apsPositionSet}, kAps},
    {{0x781, 64, apsPositionGet}, kAps},
    {{0x782, 16, apsDistanceSet}, kAps},
    {{0x783, 20, apsDistanceGet}, kAps},
    {{0x784, 16, apsModeSet}, kAny},
    {{0x785, 16, R::ApsRunModeGet}, kAps},
    {{0x787, 17, apsOffsetOverwrite}, kAps},
    {{0x788, 16, apsEfl}, kAps},
    {{0x789, 14, apsActuatorSet}, kAps},
    {{0x78A, 32, apsRawOffset}, kAps1},
    {{0x78B, 14, pwmMode}, kAny},
    {{0x78C, 20, searchLimits}, kAps},
    {{0x791, 16, clampSet}, kAny},
    {{0x792, 16, clampGet}, kAny},
    {{0x793, 13, apsAfe}, kAps1},
    {{0x794, 13, oisAfe}, kOis},
    {{0x795, 80, vskIdent}, kAny},
    {{0x796, 80, vskIdentSet}, kAny},
    {{0x797, 76, afIdent}, kAny},
    {{0x798, 76, afIdentSet}, kAny},
    {{0x799, 96, vskIntr}, kAny},
    {{0x79A, 96, vskIntrSet}, kAny},
    {{0x79B, 72, endStop}, kAny},
    {{0x79C, 72, endStopSet}, kAny},
    {{0x79D, 16, apsModeInUse}, kAps},
    {{0x79E, 24, pflDacFit}, kAny},
    {{0x79F, 13, R::ApsModeSwitchEnableSet}, kAny},
    {{0x7A0, 13, offsetCalculation}, kAny},
    {{0x7A1, 13, offsetCorrection}, kAny},
    {{0x7A2, 13, dacClamp}, kAny},
    {{0x7A3, 16, offsetManual}, kAny},
    {{0x7A4, 56, R::ApsOffsetEstCalGet}, kAny},
    {{0x7A5, 56, R::ApsOffsetEstCalSet}, kAny},
    {{0x7A6, 72, startupCal}, kAny},
    {{0x7A7, 16, R::ApsOffsetSchemeSet}, kAny},
    {{0x7A8, 14, apsActuatorGet}, kAps},
    {{0x7A9, 16, lensTemperature}, kAny},
    {{0x7AA, 50, apeTesting}, kAny},
    {{0x7AB, 72, apeTraining}, kAny},
    {{0x7AC, 28, sessionStats}, kAny},
};

}  // namespace

// The pointer leads into the constant table and stays valid; null means the id belongs to no lens
// row.
const R::sRow* R::FindLensRow(uint16_t id) {
    for (const sLensRow& r : kLensBlockRows)
        if (r.row.id == id) return &r.row;
    return nullptr;
}

// The presence words are the devices the lens controller drives for the
// channel now (they are handed to it when the channel's capture starts).
bool R::LensPresent(CDSControllerBase& s, sDSCChannelInfo& r, uint16_t id) {
    const sLensRow* row = nullptr;
    for (const sLensRow& k : kLensBlockRows)
        if (k.row.id == id) row = &k;
    // An id outside this table has no presence rule here, so it is let through and the channel
    // record is left as it was.
    if (!row) return true;
    // Without a lens controller a default presence record stands in for the answer.
    const CLensController::sPresence p = lensOf(s) ? lensOf(s)->Presence(r.channel) : CLensController::sPresence{};
    // Refreshed before the rule is looked at, so kAny rows update the words too; apsModeSet
    // depends on that, as it reads them itself.
    r.oisPresent = p.ois, r.apsPresent[0] = p.aps, r.apsPresent[1] = p.gcol;
    switch (row->presence) {
        case kOis: return r.oisPresent != 0;
        // Either kind will do here, while kAps1 asks for the first. On a channel with only the
        // second kind, 0x780 is let through and 0x78A is not.
        case kAps: return r.apsPresent[0] || r.apsPresent[1];
        case kAps1: return r.apsPresent[0] != 0;
        default: return true;
    }
}
