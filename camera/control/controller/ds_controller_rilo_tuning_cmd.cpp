// The Rilo layer's back-end tuning rows (its own over the base's no-ops
// 0xA05, 0xA06 and 0xA0B): the colour lens shading's switch, the
// sharpness, noise and chroma-noise knobs, the lux adaptation
// and its tables, the luma histogram, the local contrast, the tile
// distortion correction, its strength query, the tone map's processing
// mode, the adaptive lens shading's mode, polynomials, test pattern, fast
// mode and flash tables, and the noise filter's gain adaptation, each to the
// algorithm control (or its logical-channel processors); the rows that answer
// 0 drop the control's result.
#include <string.h>

#include "camera/algorithms/af/af_filter.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/stats/lux_controller.h"

namespace {

using Rilo = CDSControllerRilo;
// Exclusive bound on the 16-bit table ids in LuxTableSet and LuxTableGet. Table 3 passes here,
// while the manual switch refuses it through manualTable, so the two checks are not
// interchangeable.
constexpr uint32_t kLuxTables = 5;

// Tables 0, 1, 2 and 4; 3 and the others are refused.
bool manualTable(int32_t i) { return i >= 0 && i <= 4 && i != 3; }

}  // namespace

// The handlers share one signature, so a row in kRows needs just an id, a length and a name.
// Offsets given to the command count from the start of the message, c.m, and the arguments begin
// at byte 12.
struct sDSCRiloTuningRows {
    static int ColorLscSwitch(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kBayerLsc = 5;
        // The command carries no argument: the id itself is the switch, 0xA05 for on and 0xA06 for
        // off. Without the Bayer processor the answer is -1.
        return s.mBayerProc ? s.mBayerProc->ComponentEnable(r.channel, kBayerLsc, c.Id() == 0xA05, true) : -1;
    }
    static int NoiseSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (CAlgoControl* a = s.Algo()) a->NFKnobSet(r.channel, c.U8(12));
        return 0;
    }
    static int ScalerSharpnessSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->ScalerSharpnessKnobSet(r.channel, c.U8(12)) : -1;
    }
    static int ScalerSharpnessGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        uint8_t knob = 0;
        // The reply byte is written even when this is -1, so without an algorithm control the
        // caller gets knob 0 together with the error.
        const int res = a ? a->ScalerSharpnessKnobGet(r.channel, &knob) : -1;
        c.Put<uint8_t>(12, knob);
        return res;
    }
    static int SharpnessSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // The 32-bit selector sits before the value in the message, but the knob call takes the
        // value first. SharpnessGet, LceSet and LceGet use the same layout.
        if (CAlgoControl* a = s.Algo()) a->SHKnobSet(r.channel, c.U8(16), c.U32(12));
        return 0;
    }
    static int SharpnessGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint8_t knob = 0;
        // The call's result is dropped and the row answers 0, so a knob of 0 can also mean that
        // there is no algorithm control.
        if (CAlgoControl* a = s.Algo()) a->SHKnobGet(r.channel, &knob, c.U32(12));
        c.Put<uint8_t>(16, knob);
        return 0;
    }
    static int NoiseGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint8_t knob = 0;
        if (CAlgoControl* a = s.Algo()) a->NFKnobGet(r.channel, &knob);
        c.Put<uint8_t>(12, knob);
        return 0;
    }
    static int ManualKnob(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // Read as signed so that manualTable turns away negative ids before the cast below. An id
        // of -1 would otherwise become 4294967295.
        const int32_t i = c.Get<int32_t>(12);
        CAlgoControl* a = s.Algo();
        if (!manualTable(i) || !a) return -1;
        // The id picks the operation mode: 0xA13 sets 0 and 0xA14 sets 1.
        return a->LuxAdaptationOpModeSet(r.channel, static_cast<uint32_t>(i), c.Id() == 0xA13 ? 0 : 1);
    }
    // Tables 0-4 (the channel's five host-table flags); any other id -1.
    static int LuxTableSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint16_t id = c.U16(12);
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        CAlgoControl* a = s.Algo();
        // All three checks come before any copying. The id is unsigned, so the upper bound alone
        // keeps it inside the five host-table flags indexed below.
        if (id >= kLuxTables || !x || !a) return -1;
        sLATable t = {};
        t.points = c.U8(14);
        // The message leaves 16 bytes for the light levels (16 to 31) and 8 for the knob levels
        // (32 to 39), with the bias pair at 40 and 42. The copy sizes come from sLATable, so
        // enlarging either array there would run into the next field.
        memcpy(t.lightLevel, c.m + 16, sizeof t.lightLevel);
        memcpy(t.knobLevel, c.m + 32, sizeof t.knobLevel);
        const sLATableBias bias = {c.U16(40), c.U16(42)};
        const int res = a->LuxAdaptationTableSet(r.channel, id, &t, &bias);
        x->hostLuxTable[id] = 1;
        return res;
    }
    static int LuxTableGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint16_t id = c.U16(12);
        CAlgoControl* a = s.Algo();
        if (id >= kLuxTables || !a) return -1;
        sLATable t = {};
        sLATableBias bias = {};
        const int res = a->LuxAdaptationTableGet(r.channel, id, &t, &bias);
        // A failed read returns before the first Put, so the message keeps what the caller sent.
        // The knob getters differ: they write their reply in either case.
        if (res != 0) return res;
        c.Put<uint16_t>(14, t.points);
        c.PutBytes(16, t.lightLevel, sizeof t.lightLevel);
        c.PutBytes(32, t.knobLevel, sizeof t.knobLevel);
        c.Put<uint16_t>(40, static_cast<uint16_t>(bias.type));
        c.Put<uint16_t>(42, bias.value);
        return 0;
    }
    static int LuxInputModeSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        // Just the value 1 selects true; 0, 2 or anything else selects false.
        return a ? a->LuxAdaptationInputModeSet(r.channel, c.U16(14) == 1) : -1;
    }
    // A mode other than 0 and 1 leaves the message as it came.
    static int LuxInputModeGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        uint32_t m = 0;
        const int res = a ? a->LuxAdaptationInputModeGet(r.channel, &m) : -1;
        // The mode starts at 0, so without an algorithm control a 0 is still written beside the
        // -1.
        if (m <= 1) c.Put<uint16_t>(14, static_cast<uint16_t>(m));
        return res;
    }
    static int LuxSuspendResume(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        if (!a) return -1;
        return c.Id() == 0xA24 ? a->LuxAdaptationSuspend(r.channel, c.U16(12))
                               : a->LuxAdaptationResume(r.channel, c.U16(12));
    }
    static int ChromaNoise(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        if (!a) return 0;
        const uint16_t id = c.Id();
        // Byte 12 is read for 0xA36 alone, because the other two rows have a length of 12 and
        // carry no argument. For those the id decides: 0xA2F turns the filter on, 0xA30 off. The
        // last argument also tells the two forms apart.
        if (id == 0xA36) a->CNFEnable(r.channel, c.U8(12) != 0, true);
        else a->CNFEnable(r.channel, id == 0xA2F, false);
        return 0;
    }
    static int YccHistogram(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        return s.mNoiClrProc ? s.mNoiClrProc->ComponentEnable(r.channel, 18, c.U8(12) != 0, true) : -1;
    }
    static int LceSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (CAlgoControl* a = s.Algo()) a->LCEKnobSet(r.channel, c.U8(16), c.U32(12));
        return 0;
    }
    static int LceGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint8_t knob = 0;
        if (CAlgoControl* a = s.Algo()) a->LCEKnobGet(r.channel, &knob, c.U32(12));
        c.Put<uint8_t>(16, knob);
        return 0;
    }
    // The second flag from byte 15 of a 20-byte command, else byte 12.
    static int TileGdc(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kWithSecond = 20;
        CAlgoControl* a = s.Algo();
        if (!a) return -1;
        // With byte 12 at 1 and byte 15 at 0, a 20-byte command gives first on and second off. A
        // 16-byte command with the same byte 12 turns both on, since its byte 15 is not looked at.
        const uint8_t first = c.U8(12), second = c.length == kWithSecond ? c.U8(15) : first;
        const int res =
            a->TileGDCEnable(r.channel, first != 0, second != 0, c.U8(13) != 0, c.U8(14) != 0) == 0 ? 0 : -1;
        // The channel's flag follows the request once the control has accepted it, and is set when
        // either switch is on. After a failure it keeps its former value.
        if (res == 0) r.clrBeTileEnable = first || second;
        return res;
    }
    static int GdcStrength(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (CAlgoControl* a = s.Algo()) a->TileGDCStrengthSet(r.channel, c.Get<float>(12), c.Get<float>(16));
        return 0;
    }
    static int LtmMode(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kAfLtmProperty = 0x74A;
        const uint32_t mode = c.U32(12);
        if (CAlgoControl* a = s.Algo()) a->LTMProcModeSet(r.channel, mode);
        // Autofocus is told just whether the mode is 1, so modes 0 and 2 look the same to it. This
        // runs even without an algorithm control. The cast is unchecked: a non-null handle must
        // really be a CAFBase.
        if (auto* af = static_cast<CAFBase*>(r.hAF)) af->PropertyWrite(r.channel, kAfLtmProperty, mode == 1, -1);
        return 0;
    }

    // The ALS rows after the base's lens-shading half (its result
    // dropped where the algorithm control answers), then the algorithm
    // control's; the test pattern the other way round, the base's result
    // answered.
    static int base(Rilo& s, sDSCCmd& c) {
        // The qualified name runs the base's own ChannelCommand on the same message, with no
        // dispatch to an override in a derived class.
        return s.CDSControllerBase::ChannelCommand(c.m, c.length, c.replyLength, c.status, c.internal);
    }
    static int AlsMode(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const int b = base(s, c);
        const uint8_t m = c.U8(12);
        CAlgoControl* a = s.Algo();
        // Modes 1 and 2 pass through and any other byte becomes 0, so a 7 sets mode 0.
        return a ? a->ALSCOperationModeSet(r.channel, m == 2 ? 2 : m == 1 ? 1 : 0) : b;
    }
    // At most four coefficients, all inside the message (the base refuses
    // the rest too).
    static int AlsPolynomial(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kCoeffsAt = 24, kMaxCoeffs = 4;
        const uint32_t n = c.U8(16);
        const int b = base(s, c);
        // The count must be tested first. With n at 0x20000000 the 32-bit product 8 * n wraps to 0
        // and the length test alone would pass. Four coefficients need 24 + 32 = 56 bytes; a count
        // of 0 passes and copies nothing.
        if (n > kMaxCoeffs || !c.Has(kCoeffsAt + 8 * n)) return b;
        // Zeroed so that a short table is padded: with n at 2, the last two entries stay 0.
        int64_t k[kMaxCoeffs] = {};
        memcpy(k, c.m + kCoeffsAt, 8 * n);
        CAlgoControl* a = s.Algo();
        return a ? a->ALSPolynomialTableSet(r.channel, c.U8(12), static_cast<uint8_t>(n), c.U32(20), k) : b;
    }
    static int AlsTestPattern(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (CAlgoControl* a = s.Algo())
            a->ALSTestPatternSet(r.channel, c.U8(12), true);  // patterns past 1 leave it as it is
        return base(s, c);
    }
    static int AlsSwitch(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const int b = base(s, c);
        CAlgoControl* a = s.Algo();
        if (!a) return b;
        const bool on = c.U8(12) != 0;
        // Both rows read the same on/off byte, and the id picks the target: 0xA43 the fast mode,
        // 0xA45 the flash tables.
        return c.Id() == 0xA43 ? a->ALSFastmodeEnable(r.channel, on) : a->FlashLSCEnable(r.channel, on);
    }
    static int ChromaKnobSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (CAlgoControl* a = s.Algo()) a->CNFKnobSet(r.channel, c.U8(12));
        return 0;
    }
    static int ChromaKnobGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint8_t knob = 0;
        if (CAlgoControl* a = s.Algo()) a->CNFKnobGet(r.channel, &knob);
        c.Put<uint8_t>(12, knob);
        return 0;
    }
    // Selector 0 alone: eight gains from 16, eight knobs from 32.
    static int GainAdaptation(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kGainsAt = 16, kKnobsAt = 32, kSteps = 8;
        // Tested before the algorithm control is looked up, so another selector answers 0 even
        // without one. For a table read the reply fields then stay as they came.
        if (c.U16(12) != 0) return 0;
        CAlgoControl* a = s.Algo();
        if (!a) return -1;
        uint16_t gains[kSteps] = {};
        uint8_t knobs[kSteps] = {};
        // Gains fill bytes 16 to 31 and knobs 32 to 39, which gives the two table rows their
        // length of 40. The default branch serves 0xA35; a new id routed to this handler would
        // also land there until it gets its own case.
        switch (c.Id()) {
            case 0xA33: return a->RNFKnobGainAdaptationEnable(r.channel, c.U16(14) != 0);
            case 0xA34:
                memcpy(gains, c.m + kGainsAt, sizeof gains);
                memcpy(knobs, c.m + kKnobsAt, sizeof knobs);
                return a->RNFKnobGainAdaptationTableSet(r.channel, c.U16(14), gains, knobs);
            default: {
                uint16_t count = 0;
                const int res = a->RNFKnobGainAdaptationTableGet(r.channel, &count, gains, knobs);
                // Written whatever the result. The locals start at zero, so anything the control
                // did not fill goes out as 0.
                c.Put<uint16_t>(14, count);
                c.PutBytes(kGainsAt, gains, sizeof gains);
                c.PutBytes(kKnobsAt, knobs, sizeof knobs);
                return res;
            }
        }
    }
    // The query's 52 bytes from 12 (the rest of the request 0); the
    // strength answers at 80.
    static int MaxGdcStrength(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kQueryBytes = 52, kStrengthAt = 80;
        CAlgoControl::sGdcQuery q = {};
        // A raw byte copy, so sGdcQuery must stay trivially copyable, at least 52 bytes long and
        // in the message's field order. The query ends at byte 63, clear of the reply at 80.
        memcpy(&q, c.m + 12, kQueryBytes);
        float f = 0;
        if (CAlgoControl* a = s.Algo()) a->MaxGDCStrengthGet(r.channel, q, &f);
        c.Put<float>(kStrengthAt, f);
        return 0;
    }

    // The bound is left open here, so code that loops over the rows has to come after the
    // definition below.
    static const sDSCRiloRow kRows[];
};

// The length covers the bytes a handler touches at fixed offsets: 17 for a byte at 16, 44 for a
// 16-bit value at 42, 84 for the float at 80. Raise it when a handler reaches further. The
// coefficients of 0xA20 lie beyond its 24 and are checked in AlsPolynomial.
const sDSCRiloRow sDSCRiloTuningRows::kRows[] = {
    {0xA05, 12, ColorLscSwitch},
    {0xA06, 12, ColorLscSwitch},
    {0xA0B, 13, NoiseSet},
    {0xA07, 13, ScalerSharpnessSet},
    {0xA08, 13, ScalerSharpnessGet},
    {0xA09, 17, SharpnessSet},
    {0xA0A, 17, SharpnessGet},
    {0xA0C, 13, NoiseGet},
    {0xA13, 16, ManualKnob},
    {0xA14, 16, ManualKnob},
    {0xA15, 44, LuxTableSet},
    {0xA16, 44, LuxTableGet},
    {0xA17, 16, LuxInputModeSet},
    {0xA18, 16, LuxInputModeGet},
    {0xA24, 14, LuxSuspendResume},
    {0xA25, 14, LuxSuspendResume},
    {0xA2F, 12, ChromaNoise},
    {0xA30, 12, ChromaNoise},
    {0xA36, 13, ChromaNoise},
    {0xA38, 13, YccHistogram},
    {0xA40, 17, LceSet},
    {0xA41, 17, LceGet},
    {0xA42, 16, TileGdc},
    {0xA47, 20, GdcStrength},
    {0xA44, 16, LtmMode},
    {0xA1E, 13, AlsMode},
    {0xA20, 24, AlsPolynomial},
    {0xA23, 13, AlsTestPattern},
    {0xA43, 13, AlsSwitch},
    {0xA45, 13, AlsSwitch},
    {0xA2D, 13, ChromaKnobSet},
    {0xA2E, 13, ChromaKnobGet},
    {0xA33, 16, GainAdaptation},
    {0xA34, 40, GainAdaptation},
    {0xA35, 40, GainAdaptation},
    {0xA46, 84, MaxGdcStrength},
};

// A linear search in which the first match wins, so a repeated id would hide the later row. The
// pointer refers to the static table and stays valid; null means that no tuning row has this id.
const sDSCRiloRow* CDSControllerRilo::FindTuningRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloTuningRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
