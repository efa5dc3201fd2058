// The Rilo layer's projector and exposure rows that only pass the host's
// values on: the LED parameters, the projector's look-up entries,
// sequences, watchdog, one-time-programmable page and test mode, its force
// off and allow on; the AE mode, body detection and the bracket focus
// deltas; the projector repeat sequence's check. The projector's and the
// flash's own limits (the capture's paths and drivers) hold whatever a
// row asks.
#include <string.h>

#include <algorithm>

#include "camera/ae/ae_base.h"
#include "camera/algo/algo_control.h"
#include "camera/controller/ds_channel_cmd.h"
#include "camera/controller/ds_controller_rilo.h"
#include "camera/device/ic_base.h"
#include "camera/flow/image_flow.h"
#include "framework/log/logger.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kProjectorModeBytes = 72, kSequenceEntries = 64, kBrackets = 12;
constexpr uint16_t kFlood = 0x1000;

int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

// Strobe codes 1-4 are the patterns 5, 4, 6, 7; a flood is 3; others 0.
uint32_t pattern(uint16_t code) {
    constexpr uint32_t kPatterns[4] = {5, 4, 6, 7};
    return code >= 1 && code <= 4 ? kPatterns[code - 1] : code == kFlood ? 3 : 0;
}

const char* failed(int res) { return res == 0 ? "" : "--- FAILED!!!"; }

}  // namespace

struct sDSCRiloProjectorRows {
    // Types 3 and 4 are the capture's 4 and 5.
    static int LedParams(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint16_t type = c.U16(12);
        type = type == 3 ? 4 : type == 4 ? 5 : type;
        const uint16_t param = c.U16(14);
        const int res = r.hIC ? result(r.hIC->LEDParmsSet(r.channel, type, param)) : -1;
        s.Print("[%s] CH = 0x%x   Projector Sel  [Type %u, Param %u] %s\n", s.Name(), c.Word(), type, param, failed(res));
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

    // Channel 3's alone; two floods in a row, or one both first and last,
    // are refused (status 1). The exposure filter's repeat-sequence
    // command is not built: a sequence that passes is refused by name.
    static int RepeatSequence(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint64_t kInfrared = 3;
        // The codes the message holds, at most 12.
        const uint32_t n = std::min<uint32_t>({c.U16(12), kBrackets, (c.length - 14) / 2});
        if (r.channel != kInfrared) {
            c.status = 1;
            return -1;
        }
        uint32_t floods = 0;
        bool refused = false;
        for (uint32_t i = 0; i < n; ++i) {
            const bool flood = pattern(c.U16(14 + 2 * i)) == 3;
            floods += flood;
            if (flood && i > 0 && pattern(c.U16(12 + 2 * i)) == 3) refused = true;
        }
        if (n > 1 && pattern(c.U16(14)) == 3 && pattern(c.U16(14 + 2 * (n - 1))) == 3) refused = true;
        s.Print("[%s] CH = 0x%x  Projector repeat sequence %s, [#%d] with %u flood, %s\n", s.Name(), c.Word(),
                refused ? "refused" : "set", static_cast<int>(n), floods, refused ? "--- FAILED!!!" : "");
        for (uint32_t i = 0; i < n; ++i)
            s.Print("\t\t [#%d, strobePattern %u]\n", static_cast<int>(i), pattern(c.U16(14 + 2 * i)));
        if (refused) {
            c.status = 1;
            return -1;
        }
        CLogger::Print("[%s] CH = 0x%x  Projector repeat sequence: the exposure filter's sequence not built yet\n",
                       s.Name(), c.Word());
        return -1;
    }

    static const sDSCRiloRow kRows[];
};

const sDSCRiloRow sDSCRiloProjectorRows::kRows[] = {
    {0x609, 16, LedParams},      {0x61B, 84, LutEntry},  {0x623, 92, Sequence},      {0x624, 268, Sequence},
    {0x60E, 44, Sequence},       {0x61E, 12, ForceOff},  {0x620, 12, AllowOn},       {0x621, 16, Watchdog},
    {0x627, 16, OtpPage},        {0x628, 13, TestMode},  {0x235, 14, AeModeSet},     {0x249, 13, BodyDetection},
    {0x24A, 62, FocusDelta},     {0x259, 14, RepeatSequence},
};

const sDSCRiloRow* CDSControllerRilo::FindProjectorRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloProjectorRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
