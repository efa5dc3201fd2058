// The Rilo layer's exposure-bracketing rows: each host form turned into
// the one bracketing record of the channel's exposure filter, with the
// focus for the burst, the AF windows of its frames and the frame-history
// snapshot the host embeds. Counts past the record (12 brackets, 6 pairs)
// and snapshots past the history's (8 frames, indices 0-11) are refused
// before anything reaches a filter; a stopped channel answers status 1.
#include <string.h>

#include <algorithm>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/algorithms/ae/ae_ir_filter.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

using Rilo = CDSControllerRilo;
// The record size is set by its largest user, the projector form: 12 slots of 72 bytes from offset
// 260 end at 260 + 864 = 1124. Raising kBrackets alone would make several lists run into their
// neighbours, because the offsets in the handlers below are packed for 12 entries.
constexpr uint32_t kRecordBytes = 1124, kBrackets = 12, kPairs = 6, kListAt = 20;
// A window entry is a 32-bit index and four 16-bit coordinates, 4 + 4 * 2 = 12 bytes. A host form
// reserves room for 16 of them, 192 bytes, which is why the fields after a window list start 192
// bytes further on.
constexpr uint32_t kSnapShotFrames = 8, kSnapShotIndices = 12, kAfWindows = 16, kWindowBytes = 12;
// The record's places the exposure filter reads: the lists, the infrared
// patterns, the probe requests.
constexpr uint32_t kPatternAt = 260, kProbeAt = 308;
// 0xFF in a channel's bracketingMode means that no mode has been set; vaultMode() turns it into 1.
// The other two values are property numbers, one written to the channel's hIC and one to the lens
// drivers.
constexpr uint32_t kNoMode = 0xFF, kCaptureChannels = 0x547, kLensBracketProperty = 0x522;
constexpr uint16_t kFlood = 0x1000;

// Translates a host strobe code into the filter's pattern number. The mapping is not in order:
// code 1 gives 5, code 2 gives 4, code 3 gives 6 and code 4 gives 7. The flood code 0x1000 gives
// 3, and other codes, such as 0 or 5, give 0.
uint32_t pattern(uint16_t code) {
    constexpr uint32_t kPatterns[4] = {5, 4, 6, 7};
    return code >= 1 && code <= 4 ? kPatterns[code - 1] : code == kFlood ? 3 : 0;
}

// Gives a printable string in both cases, so a summary line can pass the result straight to %s.
const char* failed(int res) { return res == 0 ? "" : "--- FAILED!!!"; }

// Writes a value at a byte offset of the record. The size of T decides how many bytes are
// overwritten, so callers name the type instead of letting it be deduced from the argument.
template <typename T>
void put(uint8_t* record, uint32_t at, T v) {
    // Copying bytes avoids any alignment demand on the byte array; the value lands in the
    // machine's own byte order.
    memcpy(record + at, &v, sizeof v);
}

// Where a host form keeps its count, AF windows and snapshot.
struct sForm {
    // Offsets count from the start of the host message. A zero in windowsCountAt or vaultFlagAt
    // says that the form has no such part, and Run() then does not read it. vaultAt is the start
    // of the embedded snapshot command, whose own fields are addressed relative to it.
    uint32_t countAt, windowsCountAt, windowsAt, vaultFlagAt, vaultAt;
    uint32_t maxCount;
    bool focus;  // the burst's focus and AF windows
};
// The parts follow one another: 12 two-byte entries from 14 end at 38, where the window count
// sits, and 16 windows from 40 end at 232, where the limits begin. A full snapshot of 8 frames
// ends at 244 + 30 + 16 = 290, inside the 292 bytes listed for this form.
constexpr sForm kParams = {12, 38, 40, 240, 244, kBrackets, true};
// Exposures take 16 to 64 and gains 64 to 88, then come the window count and the windows from 92
// to 284. The snapshot flag follows at 284.
constexpr sForm kManual = {12, 88, 92, 284, 288, kBrackets, true};
// With the offsets at zero and focus off, Run() goes straight from its checks to the tag and the
// exposure filter.
constexpr sForm kProjector = {12, 0, 0, 0, 0, kBrackets, false};

}  // namespace

// The command handlers behind kRows. Most of them lay a record out on the stack with header() and
// put(), then leave the checks and the order of side effects to Run(). The unified forms use other
// record layouts and go through unifiedRefused(), unifiedFocus() and unifiedTail() instead.
struct sDSCRiloBracketRows {
    static uint32_t vaultMode(const sDSCChannelInfo& r) { return r.bracketingMode == kNoMode ? 1 : r.bracketingMode; }

    // Bits 0-3 count the requests, bit 16 marks one, bit 17 its snapshot.
    static void tagStep(sDSCChannelInfoRilo& x, bool snapshot, bool marked = true) {
        // The tag is rebuilt on each call, so the flags of the previous request do not linger, and
        // the count wraps from 15 to 0. A tag of 0x3000F followed by a marked request with a
        // snapshot becomes 0x30000.
        x.bracketTag = ((x.bracketTag + 1) & 0xF) | (marked ? 1u << 16 : 0) | (snapshot ? 1u << 17 : 0);
    }

    // The embedded snapshot command, checked whole before any filter is
    // asked: at most 8 frames, each index below 12 (what the history and
    // the flows behind it index by), all inside the message.
    static bool snapShotValid(Rilo& s, sDSCCmd& c, uint32_t at) {
        // The frame count is tested before the length, so the length sum is made from a small
        // number. A snapshot at 244 with 8 frames must reach byte 244 + 30 + 16 = 290.
        // FrameVaultCapture() relies on this check having passed, since it loops over the same
        // count without testing it again.
        const uint32_t frames = c.U16(at + 14);
        if (frames > kSnapShotFrames || !c.Has(at + 30 + 2 * frames)) {
            CLogger::Print("[%s] CH = 0x%x FV capture of %u frames refused (at most %u)\n", s.Name(), c.Word(), frames,
                           kSnapShotFrames);
            return false;
        }
        // Frames are stored as byte pairs from offset 30, index first and type second.
        for (uint32_t k = 0; k < frames; ++k) {
            const int8_t index = static_cast<int8_t>(c.U8(at + 30 + 2 * k));
            // Both sides are compared as signed 8-bit values, the same reading FrameVaultCapture()
            // stores. Index 11 passes, while 12 turns down the whole command, not just that frame.
            if (index >= static_cast<int8_t>(kSnapShotIndices)) {
                CLogger::Print("[%s] CH = 0x%x FV capture frame index %d refused (below %u)\n", s.Name(), c.Word(),
                               index, kSnapShotIndices);
                return false;
            }
        }
        return true;
    }

    // Turns the embedded command at `at` into a snapshot request and hands it to the frame vault.
    // The request also carries the channel's current bracketing mode and tag, so both must be up
    // to date before the call. Returns -1 when there is no image flow or no vault.
    static int FrameVaultCapture(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t at) {
        const sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        CFrameVault::sFrameVaultSnapShot q = {};
        q.reuse = c.U16(at + 12);
        q.numOfReqFrames = c.U16(at + 14);
        q.selection = c.U16(at + 16);
        q.pts = c.U64(at + 20);
        q.bracketingMode = vaultMode(r);
        // tagStep() has to run first, otherwise the snapshot would carry the tag of the previous
        // request.
        q.tag = x ? x->bracketTag : 0;
        q.indexMode = c.U16(at + 28);
        CLogger::Print("FV Capture: ch:0x%x num:%u retain:%u fstype:%u ts:%u mode:%u bktag:0x%x rqtype:%u\n", c.Word(),
                       q.numOfReqFrames, q.reuse, q.selection, static_cast<unsigned>(q.pts), q.bracketingMode, q.tag,
                       q.indexMode);
        for (uint32_t k = 0; k < q.numOfReqFrames; ++k) {
            q.index[k] = static_cast<int8_t>(c.U8(at + 30 + 2 * k));
            q.frameType[k] = c.U8(at + 31 + 2 * k);
            CLogger::Print("-- frameIdx[%d]:%u frameType[%d]:%u\n", static_cast<int>(k), q.index[k],
                           static_cast<int>(k), q.frameType[k]);
        }
        // The mask comes from the embedded command's word at offset 8, not from the outer message.
        // Bit 31 is stripped, so 0x80030000 gives 0x3, channels 0 and 1.
        if (r.hIC) r.hIC->PropertyWrite(r.channel, kCaptureChannels, (c.U32(at + 8) >> 16) & 0x7FFF);
        CFrameVault* fv = s.ImageFlow() ? s.ImageFlow()->FrameVaultGet() : nullptr;
        // With bit 31 set the word names several channels and is passed whole; otherwise the
        // request is addressed to the master of the single channel.
        const uint64_t target = (c.Word() & 0x80000000u) ? c.Word() : masterOf(r.channel);
        return fv ? fv->SnapShot(target, &q) : -1;
    }

    // Falls back to the channel itself when there is no configurator or it answers with a negative
    // number, so callers get a channel number without an error case to handle.
    static uint64_t masterOf(uint64_t ch) {
        const int32_t m = CSystemConfigurator::instance
                              ? CSystemConfigurator::instance->MasterChannelGet(static_cast<uint32_t>(ch))
                              : -1;
        return m < 0 ? ch : static_cast<uint64_t>(m);
    }

    // The static_casts check nothing at run time, so this depends on hAF holding a CAFCorvane. A
    // channel without an AF filter yields null, which the callers test for.
    static CAFCorvane* focus(sDSCChannelInfo& r) {
        return r.hAF ? static_cast<CAFCorvane*>(static_cast<CAFBase*>(r.hAF)) : nullptr;
    }

    // Suspends the channel's autofocus for the burst and then informs the lens drivers. In raw
    // reprocess mode 2 both steps are skipped. The answer is 0 on every path, so a missing filter
    // or lens does not fail the burst.
    static int BracketingCaptureFocusHelper(Rilo& s, sDSCChannelInfo& r, bool multi) {
        if (r.rawReprocessMode == 2) return 0;
        const uint64_t reference = s.mMsSync ? masterOf(r.channel) : r.channel;
        // The partner is channel 1 when the reference is channel 0, and channel 0 for any other
        // reference.
        const sDSCChannelInfo* partner = s.Channel(reference == 0 ? 1 : 0);
        // The focus covers both cameras only for a multi-camera word under synchronisation, and
        // only if the partner's minFrameSkipRatio is 1.
        const bool both = multi && s.mMsSync && partner && partner->minFrameSkipRatio == 1;
        // A channel without a lens has nothing to focus: the AF filter
        // would owe its answer until a focus that never comes.
        CImageFlowRidez* flow = s.RiloFlow();
        CLensControllerPemba* lens = flow ? flow->LensControllerGet() : nullptr;
        if (CAFCorvane* af = lens && lens->LensDeviceGet(r.channel) ? focus(r) : nullptr)
            af->FocusAndSuspendForBracket(r.channel, both);
        // This runs even if no lens device was found for the AF step, because LensBracketMode()
        // looks its drivers up by itself.
        LensBracketMode(s, r, multi);
        return 0;
    }
    // Modes 1 and 8 tell the lens drivers of the burst (the reference
    // channel's, or channels 0 and 1 for a multi-camera one).
    static void LensBracketMode(Rilo& s, sDSCChannelInfo& r, bool multi) {
        // The test is on the mode stored in the channel, not on the mode a handler writes into its
        // record.
        if (r.bracketingMode != 1 && r.bracketingMode != 8) return;
        CImageFlowRidez* flow = s.RiloFlow();
        CLensControllerPemba* lens = flow ? flow->LensControllerGet() : nullptr;
        const uint64_t reference = s.mMsSync ? masterOf(r.channel) : r.channel;
        // The second target is read only for a multi-camera burst; a single one stops after the
        // reference channel.
        const uint64_t targets[2] = {multi ? 0 : reference, 1};
        for (uint32_t k = 0; lens && k < (multi ? 2u : 1u); ++k)
            if (CLensCtrlDrv* d = lens->LensDriver(targets[k]))
                d->PropertyAccess(kLensBracketProperty, r.bracketingMode, true);
    }

    // The burst's AF windows on every channel of the word's mask (and the
    // partner's block while dual statistics are on); an index past the 16
    // windows is not sent.
    static int AFWindowOverride4Bracketing(Rilo& s, sDSCCmd& c, uint32_t n, uint32_t at) {
        // The caller must have limited n to 16 and made sure that the list lies inside the
        // message. With n at 0 the filters are not touched, not even by the closing "configured"
        // call.
        if (n == 0) return 0;
        // Bits 16 to 30 select the channels, so 0x80030000 addresses channels 0 and 1. Channels
        // without a statistics filter are passed over without an error.
        const uint32_t mask = (c.Word() >> 16) & 0x7FFF;
        int res = 0;
        for (uint64_t ch = 0; ch < s.ChannelCount(); ++ch) {
            if (!(mask & (1u << ch))) continue;
            sDSCChannelInfo* r = s.Channel(ch);
            sDSCChannelInfoRilo* x = s.RiloChannel(ch);
            if (!r || !x || !x->algoFEStat) continue;
            sDSCChannelInfoRilo* partner = r->useSecondaryStatAF ? s.RiloChannel(ch == 0 ? 1 : 0) : nullptr;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t e = at + kWindowBytes * k, index = c.U32(e);
                if (index >= kAfWindows) continue;
                const Rilo::sNormRect w = {c.U16(e + 4), c.U16(e + 6), c.U16(e + 8), c.U16(e + 10)};
                sBTRect R = {};
                // The host's four normalised values are mapped to statistics coordinates with the
                // settings of this channel, and the partner receives the same mapped rectangle.
                Rilo::StatWindowMap(r, &w, &R);
                CLogger::Print("[%s: %.6f] [CH%zu] AFWIN[%d]=[%d %d %d %d]\n", s.Name(), IspSeconds(),
                               static_cast<size_t>(ch), static_cast<int>(index), R.x, R.y, R.width, R.height);
                // Results are gathered with OR: one failure marks the whole call as failed, yet
                // the remaining windows and channels are still set.
                res |= x->algoFEStat->AFWindow4BracketCaptureSet(static_cast<int>(index), &R, true);
                if (partner && partner->algoFEStat)
                    res |= partner->algoFEStat->AFWindow4BracketCaptureSet(static_cast<int>(index), &R, true);
            }
            // Sent once per channel after its windows, also when some of them were left out for
            // their index.
            res |= x->algoFEStat->AFWindow4BracketCaptureConfigured(true);
            if (partner && partner->algoFEStat) res |= partner->algoFEStat->AFWindow4BracketCaptureConfigured(true);
        }
        return res;
    }

    // Hands the exposure filter views of the record at its fixed places: the start, the lists at
    // 20, the patterns at 260 and the probes at 308. Without a flow or a filter the answer is -1.
    static int aeSet(Rilo& s, sDSCChannelInfo& r, const uint8_t* record) {
        CAEBase::sAEBracketingParams p =
            CAEBase::sAEBracketingParams::FromRecord(record, record + kListAt, record + kPatternAt, record + kProbeAt);
        CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
        return ae ? ae->BracketingParamsSet(r.channel, &p, true) : -1;
    }

    // What the exposure filter and the snapshot answered, for the summary.
    struct sResults {
        // Both start at 0, so a summary printed after a refused burst shows 0 for them; Run()
        // fills the caller's copy only once it has reached the end.
        int ae = 0, fv = 0;
    };

    // The steps every form shares: refused (status 1) on a stopped
    // channel, with no brackets or with more than the record holds, or
    // with a snapshot the history cannot take; then the focus, the AF
    // windows, the record, the tag and the snapshot.
    static int Run(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, const sForm& f, uint32_t count, uint8_t* record,
                   sResults* out = nullptr) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        // The offset is tested first, so a form without a snapshot does not take byte 0 of the
        // message for its flag.
        const bool snapshot = f.vaultFlagAt && c.U8(f.vaultFlagAt) != 0;
        const uint32_t windows = f.windowsCountAt ? c.U16(f.windowsCountAt) : 0;
        // These cases are reported through the status alone and return 0, unlike the oversized
        // requests below, which also return -1.
        if (!x || !r.streaming || count == 0) {
            c.status = 1;
            return 0;
        }
        // The true count arrives here, although the record was filled with 12 entries at most. A
        // host count of 20 is therefore turned down instead of being shortened. The snapshot is
        // examined only if its flag is set.
        if (count > f.maxCount || windows > kAfWindows || (snapshot && !snapShotValid(s, c, f.vaultAt))) {
            CLogger::Print("[%s] CH = 0x%x bracketing refused: %u brackets (at most %u), %u AF windows\n", s.Name(),
                           c.Word(), count, f.maxCount, windows);
            c.status = 1;
            return -1;
        }
        int res = 0;
        // Focus and windows go ahead of the exposure record, so autofocus is already suspended
        // when the filter learns of the burst.
        if (f.focus) {
            res |= BracketingCaptureFocusHelper(s, r, (c.Word() & 0x80000000u) != 0);
            res |= AFWindowOverride4Bracketing(s, c, windows, f.windowsAt);
        }
        // Placed after the refusals, so a refused request does not use up a tag, and before the
        // snapshot, which copies the tag.
        tagStep(*x, snapshot);
        sResults got;
        got.ae = aeSet(s, r, record);
        // The snapshot is requested even if the exposure filter answered with an error; the OR
        // below still reports that error.
        if (snapshot) got.fv = FrameVaultCapture(s, r, c, f.vaultAt);
        if (out) *out = got;
        return res | got.ae | got.fv;
    }

    // Must be the first write to the record, because it clears all 1124 bytes and the handlers
    // count on unset entries being 0. Byte 4 holds bit 31 of the word, the multi-camera mark, and
    // byte 16 the count held to 12.
    static void header(uint8_t* record, sDSCCmd& c, uint32_t mode, uint32_t count) {
        memset(record, 0, kRecordBytes);
        put<uint32_t>(record, 0, mode);
        record[4] = static_cast<uint8_t>(c.Word() >> 31);
        record[16] = static_cast<uint8_t>(std::min(count, kBrackets));
    }
    // The count exactly as the host sent it; Run() needs this one to notice an excess.
    static uint32_t brackets(sDSCCmd& c, const sForm& f) { return c.U16(f.countAt); }
    // The bound for loops that fill or print the lists. It keeps them inside the record for an
    // excessive count, since the record is built before Run() gets to refuse it.
    static uint32_t inRecord(uint32_t count) { return std::min(count, kBrackets); }

    // The channel's focus-delta table into the record's two arrays (0
    // beyond its count); `second` false leaves the second array 0.
    static void focusDeltas(Rilo& s, sDSCChannelInfo& r, uint8_t* record, bool second) {
        const sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return;
        // Each array has 12 two-byte entries, so the first covers 212 to 236 and the second 236 to
        // 260, where the patterns start. Entries past the count keep the zeros from header(),
        // which must have run before.
        for (uint32_t i = 0; i < x->focusDeltaCount && i < kBrackets; ++i) {
            put<int16_t>(record, 212 + 2 * i, x->focusDelta[0][i]);
            if (second) put<int16_t>(record, 236 + 2 * i, x->focusDelta[1][i]);
        }
    }

    // These six ids are handled by the same functions as the forms beside them in kRows and differ
    // by the focus-delta table added to the record.
    static bool sdof(uint16_t id) { return id >= 0x24B && id <= 0x250; }

    // 0x222, 0x24C: the EV list, the exposure and gain limits at 232, 236.
    static int Params(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // The mode is the channel's stored one; this form does not carry a mode of its own. The
        // forms with a fixed mode write it into the record only, and their snapshot still reports
        // the channel's.
        const uint32_t n = brackets(c, kParams), mode = vaultMode(r);
        uint8_t record[kRecordBytes];
        header(record, c, mode, n);
        put<uint32_t>(record, 8, c.U32(232));
        put<uint32_t>(record, 12, c.U32(236));
        for (uint32_t i = 0; i < inRecord(n); ++i) put<uint16_t>(record, kListAt + 2 * i, c.U16(14 + 2 * i));
        if (sdof(c.Id())) focusDeltas(s, r, record, false);
        sResults got;
        const int res = Run(s, r, c, kParams, n, record, &got);
        s.Print("[%s] CH = 0x%x AE Bracketing Set [count #%d, mode %d, GB 0x%x, MaxInt %d, maxGain 0x%x]\n", s.Name(),
                c.Word(), static_cast<int>(n), static_cast<int>(mode), c.Word() >> 16, static_cast<int>(c.U32(232)),
                c.U32(236));
        s.Print("\t\t afWin #%d\n", static_cast<int>(c.U16(38)));
        s.Print("\t\t FV brackets [en %d retain %d numFrames %d] AE %u, FV %u, %s\n", c.U8(240), c.U16(256), c.U16(258),
                static_cast<unsigned>(got.ae), static_cast<unsigned>(got.fv), failed(res));
        return res;
    }

    // 0x233, 0x24B: exposures and gains as given.
    static int Manual(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t n = brackets(c, kManual), mode = vaultMode(r);
        uint8_t record[kRecordBytes];
        header(record, c, mode, n);
        // Among the handlers that go through Run(), this is the one that sets byte 5.
        record[5] = 1;
        // Exposures are 32 bits wide from 20 and gains 16 bits from 68; 12 exposures end exactly
        // at 20 + 48 = 68.
        for (uint32_t i = 0; i < inRecord(n); ++i) {
            put<uint32_t>(record, 20 + 4 * i, c.U32(16 + 4 * i));
            put<uint16_t>(record, 68 + 2 * i, c.U16(64 + 2 * i));
        }
        if (sdof(c.Id())) focusDeltas(s, r, record, false);
        sResults got;
        const int res = Run(s, r, c, kManual, n, record, &got);
        s.Print("[%s] CH = 0x%x AE Bracketing Set [#%d, mode %d],%s FV [%d retain %d num %d] AE %u, FV %u\n", s.Name(),
                c.Word(), static_cast<int>(n), static_cast<int>(mode), failed(res), c.U8(284), c.U16(300), c.U16(302),
                static_cast<unsigned>(got.ae), static_cast<unsigned>(got.fv));
        for (uint32_t i = 0; i < inRecord(n); ++i)
            s.Print(" Bracketing [#%d, Exposure %d, Gain 0x%x]\n", static_cast<int>(i),
                    static_cast<int>(c.U32(16 + 4 * i)), c.U16(64 + 2 * i));
        return res;
    }

    // 0x23D, 0x24D: mode 3, the exposure limit and a 16-bit gain limit.
    static int OisParams(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t n = brackets(c, kParams);
        uint8_t record[kRecordBytes];
        header(record, c, 3, n);
        put<uint32_t>(record, 8, c.U32(232));
        // Only 16 bits are read here, where Params() takes 32 from the same offset.
        put<uint32_t>(record, 12, c.U16(236));
        for (uint32_t i = 0; i < inRecord(n); ++i) put<uint16_t>(record, kListAt + 2 * i, c.U16(14 + 2 * i));
        if (sdof(c.Id())) focusDeltas(s, r, record, false);
        sResults got;
        const int res = Run(s, r, c, kParams, n, record, &got);
        s.Print(
            "[%s] CH = 0x%x   OIS AE Bracketing Set [count #%d, mode %d, MaxInt %d, maxGain 0x%x], afWin #%d %s FV "
            "brackets [en %d retain %d numFrames %d] AE %u, FV %u\n",
            s.Name(), c.Word(), static_cast<int>(n), 3, static_cast<int>(c.U32(232)), c.U16(236),
            static_cast<int>(c.U16(38)), failed(res), c.U8(240), c.U16(256), c.U16(258), static_cast<unsigned>(got.ae),
            static_cast<unsigned>(got.fv));
        return res;
    }

    // 0x246, 0x24E: mode 9, the main camera's and the secondary's lists.
    static int DualManual(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t n = brackets(c, kManual);
        uint8_t record[kRecordBytes];
        header(record, c, 9, n);
        // Four packed lists: the main exposures at 20 and gains at 68, the secondary ones at 92
        // and 140. The last ends at 164. In the message the secondary lists run from 336 to 408,
        // the size given for this form in kRows.
        for (uint32_t i = 0; i < inRecord(n); ++i) {
            put<uint32_t>(record, 20 + 4 * i, c.U32(16 + 4 * i));
            put<uint16_t>(record, 68 + 2 * i, c.U16(64 + 2 * i));
            put<uint32_t>(record, 92 + 4 * i, c.U32(336 + 4 * i));
            put<uint16_t>(record, 140 + 2 * i, c.U16(384 + 2 * i));
        }
        if (sdof(c.Id())) focusDeltas(s, r, record, true);
        const int res = Run(s, r, c, kManual, n, record);
        s.Print("[%s] CH = 0x%x   AE Dual Manual Bracketing Set [#%d, mode %d], %s\n", s.Name(), c.Word(),
                static_cast<int>(n), 9, failed(res));
        for (uint32_t i = 0; i < inRecord(n); ++i)
            s.Print(" Dual Manual Bracketing [#%d, M Exp %d, M Gain 0x%x, S Exp %d, S Gain 0x%x]\n",
                    static_cast<int>(i), static_cast<int>(c.U32(16 + 4 * i)), c.U16(64 + 2 * i),
                    static_cast<int>(c.U32(336 + 4 * i)), c.U16(384 + 2 * i));
        return res;
    }

    // 0x248, 0x250: mode 8, a second value per bracket from 292.
    static int DualOisParams(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t n = brackets(c, kParams);
        uint8_t record[kRecordBytes];
        header(record, c, 8, n);
        put<uint32_t>(record, 8, c.U32(232));
        put<uint32_t>(record, 12, c.U16(236));
        for (uint32_t i = 0; i < inRecord(n); ++i) {
            put<uint16_t>(record, kListAt + 2 * i, c.U16(14 + 2 * i));
            // The second list starts right after the first, 20 + 24 = 44. Its source, 292 to 316,
            // lies behind the snapshot part of the common form.
            put<uint16_t>(record, 44 + 2 * i, c.U16(292 + 2 * i));
        }
        if (sdof(c.Id())) focusDeltas(s, r, record, true);
        const int res = Run(s, r, c, kParams, n, record);
        for (uint32_t i = 0; i < inRecord(n); ++i)
            s.Print(
                "[%s] CH = %x %x Dual OIS AE Bracketing Set [count #%d, mode %d, type [%u, %u], MaxInt %d, maxGain "
                "0x%x], afWin #%dFV %d [%d %d] %s\n",
                s.Name(), c.Word(), i, static_cast<int>(n), 8, c.U16(14 + 2 * i), c.U16(292 + 2 * i),
                static_cast<int>(c.U32(232)), c.U16(236), static_cast<int>(c.U16(38)), c.U8(240), c.U16(256),
                c.U16(258), failed(res));
        return res;
    }

    // 0x247, 0x24F: the RGB pair's form, or the RGB and infrared pair's
    // when the channel's master is the infrared camera (0x247 only).
    static int DualParams(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint64_t kInfraredMaster = 2;
        // The id is tested as well as the master, so 0x24F takes the RGB path even under the
        // infrared master.
        const bool ir = c.Id() == 0x247 && masterOf(r.channel) == kInfraredMaster;
        const uint32_t n = brackets(c, kParams);
        const uint32_t fv = vaultMode(r);
        // For the infrared pair a stored mode of 5, 6 or 7 is kept and anything else becomes 7:
        // mode 6 stays 6, mode 1 turns into 7. The RGB pair uses the stored mode unchanged.
        const uint32_t mode = ir ? (fv >= 5 && fv <= 7 ? fv : 7) : fv;
        uint8_t record[kRecordBytes];
        header(record, c, mode, n);
        record[6] = ir ? 1 : 0;
        put<uint32_t>(record, 8, c.U32(232));
        put<uint32_t>(record, 12, c.U32(236));
        for (uint32_t i = 0; i < inRecord(n); ++i) {
            put<uint16_t>(record, kListAt + 2 * i, c.U16(14 + 2 * i));
            if (!ir) {
                put<uint16_t>(record, 44 + 2 * i, c.U16(292 + 2 * i));
                continue;
            }
            const uint16_t k = c.U16(292 + 2 * i);
            // Only codes 1 to 4 count here. The flood code 0x1000, which pattern() alone would
            // turn into 3, gives 0.
            const uint32_t p = k >= 1 && k <= 4 ? pattern(k) : 0;
            put<uint32_t>(record, kPatternAt + 4 * i, p);
            s.Print("[%s] CH = 0x%x:RGB+IR BKT mode %d: IR pat[%i] = %d\n", s.Name(), c.Word(), static_cast<int>(mode),
                    static_cast<int>(i), static_cast<int>(p));
        }
        if (c.Id() == 0x24F) focusDeltas(s, r, record, true);
        sForm f = kParams;
        // Clearing this in a copy of the form skips the autofocus step and the AF windows for the
        // infrared pair, while the limits on windows and snapshot still apply.
        f.focus = !ir;
        const int res = Run(s, r, c, f, n, record);
        s.Print(ir ? "[%s] CH = 0x%x %zu AE RGB+IR Bracketing Set [count #%d, mode %d, GB 0x%x, MaxInt %d, maxGain "
                     "0x%x], afWin #%dFV %d [%d %d] %s\n"
                   : "[%s] CH = 0x%x %zu AE DUAL Bracketing Set [count #%d, mode %d, GB 0x%x, MaxInt %d, maxGain "
                     "0x%x], afWin #%dFV %d [%d %d] %s\n",
                s.Name(), c.Word(), static_cast<size_t>(r.channel), static_cast<int>(n), static_cast<int>(mode),
                c.Word() >> 16, static_cast<int>(c.U32(232)), c.U32(236), static_cast<int>(c.U16(38)), c.U8(240),
                c.U16(256), c.U16(258), failed(res));
        return res;
    }

    // 0x251: mode 14, each bracket's projector setting in a 72-byte slot.
    static int ProjectorManual(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kSettingAt = 336, kSettingBytes = 68, kSlotBytes = 72;
        const uint32_t n = brackets(c, kProjector);
        uint8_t record[kRecordBytes];
        header(record, c, 14, n);
        for (uint32_t i = 0; i < inRecord(n); ++i) {
            put<uint32_t>(record, 20 + 4 * i, c.U32(16 + 4 * i));
            put<uint16_t>(record, 68 + 2 * i, c.U16(64 + 2 * i));
            // A slot is 72 bytes but a setting only 68, so the last 4 bytes of each slot keep the
            // zeros from header(). The twelfth setting ends at 336 + 816 = 1152 in the message,
            // the size given in kRows.
            memcpy(record + kPatternAt + kSlotBytes * i, c.m + kSettingAt + kSettingBytes * i, kSettingBytes);
        }
        const int res = Run(s, r, c, kProjector, n, record);
        s.Print("[%s] CH = 0x%x  AE-Projector Manual Bracketing Set [#%d], %s\n", s.Name(), c.Word(),
                static_cast<int>(n), failed(res));
        for (uint32_t i = 0; i < inRecord(n); ++i) {
            const uint32_t e = kSettingAt + kSettingBytes * i;
            s.Print(" Bracketing [#%d, ExpTime %d, Gain 0x%x, Proj (%u, %u, %u)]\n", static_cast<int>(i),
                    static_cast<int>(c.U32(16 + 4 * i)), c.U16(64 + 2 * i), c.U32(e + 12), c.U32(e + 24),
                    c.U32(e + 36));
        }
        return res;
    }

    // 0x3002: mode 10, strobe codes as patterns, a probe per bracket.
    static int TaviManual(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t n = brackets(c, kProjector);
        uint8_t record[kRecordBytes];
        header(record, c, 10, n);
        for (uint32_t i = 0; i < inRecord(n); ++i) {
            put<uint32_t>(record, 20 + 4 * i, c.U32(16 + 4 * i));
            put<uint16_t>(record, 68 + 2 * i, c.U16(64 + 2 * i));
            put<uint32_t>(record, 164 + 4 * i, c.U32(112 + 4 * i));
            // Host codes are translated on the way in; 12 patterns of 4 bytes fill 260 to 308 and
            // leave the probe area from 308 alone. The probe values go to 320, not to kProbeAt.
            put<uint32_t>(record, kPatternAt + 4 * i, pattern(c.U16(88 + 2 * i)));
            put<uint16_t>(record, 320 + 2 * i, c.U16(160 + 2 * i));
        }
        const int res = Run(s, r, c, kProjector, n, record);
        s.Print("[%s] CH = 0x%x  TAVI-Projector Manual Bracketing Set [#%d], %s\n", s.Name(), c.Word(),
                static_cast<int>(n), failed(res));
        for (uint32_t i = 0; i < inRecord(n); ++i)
            s.Print("\t\t [#%d, ExpTime %d, Gain 0x%x, strobePattern %u, probe %u]\n", static_cast<int>(i),
                    static_cast<int>(c.U32(16 + 4 * i)), c.U16(64 + 2 * i), pattern(c.U16(88 + 2 * i)),
                    c.U16(160 + 2 * i));
        return res;
    }

    // 0x3003: mode 11, two brackets a pair (10 without pairs).
    static int TaviDoublet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kNoPairBrackets = 10;
        const uint32_t pairs = c.U16(12);
        // Four pairs make 8 brackets and six make 12. More than six give 13, a count past the
        // limit chosen so that Run() refuses the request; the loops below still stop at six pairs.
        const uint32_t n = pairs == 0 ? kNoPairBrackets : pairs > kPairs ? kBrackets + 1 : 2 * pairs;
        uint8_t record[kRecordBytes];
        header(record, c, 11, n);
        put<uint16_t>(record, kProbeAt, c.U16(14));
        put<uint32_t>(record, 312, c.U16(16));
        put<uint32_t>(record, 316, c.U16(18));
        for (uint32_t i = 0; i < std::min(pairs, kPairs); ++i) {
            // The two host tables change places: the one at 44 goes to 320 and the one at 20 to
            // 344. Each 32-bit host value is cut to its low 16 bits.
            put<uint16_t>(record, 320 + 2 * i, static_cast<uint16_t>(c.U32(44 + 4 * i)));
            put<uint16_t>(record, 344 + 2 * i, static_cast<uint16_t>(c.U32(20 + 4 * i)));
        }
        const int res = Run(s, r, c, kProjector, n, record);
        s.Print("[%s] CH = 0x%x  TAVI-Projector Doublet Bracketing Set #%d, rnd %d, powerProfile %d(%d), %s\n",
                s.Name(), c.Word(), static_cast<int>(pairs), c.U16(14), c.U16(16), c.U16(18), failed(res));
        for (uint32_t i = 0; i < std::min(pairs, kPairs); ++i)
            s.Print(" ---- pair[%i] order %d, probePattern %d\n", static_cast<int>(i),
                    static_cast<int>(c.U32(20 + 4 * i)), static_cast<int>(c.U32(44 + 4 * i)));
        return res;
    }

    // 0x3004: the secret-validation request (mode 12) with its three
    // values where the filter reads its probe requests.
    static int TaviSecret(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kProfiles = 4, kSecretMode = 12;
        uint32_t profile = c.U16(16);
        // Profiles 0 to 4 are accepted. A higher one is logged and replaced by 0, and the request
        // goes on.
        if (profile > kProfiles) {
            s.Print("[%s] CH = 0x%x  TAVI-Projector secret validation Set: invalid profile %u\n", s.Name(), c.Word(),
                    profile);
            profile = 0;
        }
        uint8_t record[kRecordBytes];
        // The count is fixed at 1, because Run() would treat 0 as an empty request and answer
        // status 1.
        header(record, c, kSecretMode, 1);
        put<uint16_t>(record, kProbeAt, c.U16(12));
        put<uint32_t>(record, 312, profile);
        put<uint16_t>(record, 320, c.U16(14));
        const int res = Run(s, r, c, kProjector, 1, record);
        s.Print("[%s] CH = 0x%x  TAVI-Projector secret validation Set: useDoublet %u, profile %u, probePattern %u %s\n",
                s.Name(), c.Word(), c.U16(12), profile, c.U16(14), failed(res));
        return res;
    }

    // The infrared channel's repeat sequence: its checks, then the
    // exposure filter's; a cancel hands it an empty one.
    static CAECorvaneIR* infrared(Rilo& s) {
        // Null when there is no flow; both repeat handlers turn a null filter into a result of -1.
        CImageFlowRidez* flow = s.RiloFlow();
        return flow ? flow->AEIRGet() : nullptr;
    }
    static int RepeatSequence(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint64_t kInfrared = 3;
        // The count is held to 12 and to the codes that really arrived. A message of 24 bytes has
        // room for (24 - 14) / 2 = 5 codes, whatever its count says. The subtraction needs a
        // length of at least 14, the size listed for this id.
        const uint32_t n = std::min<uint32_t>({c.U16(12), kBrackets, (c.length - 14) / 2});
        if (r.channel != kInfrared) {
            c.status = 1;
            return -1;
        }
        uint32_t floods = 0;
        bool refused = false;
        sAEProjectorRepeatSequenceParams p = {};
        // The length of the sequence doubles as its enable value, so a count of 0 hands over the
        // same empty block as RepeatCancel().
        p.enable = static_cast<uint8_t>(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = pattern(c.U16(14 + 2 * i));
            memcpy(p.sequence + 4 * i, &k, 4);
            floods += k == 3;
            // Two floods in a row are refused. Offset 12 + 2 * i is the code before the current
            // one, so i must be above 0.
            if (k == 3 && i > 0 && pattern(c.U16(12 + 2 * i)) == 3) refused = true;
        }
        // The sequence repeats, so its last entry is followed by its first: flood, code 1, flood
        // is refused too. A single flood is allowed by the n > 1 test.
        if (n > 1 && pattern(c.U16(14)) == 3 && pattern(c.U16(14 + 2 * (n - 1))) == 3) refused = true;
        // A refused sequence does not reach the filter, so whatever it was running before is left
        // as it is.
        CAECorvaneIR* ae = refused ? nullptr : infrared(s);
        const int res = refused ? -1 : ae ? ae->ProjectorRepeatParamsSet(kInfrared, &p, true) : -1;
        s.Print("[%s] CH = 0x%x  Projector repeat sequence %s, [#%d] with %u flood, %s\n", s.Name(), c.Word(),
                refused ? "refused" : "set", static_cast<int>(n), floods, failed(res));
        for (uint32_t i = 0; i < n; ++i)
            s.Print("\t\t [#%d, strobePattern %u]\n", static_cast<int>(i), pattern(c.U16(14 + 2 * i)));
        if (refused) c.status = 1;
        return res;
    }
    static int RepeatCancel(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // A zeroed block has enable 0 and no patterns, which is how the filter is told to stop.
        const sAEProjectorRepeatSequenceParams p = {};
        CAECorvaneIR* ae = infrared(s);
        const int res = ae ? ae->ProjectorRepeatParamsSet(r.channel, &p, true) : -1;
        s.Print("[%s] CH = 0x%x  Projector repeat sequence canceled. Projector is off. %s\n", s.Name(), c.Word(),
                failed(res));
        return res;
    }

    // The unified forms' per-bracket entry: {ratio, secondary ratio,
    // exposure type, ratio mode, capture type, spare}.
    struct sUnifiedForm {
        uint32_t mode, countAt, windowsCountAt, waitAt, windowsAt, vaultAt, maxCount;
    };
    static void unifiedEntry(uint8_t* record, sDSCCmd& c, uint32_t at, uint32_t i, bool secondary) {
        const uint32_t e = at + 8 * i;
        // The primary camera's byte lists start at 7, 19 and 31 and end at 43, one byte short of
        // the 16-bit lists at 44 and 68. The secondary ones start 85 further on, at 92, 104 and
        // 116, and end at 128 without that gap, hence the extra -1 below: 44 + 85 - 1 = 128 and 68
        // + 85 - 1 = 152.
        const uint32_t base = secondary ? 85 : 0;  // the secondary camera's fields
        record[7 + base + i] = c.U8(e + 4);
        record[19 + base + i] = c.U8(e + 6);
        record[31 + base + i] = c.U8(e + 5);
        put<uint16_t>(record, 44 + base + 2 * i - (secondary ? 1 : 0), c.U16(e));
        put<uint16_t>(record, 68 + base + 2 * i - (secondary ? 1 : 0), c.U16(e + 2));
    }
    // The burst's focus: a wait of 1 ms or more suspends the AF for it,
    // else only the lens hears of the mode.
    static int unifiedFocus(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, int32_t wait) {
        CAFCorvane* af = focus(r);
        if (wait < 1) {
            LensBracketMode(s, r, (c.Word() & 0x80000000u) != 0);
            return 0;
        }
        // The host's milliseconds are handed over multiplied by 1000, so 50 becomes 50000. It is
        // set ahead of the helper, which starts the focus and suspends autofocus.
        if (af) af->FocusAndSuspendForBracketParams(r.channel, static_cast<uint32_t>(wait) * 1000);
        return BracketingCaptureFocusHelper(s, r, (c.Word() & 0x80000000u) != 0);
    }
    // What every unified form does after its record: the capture mode, the
    // tag, the capture's channel mask and the snapshot.
    static int unifiedTail(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t mode, uint32_t count, uint32_t vaultAt) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        const uint32_t frames = c.U16(vaultAt + 14);
        // Stored before the snapshot, which reports the mode through vaultMode(). The value stays
        // in the channel and is what later Params() requests use as their mode.
        r.bracketingMode = mode;
        // A request with no brackets still advances the count but leaves bit 16 clear.
        if (x) tagStep(*x, frames != 0, count != 0);
        // A single-channel word gets a mask of its own bit, so channel 2 gives 0x4. If the
        // snapshot below runs, it writes this property again with the embedded command's mask.
        const uint32_t mask = (c.Word() & 0x80000000u) ? (c.Word() >> 16) & 0x7FFF : 1u << r.channel;
        if (r.hIC) r.hIC->PropertyWrite(r.channel, kCaptureChannels, mask);
        // A multi-camera word goes to the vault even with 0 frames; a single-channel one needs at
        // least one frame.
        return frames != 0 || (c.Word() & 0x80000000u) ? FrameVaultCapture(s, r, c, vaultAt) : 0;
    }
    // True tells the caller to stop, with the status already set. Callers then use hIC to choose
    // the result: 0 when the channel has no capture, -1 when the request itself was turned down.
    // These forms have no snapshot flag, so the embedded command is checked even when it asks for
    // no frames.
    static bool unifiedRefused(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t windows, uint32_t vaultAt) {
        if (!r.hIC) {
            c.status = 1;
            return true;
        }
        if (windows <= kAfWindows && snapShotValid(s, c, vaultAt)) return false;
        CLogger::Print("[%s] CH = 0x%x unified bracketing refused: %u AF windows\n", s.Name(), c.Word(), windows);
        c.status = 1;
        return true;
    }

    // 0x25B, 0x25C: one camera's table at 212 (and the dual form's second
    // at 308); the count held to 12. The dual form's primary table is the
    // statistics master's, the infrared camera's strobe codes its patterns.
    static int Unified(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint64_t kInfrared = 3, kInfraredMaster = 2;
        const bool dual = c.Id() == 0x25C;
        // The parts are packed: 16 windows from 20 end at 212, a table of 12 eight-byte entries
        // ends at 308, and the dual form's second at 404, where its snapshot begins.
        const uint32_t vaultAt = dual ? 404 : 308, mode = dual ? 16 : 15;
        const uint32_t n = std::min<uint32_t>(c.U16(12), kBrackets), windows = c.U16(14);
        if (unifiedRefused(s, r, c, windows, vaultAt)) return r.hIC ? -1 : 0;
        int res = 0;
        // The infrared channel and an empty request skip the filter and the capture types, but
        // still pass through unifiedTail(), so the mode, the tag and the snapshot are handled.
        if (r.channel != kInfrared && n != 0) {
            uint8_t record[kRecordBytes] = {};
            // This record is not laid out like the one from header(): the count is in byte 6 and
            // byte 5 marks the infrared pair.
            put<uint32_t>(record, 0, mode);
            record[4] = static_cast<uint8_t>(c.Word() >> 31);
            record[6] = static_cast<uint8_t>(n);
            const uint64_t M = s.mMsSync ? masterOf(r.channel) : r.channel;
            const CSystemConfigurator* sc = CSystemConfigurator::instance;
            // The statistics master counts only while its mode is on and its number is not
            // negative; otherwise the channel's master stands in for it.
            const uint64_t S = sc && sc->StatsMasterModeGet() && sc->StatsMasterGet() >= 0
                                   ? static_cast<uint64_t>(sc->StatsMasterGet())
                                   : M;
            const bool ir = dual && M == kInfraredMaster;
            // With master 0 and statistics master 1 the dual form's tables swap, so 308 becomes
            // the primary and 212 the secondary. Under master 2 they do not swap, because the
            // infrared path expects strobe codes in the table at 308.
            const uint32_t primary = !dual || S == M || M == kInfraredMaster ? 212 : 308;
            for (uint32_t i = 0; i < n; ++i) unifiedEntry(record, c, primary, i, false);
            if (dual) {
                record[5] = ir ? 1 : 0;
                const uint32_t second = primary == 212 ? 308 : 212;
                for (uint32_t i = 0; i < n; ++i) {
                    if (!ir) {
                        unifiedEntry(record, c, second, i, true);
                        continue;
                    }
                    // The infrared camera takes over the primary's capture types, since the first
                    // field of its own entries is used as a strobe code. The patterns go behind
                    // the secondary lists, which end at 176.
                    record[104 + i] = record[19 + i];
                    put<uint32_t>(record, 176 + 4 * i, pattern(c.U16(second + 8 * i)));
                }
            }
            res |= unifiedFocus(s, r, c, c.Get<int32_t>(16));
            res |= AFWindowOverride4Bracketing(s, c, windows, 20);
            CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
            res |= ae ? ae->UnifiedBracketingParamsSet(r.channel, record, true) : -1;
            res |= ubCapture(s, r, record, n, dual, ir, M);
        }
        res |= unifiedTail(s, r, c, mode, n, vaultAt);
        s.Print("[%s] CH = 0x%x UB Set [count #%d, mode %d] %sFV brackets [retain %d numFrames %d] af %d\n", s.Name(),
                c.Word(), static_cast<int>(n), static_cast<int>(mode), failed(res), c.U16(vaultAt + 12),
                c.U16(vaultAt + 14), static_cast<int>(windows));
        return res;
    }
    // The capture types to the channel's capture; the dual form's
    // secondary ones to the infrared channel or the focus group's others.
    static int ubCapture(Rilo& s, sDSCChannelInfo& r, uint8_t* record, uint32_t n, bool dual, bool ir, uint64_t M) {
        constexpr uint64_t kInfrared = 3;
        // Offset 19 holds the primary capture types that unifiedEntry() wrote, one byte per
        // bracket. Any answer other than 0, or a missing capture, becomes -1.
        int res =
            r.hIC && r.hIC->UBCaptureFramePropertySet(r.channel, record + 19, nullptr, static_cast<uint8_t>(n)) == 0
                ? 0
                : -1;
        if (!dual) return res;
        // The infrared pair sends to channel 3. Otherwise the group is channels 0 and 4 (0x11) on
        // platforms 224 and 225, and channels 0 and 1 (0x3) elsewhere.
        const uint32_t group = ir ? 1u << kInfrared : FW_platformID == 224 || FW_platformID == 225 ? 0x11u : 0x3u;
        for (uint64_t k = 0; k < s.ChannelCount(); ++k) {
            sDSCChannelInfo* o = s.Channel(k);
            // The master is left out so that the secondary types do not replace its own; group
            // members without a capture are passed over.
            if (!(group >> k & 1) || k == M || !o || !o->hIC) continue;
            res |= o->hIC->UBCaptureFramePropertySet(k, record + 104, nullptr, static_cast<uint8_t>(n)) == 0 ? 0 : -1;
        }
        return res;
    }

    // 0x25D: up to three cameras' 340-byte entries from 216, the infrared
    // camera's strobe codes as patterns; more cameras or brackets than the
    // record holds refused with status 1.
    static int MultiUnified(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // A camera entry is a 4-byte kind and 12 brackets of 28 bytes, 4 + 336 = 340. Three
        // entries from 216 end at 1236, where the snapshot begins, and the 16 windows from 24 end
        // at 216.
        constexpr uint32_t kCameras = 3, kEntryBytes = 340, kEntriesAt = 216, kVaultAt = 1236, kMode = 17;
        const uint32_t cameras = c.U16(12), n = c.U16(14), windows = c.U16(16);
        if (unifiedRefused(s, r, c, windows, kVaultAt)) return r.hIC ? -1 : 0;
        // Checked before the copy below, since both numbers bound writes into the record. Unlike
        // Unified(), which cuts its count to 12, this form turns the request down.
        if (cameras > kCameras || n > kBrackets) {
            CLogger::Print("[%s] CH = 0x%x multi-camera bracketing refused: %u cameras, %u brackets\n", s.Name(),
                           c.Word(), cameras, n);
            c.status = 1;
            return -1;
        }
        // Eight bytes longer than the other records. The three entries behind the 8-byte head end
        // at 8 + 1020 = 1028, and the multi-camera mark is stored there.
        uint8_t record[kRecordBytes + 8] = {};
        put<uint32_t>(record, 0, kMode);
        put<uint16_t>(record, 4, static_cast<uint16_t>(cameras));
        put<uint16_t>(record, 6, static_cast<uint16_t>(n));
        record[1028] = static_cast<uint8_t>(c.Word() >> 31);
        for (uint32_t j = 0; j < cameras; ++j) {
            uint8_t* e = record + 8 + kEntryBytes * j;
            memcpy(e, c.m + kEntriesAt + kEntryBytes * j, kEntryBytes);
            uint32_t kind;
            memcpy(&kind, e, 4);
            // Kind 3 entries carry strobe codes in the first two bytes of each bracket, and these
            // are replaced in the record copy, not in the message. Entries of other kinds are
            // passed on as they came.
            if (kind != 3) continue;
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t code;
                memcpy(&code, e + 4 + 28 * i, 2);
                put<uint16_t>(e, 4 + 28 * i, static_cast<uint16_t>(pattern(code)));
            }
        }
        s.Print("[%s: %.6f] [CH%zu] Set AF and LensControler for bracketing. afTimeOutInMillisec %u afWindowCnt %d\n",
                s.Name(), IspSeconds(), static_cast<size_t>(r.channel), c.U32(20), static_cast<int>(windows));
        int res = unifiedFocus(s, r, c, c.Get<int32_t>(20));
        res |= AFWindowOverride4Bracketing(s, c, windows, 24);
        s.Print("[%s: %.6f] Set AF and LensControler Done\n", s.Name(), IspSeconds());
        CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
        res |= ae ? ae->MultiChUnifiedBracketingParamsSet(r.channel, record, true) : -1;
        // The tail runs even after a failed focus or exposure call, so the stored mode and the tag
        // move on regardless; the failure remains in the result.
        return res | unifiedTail(s, r, c, kMode, n, kVaultAt);
    }

    static const sDSCRiloRow kRows[];
};

// Several ids share a handler, which reads c.Id() where the forms differ. The number beside an id
// covers the fields its handler reads at fixed offsets: 0x3002 ends with its probes at 160 + 24 =
// 184, and 0x3004 at 16 + 2 = 18. Moving or adding a field in a handler means changing the number
// here too.
const sDSCRiloRow sDSCRiloBracketRows::kRows[] = {
    {0x222, 292, Params},           {0x24C, 292, Params},        {0x233, 336, Manual},      {0x24B, 336, Manual},
    {0x23D, 292, OisParams},        {0x24D, 292, OisParams},     {0x246, 408, DualManual},  {0x24E, 408, DualManual},
    {0x248, 316, DualOisParams},    {0x250, 316, DualOisParams}, {0x247, 316, DualParams},  {0x24F, 316, DualParams},
    {0x251, 1152, ProjectorManual}, {0x3002, 184, TaviManual},   {0x3003, 68, TaviDoublet}, {0x3004, 18, TaviSecret},
    {0x259, 14, RepeatSequence},    {0x25A, 12, RepeatCancel},   {0x25B, 356, Unified},     {0x25C, 468, Unified},
    {0x25D, 1284, MultiUnified},
};

// Searches the table in order and returns a pointer into static storage, so the caller may keep it
// and must not free it. An id outside the table gives null.
const sDSCRiloRow* CDSControllerRilo::FindBracketRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloBracketRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
