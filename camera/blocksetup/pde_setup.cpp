/*
 * Prepares a frame's depth-engine inputs and programs the resizer that makes its picture. PdeSetup
 * records the crop and region in the frame's metadata, refreshes the cached GDC tables in
 * sPdeGdcState when their inputs change, and copies crop and region into the host's metadata.
 * Separately, PdeResizerWindows works out the windows and halvings that PdeResizerProgram then
 * writes to the vision driver, so it has to run first.
 */
#include "camera/blocksetup/pde_setup.h"

#include <string.h>

#include "camera/blocksetup/be_drivers.h"
#include "camera/blocksetup/vision_setups.h"
#include "camera/capture/frame_meta.h"

namespace ridez {
namespace {

// The host metadata's word naming its depth-engine record, and the
// record's fields.
constexpr size_t kRecordOffsetAt = 140, kFlagsAt = 2, kCropAt = 4, kRoiAt = 12, kRecordBytes = 20;
constexpr uint16_t kPublished = 1;

uint16_t u16(uint32_t v) { return static_cast<uint16_t>(v); }

void PublishHost(const uint16_t crop[4], const uint16_t roi[4], uint8_t* host, size_t bytes) {
    if (!host || bytes < kRecordOffsetAt + 4) return;
    uint32_t at;
    memcpy(&at, host + kRecordOffsetAt, 4);
    // A zero offset means no record. Testing at > bytes first keeps the unsigned subtraction from
    // wrapping; with 1000 bytes, offset 980 is the last accepted.
    if (at == 0 || at > bytes || bytes - at < kRecordBytes) return;
    uint8_t* r = host + at;
    uint16_t flags;
    // Copied bytewise because the host's offset need not be aligned; OR-ing the bit in keeps the
    // host's other flags.
    memcpy(&flags, r + kFlagsAt, 2);
    flags |= kPublished;
    memcpy(r + kFlagsAt, &flags, 2);
    memcpy(r + kCropAt, crop, 8);
    memcpy(r + kRoiAt, roi, 8);
}

}  // namespace

void PdeCrop(const sPdeFrame& f, uint16_t out[4]) {
    // The first enabled output decides the crop, output 0 before output 1; with neither enabled
    // the colour crop is used.
    const uint32_t* c = f.output[0] ? f.outputCrop[0] : f.output[1] ? f.outputCrop[1] : f.colourCrop;
    for (int i = 0; i < 4; ++i) out[i] = u16(c[i]);
}

// Channel 4 takes the tables on every frame, channel 0 only while streaming.
bool PdePairChannel(const sPdeFrame& f) { return f.channel == 4 || (f.channel == 0 && f.streaming); }

bool PdeSetup(const sPdeFrame& f, sPdeGdcState& s, sMetaData& meta, uint8_t* host, size_t hostBytes,
              PdeGdcTableFn table, void* ctx) {
    PdeCrop(f, meta.pdeCrop);
    memcpy(meta.pdeRoi, f.roi, sizeof meta.pdeRoi);
    bool ok = true;
    if (PdePairChannel(f)) {
        // The tables' crop is kept from (0, 0): a crop that does not start
        // there is made again every frame.
        const uint16_t* p = meta.pdeCrop;
        // Besides a changed region, crop size or vision size, a frame that is not streaming also
        // forces new tables.
        const bool due = !s.made || memcmp(s.roi, f.roi, sizeof s.roi) != 0 || p[0] != 0 || p[1] != 0 ||
                         s.cropWidth != p[2] || s.cropHeight != p[3] || !f.streaming ||
                         s.visionWidth != f.visionWidth || s.visionHeight != f.visionHeight;
        if (due) {
            s.made = true;
            memcpy(s.roi, f.roi, sizeof s.roi);
            s.cropWidth = p[2], s.cropHeight = p[3];
            s.visionWidth = f.visionWidth, s.visionHeight = f.visionHeight;
            // The callback fills local arrays, so a failure leaves the cached tables as they were;
            // those are still copied to the metadata below, and the function returns false.
            float x[kPdeGdcEntries], y[kPdeGdcEntries];
            ok = table && table(ctx, p[2], p[3], f.visionWidth, f.visionHeight, x, y);
            if (ok) memcpy(s.tableX, x, sizeof x), memcpy(s.tableY, y, sizeof y);
        }
        memcpy(meta.pdeGdcTableX, s.tableX, sizeof s.tableX);
        memcpy(meta.pdeGdcTableY, s.tableY, sizeof s.tableY);
        memcpy(meta.distortionScalar, s.scalar, sizeof s.scalar);
    }
    // Runs for every channel, and also after a table failure.
    PublishHost(meta.pdeCrop, meta.pdeRoi, host, hostBytes);
    return ok;
}

sPdeResizerWindows PdeResizerWindows(const int32_t r[4], uint32_t width, uint32_t height, uint32_t W, uint32_t H,
                                     uint32_t keyShift) {
    const sHalvings h = ResizerHalvings(width, height, W, H);
    // Masking keeps each shift count below 32, as a larger one would be undefined.
    const uint32_t n = h.n & 31, m = h.m & 31, k = keyShift & 31;
    sPdeResizerWindows w{};
    // Starts are shifted as signed values so a negative one stays negative, sizes as unsigned:
    // with n = 1, a start of -6 becomes -3 and a width of 641 becomes 320.
    w.source[0] = r[0] >> n, w.source[1] = r[1] >> m;
    w.source[2] = static_cast<int32_t>(static_cast<uint32_t>(r[2]) >> n);
    w.source[3] = static_cast<int32_t>(static_cast<uint32_t>(r[3]) >> m);
    w.picture[0] = W, w.picture[1] = H;
    w.keypoint[0] = W >> k, w.keypoint[1] = H >> k;
    w.halvings[0] = n, w.halvings[1] = m;
    return w;
}

void PdeResizerProgram(CISPVisionStatsDrvRidez& vis, const sPdeResizerWindows& w, uint32_t width, uint32_t height) {
    // The depth picture is plain luma: its phase pixels and global table
    // stay out, the pre-processing decimates only when it pre-halves.
    constexpr uint32_t kLumaInput = 2, kResampled = 1;
    const uint32_t n = w.halvings[0], m = w.halvings[1];
    vis.SetPipe0SrcFrame(width, height);
    vis.PDPEnable(false);
    vis.PreProcessingScaleFactorSet(n, m);
    vis.PreProcessingConfig(kLumaInput, n != 0 || m != 0 ? 1 : 0, false);
    vis.GlobalLutConfig(false);
    CISPVisionResDrvRidez* res = vis.GetPipe0ResDrv();
    // Without a resizer the pre-processing settings above have still been written.
    if (!res) return;
    res->Enable(true);
    res->SetResMode(kResampled, kResampled);
    // The resizer reads the picture after pre-halving, so its source size shrinks by the same
    // shifts already applied to w.source: 4000 x 3000 with one halving each way is 2000 x 1500.
    res->SetSrcSize(width >> n, (height >> m) & 0xFFFF);
    res->SetupRes(static_cast<float>(w.source[0]), static_cast<float>(w.source[1]),
                  static_cast<uint32_t>(w.source[2]), static_cast<uint32_t>(w.source[3]), w.picture[0], w.picture[1]);
}

}  // namespace ridez
