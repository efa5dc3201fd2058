// The Rilo layer's AF window rows and the AE and AWB windows read back:
// the host's windows in thousandths, kept in the channel's record and
// placed in its statistics block. An index past the tables (4 host AE and
// AWB windows, 16 AF windows) is refused with status 2 and 1 (as the AE
// and AWB windows' rows refuse it), nothing stored.
#include <string.h>

#include <algorithm>

#include "camera/algorithms/af/af_filter.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {

using Rilo = CDSControllerRilo;
// The host's AE window i is the block's window i + 4, so 0 to 3 read 4 to 7; AWB windows use the
// host's index unchanged.
constexpr uint32_t kHostWindows = 4, kAeFirst = 4, kAfWindows = 16;
constexpr uint32_t kAfWindowGroupProperty = 0x727, kDefaultFdScale = 4096, kFdOff = 0xFFFF;

// A window of no size counts as invalid, so AfWindowSet cannot be used to clear a kept window.
bool invalidWindow(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return x >= 1000 || y >= 1000 || w == 0 || h == 0 || w > 1000 || h > 1000 || x + w > 1000 || y + h > 1000;
}

// The product is formed in 64 bits so that large coordinates do not wrap, and the quotient is cut,
// not rounded: 333 of 1920 gives 173. A reference size of 0 gives 0 instead of a division by zero.
uint16_t thousandths(uint32_t v, uint32_t of) { return of ? static_cast<uint16_t>(uint64_t{v} * 1000 / of) : 0; }

// The display's colours and the processing windows it maps through: the
// windows from processing window 0 to the active scaler's (6, 7, 9),
// fractions of its output size (2, 3, 6); the newest recording.
constexpr uint32_t kDisplayColour = 5, kNoWeightColour = 3, kFirstColour = 4, kLastColour = 1, kAfDisplay = 0;
constexpr uint32_t kScalerWindow[3] = {6, 7, 9}, kScalerSize[3] = {2, 3, 6}, kNewest = 0x7FFFFFFF;

}  // namespace

struct sDSCRiloWindowRows {
    // The answer to a bad index. A bad window or an unconfigured channel also sets status 2, but
    // there the handlers return 0, so the two cases differ only in the return value.
    static int refused(sDSCCmd& c) {
        c.status = 2;
        return 1;
    }
    static bool noConfig(const sDSCChannelInfo& r) { return r.configIndex == CDSControllerBase::kNoConfig; }
    // Null when the channel has no Rilo record or its record has no block, so each caller tests
    // the pointer before using it.
    static CAlgoControlFEStat* stat(Rilo& s, uint64_t ch) {
        sDSCChannelInfoRilo* x = s.RiloChannel(ch);
        return x ? x->algoFEStat : nullptr;
    }
    // The partner's block while the channel's AF reads the secondary pipe.
    static CAlgoControlFEStat* partner(Rilo& s, const sDSCChannelInfo& r) {
        // Channel 0 pairs with 1, and each other channel, 4 included, pairs with 0.
        return r.useSecondaryStatAF ? stat(s, r.channel == 0 ? 1 : 0) : nullptr;
    }
    static bool groupMode(Rilo& s, sDSCCmd& c) { return (c.Word() & 0x80000000u) || (s.mMsSync && s.mMsGroupMode); }
    // Channels 0 and 4 on boards 224 and 225, else 0 and 1, unless the
    // session names the group.
    static uint32_t focusGroup(Rilo& s, const sDSCChannelInfo& r) {
        // A channel past the table counts as group 0. The group number is tested against 3 before
        // it indexes the masks, and an empty mask falls through to the board's default pair.
        const uint32_t g = r.channel < CDSControllerBase::kMaxChannels ? s.mSyncGroup[r.channel] : 0;
        if (s.mMultiCamSession && g < 3 && s.mSyncGroupMask[g]) return s.mSyncGroupMask[g];
        return FW_platformID == 224 || FW_platformID == 225 ? 0x11 : 0x3;
    }

    // 0x8204, 0x8302: the statistics window as thousandths of the
    // preview scaler's crop.
    static int WindowGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const bool ae = c.Id() == 0x8204;
        const uint32_t i = c.U32(12);
        if (i >= kHostWindows) return refused(c);
        // Without a configuration the window fields of the message are left untouched.
        if (noConfig(r)) {
            c.status = 2;
            return 0;
        }
        CAlgoControlFEStat* f = stat(s, r.channel);
        // Starts at zero, so a missing block answers an empty window together with -1.
        sBTRect w = {};
        const int res = !f   ? -1
                        : ae ? f->AEWindowGet(static_cast<int>(i + kAeFirst), &w)
                             : f->AWBWindowGet(static_cast<int>(i), &w);
        const sDSCRect& k = r.previewScaler == 1 ? r.auxCrop : r.previewScaler == 2 ? r.yccCrop : r.besCrop;
        // A window that starts before the crop is placed at 0 instead of wrapping; its size is not
        // trimmed to match. With a crop at x 200 and 1600 wide, a window at 600 and 400 wide reads
        // back as 250 and 250.
        const uint32_t dx = w.x > k.x ? w.x - k.x : 0, dy = w.y > k.y ? w.y - k.y : 0;
        c.Put<uint16_t>(16, thousandths(dx, k.width));
        c.Put<uint16_t>(18, thousandths(dy, k.height));
        c.Put<uint16_t>(20, thousandths(w.width, k.width));
        c.Put<uint16_t>(22, thousandths(w.height, k.height));
        return res;
    }

    // 0x8400: the block's window, the partner's reading when the AF reads
    // it, in thousandths of the back-end view.
    static int AfWindowGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t i = c.U32(12);
        if (i >= kAfWindows) return refused(c);
        if (noConfig(r)) {
            c.status = 2;
            return 0;
        }
        CAlgoControlFEStat* f = stat(s, r.channel);
        sBTRect w = {};
        const int res = f ? f->AFWindowGet(static_cast<int>(i), &w) : -1;
        // The partner's reading replaces the channel's own in w, while the returned result stays
        // that of the own block.
        if (CAlgoControlFEStat* p = partner(s, r)) p->AFWindowGet(static_cast<int>(i), &w);
        Rilo::sNormRect n = {};
        Rilo::StatWindow2User(&r, &w, &n);
        c.Put<uint16_t>(16, n.x);
        c.Put<uint16_t>(18, n.y);
        c.Put<uint16_t>(20, n.width);
        c.Put<uint16_t>(22, n.height);
        if (s.mAfWindowDisplay) DrawAFWindows(s, r, kDisplayColour, true);
        return res;
    }

    // Only records the window; the statistics block gets it when AfWindowWeightSet next runs. The
    // index is not checked here, so callers must already have refused i of 16 or more.
    static void keep(sDSCChannelInfo& r, sDSCChannelInfoRilo& x, uint32_t i, const Rilo::sNormRect& m) {
        r.afWindow[i] = {m.x, m.y, m.width, m.height};
        x.afPending += i;
    }

    // 0x8401: kept for the next weight set; in group mode mapped to every
    // member of the focus group that focuses.
    static int AfWindowSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t i = c.U32(12);
        const Rilo::sNormRect n = {c.U16(16), c.U16(18), c.U16(20), c.U16(22)};
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x || i >= kAfWindows) return refused(c);
        const bool bad = invalidWindow(n.x, n.y, n.width, n.height);
        if (!groupMode(s, c)) {
            // Outside group mode the host's window is checked and kept as it came, for this
            // channel alone.
            if (bad || noConfig(r)) c.status = 2;
            else keep(r, *x, i, n);
            return 0;
        }
        Rilo::sNormRect m = {};
        s.MapRefCamNormalizedRect2TargetCam(r.channel, &n, &m);
        auto* af = static_cast<CAFBase*>(r.hAF);
        // In group mode the check falls on the mapped window, not on the host's, because the
        // mapping decides where it lands in this channel's view.
        if (invalidWindow(m.x, m.y, m.width, m.height) || noConfig(r)) {
            c.status = 2;
        } else {
            if (af) af->PropertyWrite(r.channel, kAfWindowGroupProperty, 1, -1);
            keep(r, *x, i, m);
        }
        const uint32_t group = focusGroup(s, r);
        // The calling channel was handled above and is skipped here, as are members without an AF
        // filter or a record. Each member's window is mapped from the host's n, never from the
        // previous member's m.
        for (uint64_t k = 0; k < s.ChannelCount(); ++k) {
            sDSCChannelInfo* o = s.Channel(k);
            sDSCChannelInfoRilo* ox = s.RiloChannel(k);
            if (k == r.channel || !(group >> k & 1) || !o || !ox || !o->hAF) continue;
            auto* oaf = static_cast<CAFBase*>(o->hAF);
            s.MapRefCamNormalizedRect2TargetCam(k, &n, &m);
            // A member whose mapped window is invalid keeps its earlier one, is told so by
            // property value 0, and the loop goes on. Status 2 in group mode therefore means that
            // at least one channel was refused, not that nothing was stored.
            if (invalidWindow(m.x, m.y, m.width, m.height) || noConfig(*o)) {
                oaf->PropertyWrite(k, kAfWindowGroupProperty, 0, -1);
                c.status = 2;
                continue;
            }
            keep(*o, *ox, i, m);
            oaf->PropertyWrite(k, kAfWindowGroupProperty, 1, -1);
        }
        return 0;
    }

    // 0x8403: the weights to the AF filter, every window to the block in
    // one record (a window of no size off), and to phase detection.
    static int AfWindowWeightSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        // Points straight into the message: 16 weights of one byte each, one per window.
        const uint8_t* weights = c.m + 12;
        auto* af = static_cast<CAFBase*>(r.hAF);
        const int res = af ? af->WindowWeightSet(r.channel, weights, true) : -1;
        // Zeroed first, so a window skipped in the loop stays an empty rectangle with its enable
        // byte at 0.
        sCFEStatAFWindowsSet set = {};
        sCIspRectNormalized norm[kAfWindows] = {};
        for (uint32_t i = 0; i < kAfWindows; ++i) {
            r.afWindowEnable[i] = weights[i];
            const sDSCRect& a = r.afWindow[i];
            // Filled before the test for no size, because phase detection takes all 16 entries,
            // empty ones included.
            norm[i] = {static_cast<uint16_t>(a.x), static_cast<uint16_t>(a.y), static_cast<uint16_t>(a.width),
                       static_cast<uint16_t>(a.height)};
            if (!a.width || !a.height) continue;
            const Rilo::sNormRect n = {norm[i].x, norm[i].y, norm[i].w, norm[i].h};
            sBTRect R = {};
            Rilo::MapNormalizedRawRect2Stat(&r, &n, &R);
            s.Print("[%s] CH = 0x%x   AF Window Set [#%d: %u, %u, %u, %u] %s\n\n", s.Name(), c.Word(),
                    static_cast<int>(i), R.x, R.y, R.width, R.height, res ? "--- FAILED!!!" : "");
            // The record holds 16 rectangles, then 16 enable bytes, then the four bytes of
            // afPending. The enable byte says only that the window has a size; a window of weight
            // 0 is still marked 1.
            memcpy(set.bytes + sizeof(sBTRect) * i, &R, sizeof R);
            set.bytes[sizeof(sBTRect) * kAfWindows + i] = 1;
        }
        memcpy(set.bytes + (sizeof(sBTRect) + 1) * kAfWindows, &x->afPending, 4);
        // Cleared only after it has been copied into the record, so the next set counts from zero.
        x->afPending = 0;
        if (CAlgoControlFEStat* f = x->algoFEStat) f->AFWindowsSet(&set, true);
        CPDAF* pdaf = s.ImageFlow() ? s.ImageFlow()->PDAFGet() : nullptr;
        // Where phase detection is enabled its result replaces the AF filter's as the answer.
        const int result =
            pdaf && pdaf->isEnabled(r.channel) ? pdaf->setUserDefinedROI(r.channel, norm, weights, true) : res;
        if (s.mAfWindowDisplay) DrawAFWindows(s, r, kDisplayColour, false);
        return result;
    }

    // 0x8404: face AF windows on or off (0xFFFF), a scale of 0 the
    // default, written back.
    static int AfWindowFdConfig(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint16_t window = c.U16(12);
        uint16_t scale = c.U16(14);
        if (scale == 0) scale = kDefaultFdScale;
        // Written back before the block is looked for, so the host sees the scale in use even when
        // the command fails.
        c.Put<uint16_t>(14, scale);
        CAlgoControlFEStat* f = stat(s, r.channel);
        int res = -1;
        if (f) {
            // 0xFFFF switches the face windows off here, yet it is still passed on as the window
            // number in the next call.
            f->AF4FDEnableSet(window != kFdOff, true);
            res = f->AF4FDWindowSet(window, scale, true);
        }
        // The results are ORed, so a partner that succeeds cannot hide the -1 of a missing own
        // block.
        if (CAlgoControlFEStat* p = partner(s, r)) res |= p->AF4FDWindowSet(window, scale, true);
        if (sDSCChannelInfoRilo* x = s.RiloChannel(r.channel)) x->fdAfWindow = window;
        s.Print("[%s] CH = 0x%x   AF FD Config [win %u] [scale %d]\n", s.Name(), c.Word(), window, scale);
        return res;
    }

    // The controller's AF-window display: each window from the block or
    // from the kept one over processing window 0, in fractions of the
    // active scaler's output.
    static void DrawAFWindows(Rilo& s, sDSCChannelInfo& r, uint32_t colour, bool fromStatistics) {
        CProcWindowService* pw = CProcWindowService::instance;
        if (!CROIService::instance || !pw) return;
        using Rect = CProcWindowService::sRect;
        // A scaler number above 2 is treated as 0, which keeps k within the two three-entry tables
        // it indexes.
        const uint32_t ch = static_cast<uint32_t>(r.channel), k = r.previewScaler <= 2 ? r.previewScaler : 0;
        CProcWindowService::sSize in = {}, out = {};
        pw->ProcWindowOutputSizeGet(ch, 0, &in, kNewest);
        pw->ProcWindowOutputSizeGet(ch, kScalerSize[k], &out, kNewest);
        CAlgoControlFEStat* f = stat(s, r.channel);
        sROIDisplayNode node{};
        const uint64_t now = IspTimeCodeGet();
        // The node opens with the time; the rectangles and their count go to the offsets that
        // sROIDisplayNode names.
        memcpy(node.bytes, &now, sizeof now);
        for (uint32_t i = 0; i < kAfWindows; ++i) {
            Rect a = {};
            if (fromStatistics) {
                sBTRect b = {};
                if (f) f->AFWindowGet(static_cast<int>(i), &b);
                a = {b.x, b.y, b.width, b.height};
            } else {
                const sDSCRect& n = r.afWindow[i];
                // Kept windows are thousandths and are scaled to window 0's output first: x 250 on
                // a width of 1920 becomes 480. Windows read from the block are used as they are.
                a = {in.width * n.x / 1000, in.height * n.y / 1000, in.width * n.width / 1000,
                     in.height * n.height / 1000};
            }
            Rect m = {};
            pw->MapAbsoluteRect(ch, 0, kScalerWindow[k], &a, &m, kNewest, false, true, false);
            float v[4] = {};
            // An empty mapped window, or an output size not known, leaves all four fractions at 0
            // and avoids dividing by zero.
            if (m.width && m.height && out.width && out.height)
                v[0] = static_cast<float>(m.x) / out.width, v[1] = static_cast<float>(m.y) / out.height,
                v[2] = static_cast<float>(m.width) / out.width, v[3] = static_cast<float>(m.height) / out.height;
            // The weight is tested first, so window 0 or 15 with weight 0 gets the no-weight
            // colour and not its own. The colour passed in is left for weighted windows 1 to 14.
            const uint32_t c = r.afWindowEnable[i] == 0 ? kNoWeightColour
                               : i == 0                 ? kFirstColour
                               : i == kAfWindows - 1    ? kLastColour
                                                        : colour;
            // Each entry is four floats, 16 bytes in all, followed by its colour.
            uint8_t* at = node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * i;
            memcpy(at, v, sizeof v);
            memcpy(at + 16, &c, 4);
        }
        // The count is 16 whatever the windows hold; empty ones are sent as zero rectangles and
        // keep their place.
        memcpy(node.bytes + sROIDisplayNode::kCountAt, &kAfWindows, 4);
        CROIService::instance->DisplaySetNode(r.channel, kAfDisplay, node);
    }

    static const sDSCRiloRow kRows[];
};

// As in the vision table, the middle number is where the handler's last access ends: the 16
// weights from 12 end at 28. Two ids share WindowGet, which tells AE from AWB by the id itself.
const sDSCRiloRow sDSCRiloWindowRows::kRows[] = {
    {0x8204, 24, WindowGet},   {0x8302, 24, WindowGet},         {0x8400, 24, AfWindowGet},
    {0x8401, 24, AfWindowSet}, {0x8403, 28, AfWindowWeightSet}, {0x8404, 16, AfWindowFdConfig},
};

// Returns a pointer into the static table, which the caller must not free, or null for an id that
// has no row here.
const sDSCRiloRow* CDSControllerRilo::FindWindowRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloWindowRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
