// The Rilo layer's projector and exposure rows that only pass the host's
// values on: the LED parameters, the projector's look-up entries,
// sequences, watchdog, one-time-programmable page and test mode, its force
// off and allow on; the AE mode, body detection and the bracket focus
// deltas; the debug switch of the projector's quiet window. The
// projector's and the flash's own limits (the capture's paths and
// drivers) hold whatever a row asks; only the window switch, guarded by
// the capture's confirmation value, lifts its depth and proximity inputs.
#include <string.h>

#include <algorithm>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/capture_debug_codes.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow.h"
#include "framework/log/logger.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kProjectorModeBytes = 72, kSequenceEntries = 64, kBrackets = 12;

int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

const char* failed(int res) { return res == 0 ? "" : "--- FAILED!!!"; }

}  // namespace

struct sDSCRiloProjectorRows {
    // Types 3 and 4 are the capture's 4 and 5.
    static int LedParams(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint16_t type = c.U16(12);
        type = type == 3 ? 4 : type == 4 ? 5 : type;
        const uint16_t param = c.U16(14);
        const int res = r.hIC ? result(r.hIC->LEDParmsSet(r.channel, type, param)) : -1;
        s.Print("[%s] CH = 0x%x   Projector Sel  [Type %u, Param %u] %s\n", s.Name(), c.Word(), type, param,
                failed(res));
        return res;
    }

    // A look-up entry of five {current, delay, pulse} triples.
    static int LutEntry(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        alignas(8) uint8_t mode[kProjectorModeBytes] = {};
        const uint32_t m = c.U16(16), attribute = 1u << 30;
        memcpy(mode + 4, &attribute, 4);
        memcpy(mode + 8, &m, 4);
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t e[3] = {c.U32(24 + 4 * k), c.U32(44 + 4 * k), c.U32(64 + 4 * k)};
            memcpy(mode + 12 + 12 * k, e, sizeof e);
        }
        const int res =
            r.hIC ? result(r.hIC->ProjectorLUTSet(r.channel, reinterpret_cast<const ProjectorMode*>(mode), 0)) : -1;
        s.Print("[%s] CH = 0x%x   Projector Mode %d, [curr %u, dly %d, pulse %d], [%d, %d, %d], [%d, %d, %d] %s\n",
                s.Name(), c.Word(), static_cast<int>(m), c.U32(24), static_cast<int>(c.U32(44)),
                static_cast<int>(c.U32(64)), static_cast<int>(c.U32(28)), static_cast<int>(c.U32(48)),
                static_cast<int>(c.U32(68)), static_cast<int>(c.U32(32)), static_cast<int>(c.U32(52)),
                static_cast<int>(c.U32(72)), failed(res));
        return res;
    }

    // Order and patterns of 64 entries each, the message's given first.
    static int Sequence(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint16_t order[kSequenceEntries] = {}, patterns[kSequenceEntries] = {};
        const uint16_t id = c.Id();
        if (id == 0x624) {
            memcpy(order, c.m + 12, sizeof order);
            memcpy(patterns, c.m + 140, sizeof patterns);
        } else {
            const uint32_t n = id == 0x623 ? 40 : 16;
            for (uint32_t i = 0; i < n; ++i) order[i] = static_cast<uint16_t>(i), patterns[i] = c.U16(12 + 2 * i);
            if (id == 0x60E)
                for (uint32_t i = n; i < kSequenceEntries; ++i) order[i] = static_cast<uint16_t>(i);
        }
        const int res = r.hIC ? result(r.hIC->ProjectorSequenceSet(r.channel, order, patterns)) : -1;
        if (id == 0x624)
            s.Print("[%s] CH = 0x%x Projector Sequence  [%u, %u], [%u, %u], [%u, %u], [%u, %u] %s\n", s.Name(),
                    c.Word(), order[0], patterns[0], order[1], patterns[1], order[2], patterns[2], order[3],
                    patterns[3], failed(res));
        else
            s.Print("[%s] CH = 0x%x Projector Pattern  [%u, %u, %u, %u, %u, %u, %u, %u] %s\n", s.Name(), c.Word(),
                    patterns[0], patterns[1], patterns[2], patterns[3], patterns[4], patterns[5], patterns[6],
                    patterns[7], failed(res));
        return res;
    }

    static int ForceOff(Rilo&, sDSCChannelInfo& r, sDSCCmd&) {
        return r.hIC ? result(r.hIC->ProjectorForceOff(r.channel)) : -1;
    }
    static int AllowOn(Rilo&, sDSCChannelInfo& r, sDSCCmd&) {
        return r.hIC ? result(r.hIC->ProjectorAllowOn(r.channel)) : -1;
    }
    static int Watchdog(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        return r.hIC ? result(r.hIC->ProjectorWDTSet(r.channel, c.U32(12))) : -1;
    }
    static int OtpPage(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        return r.hIC ? result(r.hIC->ProjectorChangeOTPPage(r.channel, c.U32(12))) : -1;
    }
    static int TestMode(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        return r.hIC ? result(r.hIC->ProjectorEnableTestMode(r.channel, c.U8(12) != 0)) : -1;
    }

    // Algorithm control learns whether the mode is 1, then the base's row.
    static int AeModeSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kAeModeProperty = 0x140E;
        if (CAlgoControl* a = s.Algo()) a->PropertyWrite(r.channel, kAeModeProperty, c.U16(12) == 1);
        return s.CDSControllerBase::ChannelCommand(c.m, c.length, c.replyLength, c.status, c.internal);
    }

    static int BodyDetection(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
        return ae ? ae->WordSet(r.channel, CAEBase::kOpBodyDetectionSet, c.U8(12), true) : -1;
    }

    // The count held to 12 entries.
    static int FocusDelta(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        x->focusDeltaCount = std::min<uint16_t>(c.U16(12), kBrackets);
        for (uint32_t i = 0; i < kBrackets; ++i) {
            x->focusDelta[0][i] = c.Get<int16_t>(14 + 2 * i);
            x->focusDelta[1][i] = c.Get<int16_t>(38 + 2 * i);
        }
        for (uint32_t i = 0; i < x->focusDeltaCount; ++i)
            s.Print("[%s] CH = 0x%x AE Bracketing focus delta Set #%u [%d, %d]\n", s.Name(), c.Word(), i,
                    x->focusDelta[0][i], x->focusDelta[1][i]);
        return 0;
    }

    // A mode record of the host's currents (neither 0 nor 0xFFFF), width
    // and delay; mode 3 marks its word at 8.
    static int Params(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        alignas(8) uint8_t mode[kProjectorModeBytes] = {};
        const uint8_t m = c.U8(12);
        const uint16_t low = c.U16(14), high = c.U16(16), flood = c.U16(18);
        const uint32_t width = c.U32(20), delay = c.U32(24), attribute = 1u << 30, three = 1;
        memcpy(mode + 4, &attribute, 4);
        if (m == 3) memcpy(mode + 8, &three, 4);
        const uint16_t currents[3] = {low, high, flood};
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t current = currents[k];
            if (current != 0 && current != 0xFFFF) memcpy(mode + 12 + 12 * k, &current, 4);
            memcpy(mode + 16 + 12 * k, &delay, 4);
            memcpy(mode + 20 + 12 * k, &width, 4);
        }
        const int res =
            r.hIC ? result(r.hIC->ProjectorLUTSet(r.channel, reinterpret_cast<const ProjectorMode*>(mode), 0)) : -1;
        s.Print("[%s] CH = 0x%x   Projector Params  [mode %d, low %u, high %u, flood %u, delay %d, width %d] %s\n",
                s.Name(), c.Word(), m, low, high, flood, static_cast<int>(delay), static_cast<int>(width), failed(res));
        return res;
    }

    // An entry's repeat count and attribute (the three named ones, else
    // bit 31 alone).
    static int LutAttr(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        alignas(8) uint8_t mode[kProjectorModeBytes] = {};
        const uint16_t repeat = c.U16(16), entry = c.U16(18);
        const uint32_t a = c.U32(20);
        const uint32_t word = a == 0x10000   ? 0x8000C000u
                              : a == 0x20000 ? 0x8000A000u
                              : a == 0x40000 ? 0x80009000u
                                             : 1u << 31;
        memcpy(mode + 4, &word, 4);
        memcpy(mode + 8, &repeat, 2);
        const int res =
            r.hIC ? result(r.hIC->ProjectorLUTSet(r.channel, reinterpret_cast<const ProjectorMode*>(mode), entry)) : -1;
        s.Print("[%s] CH = 0x%x   Projector Entry %d repeat %d times, attr %u %s\n", s.Name(), c.Word(), entry, repeat,
                a, failed(res));
        return res;
    }

    // 12: 0x1001, then the version, count, two words, four words and a
    // last half as the capture fills them.
    static int SpecGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint16_t v = 0, n = 0, last = 0;
        uint32_t a = 0, b = 0, w[4] = {};
        const int res = r.hIC ? result(r.hIC->ProjectorSpecGet(r.channel, &v, &n, &a, &b, w, &last)) : -1;
        c.Put<uint16_t>(12, 0x1001);
        c.Put<uint16_t>(14, v);
        c.Put<uint16_t>(16, n);
        c.Put<uint32_t>(20, a);
        c.Put<uint32_t>(24, b);
        c.PutBytes(28, w, sizeof w);
        c.Put<uint16_t>(44, last);
        s.Print("[%s] CH = 0x%x   Projector Spec Get v%x c%x %u [%u, %u, %u, %u], %s\n", s.Name(), c.Word(), v, n, a,
                w[0], w[1], w[2], w[3], failed(res));
        return res;
    }

    // The type and device, the capture's three answer words in place.
    static int Request(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        uint32_t w[3] = {c.U32(20), c.U32(24), c.U32(28)};
        const int res =
            r.hIC ? result(r.hIC->ProjectorRequest(r.channel, c.U32(12), c.U32(16), &w[0], &w[1], &w[2], 12)) : -1;
        c.PutBytes(20, w, sizeof w);
        return res;
    }

    // The 64 bytes of the old form in two zeroed 128-byte arrays.
    static int SequenceDeprecated(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint16_t order[kSequenceEntries] = {}, patterns[kSequenceEntries] = {};
        memcpy(order, c.m + 12, 64);
        const int res = r.hIC ? result(r.hIC->ProjectorSequenceSet(r.channel, order, patterns)) : -1;
        s.Print("[%s] CH = 0x%x Projector Sequence  [%u, %u], [%u, %u], [%u, %u], [%u, %u] %s\n", s.Name(), c.Word(),
                order[0], patterns[0], order[1], patterns[1], order[2], patterns[2], order[3], patterns[3],
                failed(res));
        return res;
    }

    // 12: 1, the capture's fifteen counters from 16.
    static int UsageGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kCounters = 15;
        uint32_t u[kCounters] = {};
        const int res = r.hIC ? result(r.hIC->ProjectorUsageGet(r.channel, reinterpret_cast<sProjectorUsage*>(u))) : -1;
        c.Put<uint16_t>(12, 1);
        c.PutBytes(16, u, sizeof u);
        s.Print(
            "[%s] CH = 0x%x dh %d dl %d sh %d sl %d, fl %d,pa %d, pb %d, sd %d, Mn %.2f, Av %.2f, AE %d, cd {%d %d "
            "%d %d} %s\n",
            s.Name(), c.Word(), u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], static_cast<double>(u[8]),
            static_cast<double>(u[9]), u[10], u[11], u[12], u[13], u[14], failed(res));
        return res;
    }

    // The manual exposure with the projector's mode record (from 32), only
    // while the channel's AE is off: a rate past the configuration's, or
    // too fast for the exposure, refused; the exposure held to its slowest
    // frame.
    static int ManualProjector(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kRecordBytes = 512, kMaxRateAt = 48, kMinRateAt = 52, kUsPerFrameQ8 = 256000000;
        uint32_t exposure = c.U32(12);
        const uint16_t analog = c.U16(16), isp = c.U16(18), digital = c.U16(20);
        const uint32_t tag = c.U32(24), rate = c.U32(28);
        alignas(8) uint8_t mode[kProjectorModeBytes];
        memcpy(mode, c.m + 32, sizeof mode);
        s.Print(
            "[%s] CH = 0x%x   Manual AE Projector  [EXP %d, GAIN 0x%x (AG: 0x%x, ISP: 0x%x DG: 0x%x), FRAMERATE "
            "%d, tag %u]\n",
            s.Name(), c.Word(), static_cast<int>(exposure),
            static_cast<unsigned>((uint64_t{analog} * isp * digital) >> 16), analog, isp, digital,
            static_cast<int>(rate), tag);
        int res = r.hIC && !r.aeEnable ? 0 : -1;
        if (res == 0) {
            alignas(8) uint8_t rec[kRecordBytes] = {};
            res = result(r.hIC->ConfigurationGet(r.channel, r.configIndex, reinterpret_cast<sCICConfigurationGet*>(rec),
                                                 static_cast<eContextSwitchConfiguration>(-1)));
            uint32_t fastest, slowest;
            memcpy(&fastest, rec + kMaxRateAt, 4);
            memcpy(&slowest, rec + kMinRateAt, 4);
            fastest = (fastest + 255) & ~255u;
            if (res == 0 && rate && (rate > fastest || rate < slowest || kUsPerFrameQ8 / rate < exposure)) res = -1;
            if (res == 0 && slowest && exposure > kUsPerFrameQ8 / slowest) exposure = kUsPerFrameQ8 / slowest;
        }
        if (res == 0)
            res = result(r.hIC->ManualExposureGainProjectorSet(r.channel, exposure, analog, isp, digital, rate,
                                                               reinterpret_cast<ProjectorMode*>(mode), tag, true));
        if (res) s.Print("[%s] CH = 0x%x   Manual AE-Projector set %s\n", s.Name(), c.Word(), failed(res));
        return res;
    }

    // The capture's quiet-window switch: a payload other than 0 confirms
    // switching the window (and the depth and proximity inputs it guards)
    // off, 0 switches it back on. Always answers 0, as the debug tool's
    // entry does.
    static int ProxOff(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const bool off = c.U32(12) != 0;
        if (r.hIC)
            r.hIC->SpecialFn(capture_debug::kKindZovaro, capture_debug::kWindowOffSignal,
                             off ? capture_debug::kWindowConfirm : 0, 0);
        if (off) CLogger::Print("[%s] CH = 0x%x WARNING: projector safety window switched off\n", s.Name(), c.Word());
        return 0;
    }

    static const sDSCRiloRow kRows[];
};

const sDSCRiloRow sDSCRiloProjectorRows::kRows[] = {
    {0x609, 16, LedParams},  {0x61B, 84, LutEntry},         {0x623, 92, Sequence},
    {0x624, 268, Sequence},  {0x60E, 44, Sequence},         {0x61E, 12, ForceOff},
    {0x620, 12, AllowOn},    {0x621, 16, Watchdog},         {0x627, 16, OtpPage},
    {0x628, 13, TestMode},   {0x235, 14, AeModeSet},        {0x249, 13, BodyDetection},
    {0x24A, 62, FocusDelta}, {0x60D, 28, Params},           {0x61C, 24, LutAttr},
    {0x61D, 46, SpecGet},    {0x622, 32, Request},          {0x61F, 76, SequenceDeprecated},
    {0x625, 76, UsageGet},   {0x252, 104, ManualProjector}, {0x626, 16, ProxOff},
};

const sDSCRiloRow* CDSControllerRilo::FindProjectorRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloProjectorRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
