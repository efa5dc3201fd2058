/*
 * Lets the main detected face steer one AF window, the dense AF grid and two AWB windows.
 * FaceFrameOf gathers the detection and output size; UpdateAFFD and ProcessAWBFDInput turn them
 * into a face window and an AWB box in the state; ConfigAFWindow4FD and ConfigAWBWindow4FD program
 * what the state then holds, so they belong after the first two. A faceWindow equal to faceSaved
 * means that no face is in force, and the set, enable and placed functions at the end keep that
 * pair consistent when commands arrive.
 */
#include "camera/frame/stats/stat_face_af.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/system_configurator.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/stats/stat_block_commands.h"
#include "camera/frame/stats/stat_commands.h"
#include "camera/frame/stats/stat_windows.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

namespace festat {
namespace {

// The detection record's main face (i32) after its face count, as the
// detection filter lays it.
constexpr uint32_t kPrimaryAt = 24, kDetections = 1;
// Header places of the face AF fields and the dense-AF boxes.
constexpr uint32_t kFaceSize = 252, kFaceX = 272, kFaceY = 274, kFaceWindowX = 276, kFaceWindowY = 278,
                   kFaceWindowSize = 280, kCentralRegion = 16420, kFaceWindowBox = 16436;
constexpr uint32_t kAFTileComponent = 15;

// Widened to 64 bits so the product cannot overflow. The mask drops the low two bits, giving
// multiples of 4: 1920 at 333 thousandths is 639, stored as 636.
uint32_t Pixels(uint32_t size, uint16_t permille) {
    return static_cast<uint32_t>(uint64_t{size} * permille / 1000) & 0x7FFFFC;
}
// Keeps a tiny face from having an empty window: a size that Pixels rounded down to 0 becomes 4.
uint32_t AtLeast4(uint32_t v) { return v < 5 ? 4 : v; }
bool Same(const sBTRect& a, const sBTRect& b) { return memcmp(&a, &b, sizeof a) == 0; }

void Box(_FE_3A_Stats_Ridez* h, uint32_t at, const sStatRegion& r) {
    const uint32_t v[4] = {r.x0, r.y0, r.x1, r.y1};
    for (uint32_t i = 0; i < 4; ++i) h->u32(at + 4 * i, v[i]);
}
void DenseWords(_FE_3A_Stats_Ridez* h, uint32_t face) {
    const uint32_t v[4] = {1, face, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) h->u32(stathdr::kDenseAFWords + 4 * i, v[i]);
}

// The AF tile region in the statistics domain and its centre half (each
// step in single precision, truncated); false when it is empty.
bool TileRegion(const sStatCmdState& s, sStatRegion& whole, sStatRegion& centre) {
    // A region from 100 to 900 has its centre from 300 to 700. The outputs are meaningful only on
    // a true answer; a mapped end at or before its start is caught by the final comparison.
    const sBTRect& r = s.region[kAFTileComponent];
    if (!r.width || !r.height) return false;
    whole = RegionToStat(s, r);
    const float w = static_cast<float>(whole.x1 - whole.x0), h = static_cast<float>(whole.y1 - whole.y0);
    const auto x0 = static_cast<uint32_t>(static_cast<float>(whole.x0) + w * 0.25f);
    const auto y0 = static_cast<uint32_t>(static_cast<float>(whole.y0) + h * 0.25f);
    centre = {x0, y0, static_cast<uint32_t>(static_cast<float>(x0) + w * 0.5f),
              static_cast<uint32_t>(static_cast<float>(y0) + h * 0.5f)};
    return whole.x1 > whole.x0 && whole.y1 > whole.y0;
}

// The face's AF window overlaps the AF tile region.
bool OverTiles(const sStatCmdState& s, const sBTRect& face) {
    // The face is placed as an AF window first, so both rectangles are in the statistics domain.
    // The comparisons are strict: a window ending at 200 does not overlap tiles starting at 200.
    const sStatWindow w = AFWindowPlace(s, face);
    sStatRegion t{}, c{};
    if (!w.width || !w.height || !TileRegion(s, t, c)) return false;
    return w.y < t.y1 && w.y + w.height > t.y0 && w.x + w.width > t.x0 && w.x < t.x1;
}

constexpr float kAwbFaceShare[2] = {0.4f, 0.6f};
constexpr int32_t kUnitScaleShift = 12;  // the face scale is 4.12

// One axis of the AWB face box: the face's start and size on an output of
// `size`, its size scaled about its centre (the half of the growth rounded
// down), the start at 0 or more and the end inside the output. In 64 bits
// and held to the output, where a 16-bit start would wrap at a large
// scale.
void AwbFaceAxis(float at, float extent, uint32_t size, uint32_t scale, uint32_t& start, uint32_t& length) {
    // On an output of 1000, a face at 0.25 of size 0.2 has start 250 and size 200. At scale 0x2000
    // (2.0) the size becomes 400 and the start 250 - 100 = 150, which keeps the centre at 350. A
    // face at 0.75 would start at 650 and end at 1050, so its length is cut to 350. A start raised
    // to 0 keeps the whole scaled length.
    const auto a = static_cast<int64_t>(at * static_cast<float>(size));
    const auto e = static_cast<int64_t>(extent * static_cast<float>(size));
    const int64_t scaled = (e * scale) >> kUnitScaleShift;
    int64_t x = a - ((scaled - e) >> 1);
    x = x < 0 ? 0 : x > size ? size : x;
    start = static_cast<uint32_t>(x);
    length = static_cast<uint32_t>(x + scaled > size ? size - x : scaled);
}

// Both comparisons are false for a NaN, so it counts as out of range.
bool InUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }

// Converts the driver's statistics-domain window back to input pixels, the units faceWindow and
// faceSaved are compared in.
sBTRect ReadBack(const sStatCmdState& s, uint32_t index) {
    sBTRect r{};
    if (s.drv) s.drv->AFWindowGet(index, &r);
    return FromStat(s, r);
}

}  // namespace

// Keep leaves the previous box alone, both when no record was found and when a coordinate is
// refused; Clear means that a record exists but offers no usable face. `box` is written only on
// Set, after every check has passed.
eAwbFace AwbFaceBox(const sFaceFrame& f, bool cropScaleSet, uint32_t scale, uint32_t box[4], bool* refused) {
    if (refused) *refused = false;
    if (!f.found) return eAwbFace::Keep;
    if (!f.faces || !cropScaleSet || f.primary < 0 || static_cast<uint32_t>(f.primary) >= _sROIInfoNode::kList1Max)
        return eAwbFace::Clear;
    const float* r = f.face;
    // Refused also below 0 (and not a number): the box would start before
    // the output or have no size to scale.
    if (!InUnitRange(r[0]) || !InUnitRange(r[1]) || !InUnitRange(r[2]) || !InUnitRange(r[3])) {
        if (refused) *refused = true;
        return eAwbFace::Keep;
    }
    AwbFaceAxis(r[0], r[2], f.outWidth, scale, box[0], box[2]);
    AwbFaceAxis(r[1], r[3], f.outHeight, scale, box[1], box[3]);
    return eAwbFace::Set;
}

void ProcessAWBFDInput(sStatCmdState& s, const sFaceFrame& f, bool report) {
    // Needs no initial value: AwbFaceBox clears it before its first return.
    bool refused;
    switch (AwbFaceBox(f, s.cropScaleChanged, s.faceWindowScale, s.awbFace, &refused)) {
        case eAwbFace::Clear: memset(s.awbFace, 0, sizeof s.awbFace); break;
        case eAwbFace::Keep:
            if (refused && report)
                CLogger::Print("ERR: Invalid window from ROI service x %f y %f w %f h %f\n",
                               static_cast<double>(f.face[0]), static_cast<double>(f.face[1]),
                               static_cast<double>(f.face[2]), static_cast<double>(f.face[3]));
            break;
        case eAwbFace::Set: break;
    }
}

sBTRect AwbFaceWindow(const uint32_t box[4], uint32_t k) {
    // A box 400 wide starting at 100 has its centre at 300; window 0 takes 0.4 of it, 160 wide
    // from 220, and window 1 takes 0.6, 240 wide from 180. Both shares are below 1, so a window
    // cannot start before its box.
    const uint32_t cx = box[0] + box[2] / 2, cy = box[1] + box[3] / 2;
    const auto w = static_cast<uint32_t>(kAwbFaceShare[k] * static_cast<float>(box[2]));
    const auto h = static_cast<uint32_t>(kAwbFaceShare[k] * static_cast<float>(box[3]));
    return {cx - w / 2, cy - h / 2, w, h};
}

void ConfigAWBWindow4FD(sStatCmdState& s) {
    const uint32_t* f = s.awbFace;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t index = kAwbFaceWindows[k];
        // With a box present, a share that truncates to 0 (0.4 of 2 pixels) programs nothing, and
        // that window keeps its earlier setting.
        if (f[2] && f[3]) {
            const sBTRect r = AwbFaceWindow(f, k);
            if (r.width && r.height) ConfigAWBWindow(s, index, r);
            continue;
        }
        // With no face the window is switched off and parked, and its header size is zeroed so
        // that an earlier face's size does not linger.
        if (s.drv) s.drv->AWBAECongfig(index, false), s.drv->AWBAEWindowCongfig(index, 0, 0, kAwbParked, kAwbParked);
        if (s.header) s.header->u32(stathdr::kAWBWindowSize + 4 * index, 0);
    }
}

uint64_t FaceAFSourceChannel(bool sourceOn, uint64_t source, uint64_t channel) {
    // An explicitly set source wins. Otherwise a synchronised channel uses its master's
    // detections, so channel 1 with master 0 answers 0; a negative master falls back to the
    // channel itself.
    if (sourceOn) return source;
    const CSystemConfigurator* s = CSystemConfigurator::instance;
    const auto c = static_cast<uint32_t>(channel);
    if (s && s->MSSyncGet(c)) {
        const int32_t master = s->MasterChannelGet(c);
        if (master >= 0) return static_cast<uint64_t>(master);
    }
    return channel;
}

// `source` chooses whose detections are read, while `channel` and `frame` choose the output size
// they are scaled to. On any early return `found` stays false, which the consumers take as a
// reason to keep their state. highFrameRate and tileCheck are not filled here, so the caller has
// to set them before UpdateAFFD.
sFaceFrame FaceFrameOf(uint64_t source, uint64_t channel, uint32_t frame) {
    sFaceFrame f{};
    CROIService* roi = CROIService::instance;
    if (!roi || source >= CROIService::kChannels) return f;
    uint64_t lo = 0, hi = 0;
    bool extrapolate = false;
    static _sROIInfoNode node;  // readers run one at a time: the frame's task
    const auto src = static_cast<uint32_t>(source);
    if (roi->GetIndexByTs(kDetections, 0, lo, hi, extrapolate, src) != 0 ||
        roi->GetByIndex(kDetections, lo, &node, src, false) != 0)
        return f;
    f.found = true;
    // Copied with memcpy because the record is plain bytes, with no promise of alignment for the
    // field types.
    memcpy(&f.primary, node.bytes + kPrimaryAt, sizeof f.primary);
    memcpy(&f.faces, node.bytes + _sROIInfoNode::kList1CountAt, sizeof f.faces);
    // The index is checked before it forms an offset into the list. One out of range still returns
    // a found record, and the consumers repeat the check before using `face`.
    if (f.primary >= 0 && static_cast<uint32_t>(f.primary) < _sROIInfoNode::kList1Max)
        memcpy(f.face,
               node.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * static_cast<uint32_t>(f.primary),
               sizeof f.face);
    if (const CProcWindowService* w = CProcWindowService::instance) {
        CProcWindowService::sSize size{};
        if (w->ProcWindowOutputSizeGet(static_cast<uint32_t>(channel), 0, &size, frame) == 0)
            f.outWidth = size.width, f.outHeight = size.height;
    }
    return f;
}

// A main face past the record's list is no face: the record's bytes
// beyond the list are not one.
bool FaceOf(const sFaceFrame& f, uint16_t n[4], sBTRect& px) {
    // Cleared before any check, so a false answer leaves an empty rectangle, from which UpdateAFFD
    // gets a face size of 0.
    memset(n, 0, 4 * sizeof n[0]);
    px = {};
    if (!f.faces || f.primary < 0 || static_cast<uint32_t>(f.primary) >= _sROIInfoNode::kList1Max) return false;
    // Fractions become thousandths first and pixels second: 0.25 is 250, which on a 1920 output is
    // 480. Only the sizes get the minimum of 4; a position may be 0.
    for (uint32_t k = 0; k < 4; ++k) n[k] = static_cast<uint16_t>(f.face[k] * 1000.0f);
    px = {Pixels(f.outWidth, n[0]), Pixels(f.outHeight, n[1]), AtLeast4(Pixels(f.outWidth, n[2])),
          AtLeast4(Pixels(f.outHeight, n[3]))};
    return true;
}

void UpdateAFFD(sStatCmdState& s, const sFaceFrame& f) {
    if (!f.found) return;
    // A record that names no main face drops the face at once, without going through the
    // hysteresis.
    if (f.primary == -1) {
        memset(s.faceRegion, 0, sizeof s.faceRegion);
        s.faceWindow = s.faceSaved;
        s.faceSize = 0, s.faceAfOn = false, s.af4fdEnableChanged = false;
        return;
    }
    uint16_t n[4];
    sBTRect px;
    const bool faces = FaceOf(f, n, px);
    // The face size is the diagonal in pixels: 300 by 400 gives 500.
    s.faceSize = sqrtf(static_cast<float>(px.width) * static_cast<float>(px.width) +
                       static_cast<float>(px.height) * static_cast<float>(px.height));
    // The previous on/off state goes in with the new size, so the answer can depend on both; this
    // must stay the only place that feeds the state back.
    s.faceAfOn = FaceAFState(s.faceAfOn, s.faceSize, f.highFrameRate);
    if (px.width && px.height && f.tileCheck && !OverTiles(s, px)) s.faceAfOn = false;
    s.af4fdEnableChanged = false;
    // The face takes the window only while every condition holds. Failing one restores the
    // commanded window, which ConfigAFWindow4FD recognises by its being equal to faceSaved.
    if (faces && s.faceWindowIndex != kNoWindow && s.cropScaleChanged && s.af4fdEnable && s.faceAfOn) {
        for (uint32_t k = 0; k < 4; ++k) s.faceRegion[k] = n[k];
        s.faceWindow = px;
    } else {
        memset(s.faceRegion, 0, sizeof s.faceRegion);
        s.faceWindow = s.faceSaved;
    }
}

void ConfigAFWindow4FD(sStatCmdState& s, bool sixtyFps) {
    _FE_3A_Stats_Ridez* h = s.header;
    const uint16_t i = s.faceWindowIndex;
    // Without a valid window index nothing is programmed, and the header's face fields are cleared
    // so that they do not describe an earlier face.
    if (i == kNoWindow || i >= kAFWindows) {
        if (h) {
            h->u16(stathdr::kFaceAFIndex, kNoWindow), h->u32(kFaceSize, 0), h->u32(kFaceWindowSize, 0);
            for (uint32_t at : {kFaceX, kFaceY, kFaceWindowX, kFaceWindowY}) h->u16(at, 0);
        }
        s.denseAfOnFace = false;
        return;
    }
    // Comes before the header reads below, so that the size and place of window `i` are taken
    // after this programming.
    ConfigAFWindow(s, i, s.faceWindow);
    uint32_t wsize = 0, wx = 0, wy = 0;
    if (h) {
        const uint32_t face = (ToStatX(s, s.faceRegion[2]) & 0xFFFF) << 16 | (ToStatY(s, s.faceRegion[3]) & 0xFFFF);
        wsize = h->u32(stathdr::kAFWindowSize + 4 * i);
        wx = h->u32(stathdr::kAFWindowX + 4 * i), wy = h->u32(stathdr::kAFWindowY + 4 * i);
        h->u16(stathdr::kFaceAFIndex, i), h->u32(kFaceSize, face);
        h->u16(kFaceX, static_cast<uint16_t>(ToStatX(s, s.faceRegion[0])));
        h->u16(kFaceY, static_cast<uint16_t>(ToStatY(s, s.faceRegion[1])));
        // With no face region the window size is reported as 0. That also makes `ww` and `wh`
        // zero, which keeps dense AF off the face further down; without a header they stay zero as
        // well.
        if (!face) wsize = 0;
        h->u32(kFaceWindowSize, wsize);
        h->u16(kFaceWindowX, static_cast<uint16_t>(wx)), h->u16(kFaceWindowY, static_cast<uint16_t>(wy));
    }
    // At sixty frames, or on channels above 1, dense AF does not follow the face, and its tile
    // counts and words in the header are zeroed.
    if (sixtyFps || s.channel > 1) {
        s.denseAfOnFace = false;
        if (h) {
            for (uint32_t k = 0; k < 2; ++k) h->u16(stathdr::kDenseAFTiles + 2 * k, 0);
            for (uint32_t k = 0; k < 4; ++k) h->u32(stathdr::kDenseAFWords + 4 * k, 0);
        }
        return;
    }
    sStatRegion tiles{}, centre{};
    const bool haveTiles = TileRegion(s, tiles, centre);
    const uint32_t ww = wsize >> 16, wh = wsize & 0xFFFF;
    if (!Same(s.faceWindow, s.faceSaved)) {
        // A face window is in force: the tiles reach down to its bottom.
        s.denseAfOnFace = ww && wh && haveTiles;
        if (s.denseAfOnFace) {
            // The grid reaches at least to the centre's bottom: with that at 600, a face window
            // ending at 700 extends it to 700, while one ending at 500 leaves it at 600.
            DenseAFTileGrid(s, wy + wh > centre.y1 ? wy + wh : centre.y1);
            if (h) Box(h, kCentralRegion, centre), Box(h, kFaceWindowBox, {wx, wy, wx + ww, wy + wh});
        }
        if (h) DenseWords(h, s.denseAfOnFace ? 1 : 0);
    } else if (s.denseAfOnFace) {
        if (haveTiles) DenseAFTileGrid(s, centre.y1);
        if (h) Box(h, kCentralRegion, centre), DenseWords(h, 0);
        s.denseAfOnFace = false;
    }
}

void FaceWindowSet(sStatCmdState& s, uint16_t index, uint16_t scale) {
    // Taken before the index changes. If a face is in force, the new index is stored but the
    // face's window is not overwritten by the read-back.
    const bool saved = FaceWindowIsSaved(s);
    s.faceWindowIndex = index, s.faceWindowScale = scale;
    if (saved && index != kNoWindow) s.faceWindow = s.faceSaved = ReadBack(s, index);
}

void FaceAFEnable(sStatCmdState& s, bool on) {
    // Only raises the change flag; UpdateAFFD clears it on the next record found. Switching off
    // also drops the face here, so the next ConfigAFWindow4FD programs the commanded window again.
    if (on != s.af4fdEnable) s.af4fdEnableChanged = true;
    s.af4fdEnable = on;
    if (!on) memset(s.faceRegion, 0, sizeof s.faceRegion), s.faceWindow = s.faceSaved;
}

// Goes by the rectangles alone, so a face that lands exactly on the saved window counts as not in
// force.
bool FaceWindowIsSaved(const sStatCmdState& s) { return Same(s.faceWindow, s.faceSaved); }

// `faceWasSaved` has to be taken with FaceWindowIsSaved before the window is placed, since the
// read-back here changes faceSaved. While a face is in force only the saved window moves, and the
// face keeps its own until it is lost.
void FaceWindowPlaced(sStatCmdState& s, uint32_t index, bool faceWasSaved) {
    if (s.faceWindowIndex == kNoWindow || index != s.faceWindowIndex) return;
    s.faceSaved = ReadBack(s, index);
    if (faceWasSaved) s.faceWindow = s.faceSaved;
}

}  // namespace festat
