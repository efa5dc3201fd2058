// The Rilo layer's vision rows (the vision control and its algorithm's
// parameters, the raw resize's switch, crop and output), the back-end
// output's valid rectangle and the camera-control region.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kVisControlProperty = 0x802, kVisParamsProperty = 0x804, kVisParams = 4;
constexpr uint32_t kRawResizePool = 21, kMaxRawFormat = 4, kRowAlignment = 64;

// The limits on x, y, w and h are tested before the sums, so no sum passes 1999 or wraps. A window
// may end exactly at the edge: x 250 with w 750 is accepted, w 751 is not.
bool invalidWindow(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return x >= 1000 || y >= 1000 || w == 0 || h == 0 || w > 1000 || h > 1000 || x + w > 1000 || y + h > 1000;
}

}  // namespace

// The handlers hold no state: what outlasts a command is kept in the controller or the channel's
// record. They share one signature so that kRows can hold them beside their ids.
struct sDSCRiloVisionRows {
    static int VisControl(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // The two switches pack into one word, the first as bit 0 and the second as bit 1, so both
        // on writes 3. Only the first is kept in the record, and it is kept even when there is no
        // mBesProc and the answer is -1.
        const bool on = c.U32(12) != 0, second = c.U32(16) != 0;
        r.visControl = on;
        return s.mBesProc ? s.mBesProc->PropertyWrite(r.channel, kVisControlProperty, (on ? 1u : 0) | (second ? 2u : 0))
                          : -1;
    }
    // A negative parameter goes as 0xFFFFFFFF.
    static int VisAlgParameter(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (!s.mBesProc) return -1;
        int res = 0;
        // The words at 12, 16, 20 and 24 go to properties 0x804 to 0x807. A failed write does not
        // stop the later ones. The OR of the results is zero only if each write returned zero, and
        // tells nothing about which one failed.
        for (uint32_t k = 0; k < kVisParams; ++k) {
            const int32_t v = c.Get<int32_t>(12 + 4 * k);
            res |= s.mBesProc->PropertyWrite(r.channel, kVisParamsProperty + k,
                                             v < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v));
        }
        return res;
    }
    static int RawResizeEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const bool on = c.U8(12) != 0;
        // This flag belongs to the controller, not to the channel, so the last command decides it
        // for all channels. It is set before the device is asked and keeps its value when the
        // answer is -1.
        s.mVisionRawResize = on;
        return r.hIC && r.hIC->VisionRawResizeEnable(r.channel, on) == 0 ? 0 : -1;
    }
    static int RawResizeCrop(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        const sBTRect k = {c.U32(12), c.U32(16), c.U32(20), c.U32(24)};
        // The crop is recorded before the resizer is looked for, so it stays in the channel's
        // record even when there is none and the answer is -1.
        x->rawResizeInputCrop = {k.x, k.y, k.width, k.height};
        return x->visionResize ? x->visionResize->InputCropSet(&k) : -1;
    }
    // A format past 4 taken as 4; one byte a pixel for format 0, else two,
    // rows on 64 bytes: the raw-resize pool one plane of them.
    static int RawResizeOutput(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        const uint16_t w = c.U16(12), h = c.U16(14);
        const uint32_t f = c.U32(16) > kMaxRawFormat ? kMaxRawFormat : c.U32(16);
        x->rawResizeOutWidth = w, x->rawResizeOutHeight = h, x->rawResizeOutFormat = f;
        // The | does not short-circuit, so the size is set even if setting the format fails. The
        // language leaves the order of the two calls open, so neither may depend on the other
        // having run.
        const int res =
            x->visionResize ? x->visionResize->OutputFormatSet(f) | x->visionResize->OutputSizeSet(w, h) : -1;
        // Rounds the row's bytes up to the next multiple of 64: a width of 100 gives 128 for
        // format 0 and, from 200 bytes, 256 for the other formats.
        const uint32_t stride = ((f == 0 ? 1u : 2u) * w + kRowAlignment - 1) & ~(kRowAlignment - 1);
        const unsigned long size = static_cast<unsigned long>(uint64_t{stride} * h), st = stride,
                            alignment = CDSControllerBase::kOutputAlignment;
        // The index is checked against the number of pools before the array is read. A channel
        // without this pool skips the step and still answers the resizer's result.
        if (r.bufferPools && kRawResizePool < s.mPoolsPerChannel && r.bufferPools[kRawResizePool])
            r.bufferPools[kRawResizePool]->Configure(1, &size, &alignment, &st);
        return res;
    }

    // The query is the geometry from 12 (crop at 24, borders at 40 and 44,
    // output size at 48 and 52); an output of no size answers an empty
    // rectangle at the position from 56.
    static int ValidRectGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl::sGdcQuery q = {};
        memcpy(&q, c.m + 12, sizeof q);
        // This is the answer that stands when the output has no size or there is no algorithm
        // object: the caller's position with width and height 0.
        CAlgoControl::sCIspRect out = {c.U32(56), c.U32(60), 0, 0};
        // Shrinks the crop inside q in place, so it has to run before q is handed to the
        // algorithm.
        Rilo::BorderFreeCrop(r, q.rect, q.a, q.b, q.c, q.d);
        if (c.U32(48) || c.U32(52))
            if (CAlgoControl* a = s.Algo()) a->BESOutputValidRectGet(r.channel, q, &out);
        c.PutBytes(68, &out, sizeof out);
        return 0;
    }

    // Sends one channel its region. The result is the device's alone; phase detection, where
    // enabled, gets the same rectangle even after the device call has failed, built afresh from n
    // and not from the k that call was given.
    static int roiTo(Rilo& s, uint64_t ch, const Rilo::sNormRect& n) {
        sDSCChannelInfo* r = s.Channel(ch);
        if (!r || !r->hIC) return -1;
        sBTRect k = {n.x, n.y, n.width, n.height};
        const int res = r->hIC->CameraControlROISet(ch, &k) == 0 ? 0 : -1;
        CPDAF* pdaf = s.ImageFlow() ? s.ImageFlow()->PDAFGet() : nullptr;
        if (pdaf && pdaf->isEnabled(ch)) pdaf->setVisibleRect(ch, {n.x, n.y, n.width, n.height}, true);
        return res;
    }
    // In thousandths; for the wide family in group mode mapped to every
    // channel of the session's mask.
    static int CameraControlRoi(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const Rilo::sNormRect n = {c.U16(12), c.U16(14), c.U16(16), c.U16(18)};
        // Checked before any channel is touched, so a refused window changes nothing.
        if (invalidWindow(n.x, n.y, n.width, n.height)) {
            c.status = 2;
            return 1;
        }
        const bool wide = r.channel == 0 || r.channel == 1 || r.channel == 4;
        const bool group = (c.Word() & 0x80000000u) || (s.mMsSync && s.mMultiBit);
        if (!wide || !group) return roiTo(s, r.channel, n);
        // A session word that is not zero names the channels itself. Otherwise 0x11 selects
        // channels 0 and 4 on boards 224 and 225, and 0x3 selects channels 0 and 1 elsewhere.
        const uint32_t mask = s.mSessionWord                                 ? static_cast<uint32_t>(s.mSessionWord)
                              : FW_platformID == 224 || FW_platformID == 225 ? 0x11u
                                                                             : 0x3u;
        int res = 0;
        for (uint64_t ch = 0; ch < s.ChannelCount(); ++ch) {
            if (!(mask >> ch & 1)) continue;
            Rilo::sNormRect m = n;
            s.MapRefCamNormalizedRect2TargetCam(ch, &n, &m);
            res = roiTo(s, ch, m);
        }
        return res;
    }

    static const sDSCRiloRow kRows[];
};

// The middle number of a row is the offset just past the last byte its handler reads or writes:
// RawResizeEnable reads one byte at 12, hence 13. A handler that reaches further needs a larger
// number here.
const sDSCRiloRow sDSCRiloVisionRows::kRows[] = {
    {0x4700, 20, VisControl},      {0x4701, 28, VisAlgParameter}, {0x5007, 13, RawResizeEnable},
    {0x5008, 28, RawResizeCrop},   {0x5009, 20, RawResizeOutput}, {0xB15, 84, ValidRectGet},
    {0x815, 20, CameraControlRoi},
};

// Cuts from the crop the share that the borders take of the output, keeping it centred. A 4000
// wide crop with a border of 16 on a 1920 wide output gives 4000 * 1888 / 1920 = 3933, aligned
// down to 3932, and x moves by 34.
void CDSControllerRilo::BorderFreeCrop(const sDSCChannelInfo& r, uint32_t crop[4], uint32_t bx, uint32_t by,
                                       uint32_t width, uint32_t height) {
    if ((!bx && !by) || !r.fesAutoAdjust) return;
    // Borders that fill the output would make out - 2 * border zero or wrap it. The same test
    // catches an output size of 0, which inner would divide by.
    if (uint64_t{bx} * 2 >= width || uint64_t{by} * 2 >= height) return;
    const uint32_t align = r.fesHShift ? 8 : 4;
    auto inner = [](uint32_t size, uint32_t border, uint32_t out) {
        return static_cast<uint32_t>(uint64_t{size} * (out - 2 * border) / out);
    };
    const uint32_t w = inner(crop[2], bx, width) / align * align, h = (inner(crop[3], by, height) + 1) & ~1u;
    // A crop so small that a side rounds to 0 is left as it was.
    if (!w || !h) return;
    crop[0] += ((crop[2] - w) / 2) & ~1u;
    crop[1] += ((crop[3] - h) / 2) & ~1u;
    crop[2] = w, crop[3] = h;
}

const sDSCRiloRow* CDSControllerRilo::FindVisionRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloVisionRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
