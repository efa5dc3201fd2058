// The lens block's focus-actuator rows that reach the capture facade: the
// focus limits, step size, native limits and their calibration shift, the
// DAC limiting and position, the focus enable and the gravity override.
// The focus configuration record answers limits (u16 at 0 and 2), step
// (4), position (6) and DAC position (8).
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

// Folds the facade's status into the two answers a row gives: 0 stays 0 and any other code becomes
// -1, so the particular code does not reach the host.
int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

// Must cover the furthest field read from the record: the DAC position at 8 takes bytes 8 and 9.
constexpr uint32_t kFocusConfigBytes = 16;

// The configuration's u16 at `at` (and the next one); -1 without the
// record.
int focusConfigWord(sDSCChannelInfo& r, uint32_t at, uint16_t* v, uint16_t* next = nullptr) {
    // Zeroed so that a channel without a capture facade yields 0 in `v` beside the -1, and aligned
    // because the facade fills it through a record pointer.
    alignas(8) uint8_t fc[kFocusConfigBytes] = {};
    const int res = r.hIC ? result(r.hIC->FocusConfigGet(r.channel, reinterpret_cast<sCICFocusConfig*>(fc))) : -1;
    memcpy(v, fc + at, sizeof *v);
    // The limits use this second word: with `at` 0 the low limit comes from bytes 0-1 and the high
    // one from bytes 2-3.
    if (next) memcpy(next, fc + at + 2, sizeof *next);
    return res;
}

int limitsSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t lo = c.U16(12), hi = c.U16(14);
    const int res = r.hIC ? result(r.hIC->FocusLimitsSet(r.channel, lo, hi, true)) : -1;
    s.Print("[%s] CH = 0x%x   Focus Limit Set [%u, %u] %s\n", s.Name(), c.Word(), lo, hi, R::Failed(res));
    return res;
}

int limitsGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t lo = 0, hi = 0;
    const int res = focusConfigWord(r, 0, &lo, &hi);
    // Both words are written whatever the result, so the reply does not echo the request's bytes;
    // only the return value tells a failed read from limits of 0.
    c.Put<uint16_t>(12, lo);
    c.Put<uint16_t>(14, hi);
    return res;
}

int stepSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t step = c.U8(12);
    const int res = r.hIC ? result(r.hIC->FocusStepSizeSet(r.channel, step, true)) : -1;
    s.Print("[%s] CH = 0x%x   Focus Step size Set [%u] %s\n", s.Name(), c.Word(), step, R::Failed(res));
    return res;
}

int stepGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t step = 0;
    const int res = focusConfigWord(r, 4, &step);
    // The record keeps the step in 16 bits but the row carries one byte, so only the low byte goes
    // out: 0x0105 is answered as 5, and the log masks it the same way.
    c.Put<uint8_t>(12, static_cast<uint8_t>(step));
    s.Print("[%s] CH = 0x%x   Focus Step size Get [%u] %s\n", s.Name(), c.Word(), step & 0xFF, R::Failed(res));
    return res;
}

// The native limits the host last set or read, each shifted by its own
// amount and kept to 16 bits; a shift of 32 or more has no result in a
// word: refused.
int calibrationShiftSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint8_t kShifts = 32;
    const uint8_t lo = c.U8(12), hi = c.U8(13);
    if (lo >= kShifts || hi >= kShifts) {
        CLogger::Print("[%s] CH = 0x%x   Focus calibration shift [%u, %u] refused\n", s.Name(), c.Word(), lo, hi);
        return -1;
    }
    // Widened to 32 bits before the shift, then cut: 0x1234 shifted by 4 is 0x12340 and goes out
    // as 0x2340. The remembered limits are not changed, so sending the command twice shifts from
    // the same base and does not add up.
    const uint16_t low = static_cast<uint16_t>((uint32_t{r.nativeFocusLimits[0]} << lo) & 0xFFFF);
    const uint16_t high = static_cast<uint16_t>((uint32_t{r.nativeFocusLimits[1]} << hi) & 0xFFFF);
    return r.hIC ? result(r.hIC->NativeFocusLimitsSet(r.channel, low, high, true)) : -1;
}

int dacLimitingEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t on = c.U8(12);
    const int res = r.hIC ? result(r.hIC->FocusDACLimitingEnable(r.channel, on != 0, true)) : -1;
    s.Print("[%s] CH = 0x%x   Focus DAC Limiting Enable [%u] %s\n", s.Name(), c.Word(), on, R::Failed(res));
    return res;
}

int dacPositionGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t dac = 0;
    const int res = focusConfigWord(r, 8, &dac);
    c.Put<uint16_t>(12, dac);
    return res;
}

int enable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t on = c.U16(12), how = c.U16(14);
    // Starts at 0, so without a facade the reply reports nothing unsupported and the -1 alone
    // shows the failure.
    uint32_t unsupported = 0;
    const int res = r.hIC ? result(r.hIC->FocusEnable(r.channel, on != 0, how, &unsupported, true)) : -1;
    // The answer goes behind the two request words at 12 and 14, which stay in the message; that
    // is why the row is 20 bytes long.
    c.Put<uint32_t>(16, unsupported);
    s.Print("[%s] CH = 0x%x   Focus Enable [%u, %u  %u] %s %s\n", s.Name(), c.Word(), on, how, unsupported,
            unsupported ? "Not Supported" : "", R::Failed(res));
    return res;
}

// The capture's actuator and the lens controller both take the override.
int gravityOverride(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t on = c.U8(12);
    const int16_t value = c.Get<int16_t>(14);
    int res = r.hIC ? result(r.hIC->FocusGravityZOverride(r.channel, on != 0, value, true)) : -1;
    // The lens controller is called even when the capture refused. OR-ing keeps a failure of
    // either side, since 0 | -1 is -1; without a lens controller the capture's result stands
    // alone.
    if (CLensController* lens = R::Lens(s)) res |= lens->FocusGravityZOverride(r.channel, on, value);
    s.Print("[%s] CH = 0x%x   Focus Gravity Z Override [%u %d] %s\n", s.Name(), c.Word(), on, value, R::Failed(res));
    return res;
}

int nativeLimitsSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t lo = c.U16(12), hi = c.U16(14);
    const int res = r.hIC ? result(r.hIC->NativeFocusLimitsSet(r.channel, lo, hi, true)) : -1;
    // Remembered only once the facade took them, because calibrationShiftSet shifts these values;
    // a refused set leaves the earlier base in force.
    if (res == 0) r.nativeFocusLimits[0] = lo, r.nativeFocusLimits[1] = hi;
    s.Print("[%s] CH = 0x%x   Native Focus Limit Set [%u, %u] %s\n", s.Name(), c.Word(), lo, hi, R::Failed(res));
    return res;
}

int nativeLimitsGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t lo = 0, hi = 0, bits = 0;
    const int res = r.hIC ? result(r.hIC->NativeFocusLimitsGet(r.channel, &lo, &hi, &bits, true)) : -1;
    // A successful read replaces the base for calibrationShiftSet as a set does, so the host can
    // read the limits and then send only the shifts.
    if (res == 0) r.nativeFocusLimits[0] = lo, r.nativeFocusLimits[1] = hi;
    c.Put<uint16_t>(12, lo);
    c.Put<uint16_t>(14, hi);
    c.Put<uint16_t>(16, bits);
    s.Print("[%s] CH = 0x%x   Native Focus Limit Get [%u, %u  %u bits] %s\n", s.Name(), c.Word(), lo, hi, bits,
            R::Failed(res));
    return res;
}

// Each row is the command id, the message length and the handler. The length counts from the
// message start and must reach the end of the last field the handler touches: 0x706 reads bytes 12
// and 13, hence 14. A handler that gains a field needs a longer row.
constexpr R::sRow kFocusRows[] = {
    {0x700, 16, limitsSet},
    {0x701, 16, limitsGet},
    {0x704, 13, stepSet},
    {0x705, 13, stepGet},
    {0x706, 14, calibrationShiftSet},
    {0x708, 13, dacLimitingEnable},
    {0x709, 14, dacPositionGet},
    {0x70A, 20, enable},
    {0x70B, 16, gravityOverride},
    {0x70C, 16, nativeLimitsSet},
    {0x70D, 18, nativeLimitsGet},
};

}  // namespace

// Answers a pointer into the constant table, which stays valid for the whole run, or null when the
// id is no focus row.
const R::sRow* R::FindFocusRow(uint16_t id) {
    for (const sRow& r : kFocusRows)
        if (r.id == id) return &r;
    return nullptr;
}

CLensController* R::Lens(CDSControllerBase& s) { return s.LensController(); }
