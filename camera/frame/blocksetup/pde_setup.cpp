/*
 * Prepares the depth engine's share of a frame: its crop and region for the metadata and the host,
 * the resizer windows of its input picture, and its distortion mesh. PdeSetup remakes the
 * correction tables when they are due and copies the kept ones into the metadata.
 * PdeResizerWindows works out what PdeResizerProgram writes to the vision block. PdeMesh gets the
 * lens pair's table through PdeMeshTable and has the back-end driver write a mesh into a pool
 * buffer, which sPdeMeshState holds until the next mesh or PdeMeshRelease.
 */
#include "camera/frame/blocksetup/pde_setup.h"

#include <string.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/vision_setups.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace ridez {
namespace {

// The host metadata's word naming its depth-engine record, and the
// record's fields.
constexpr size_t kRecordOffsetAt = 140, kFlagsAt = 2, kCropAt = 4, kRoiAt = 12, kRecordBytes = 20;
constexpr uint16_t kPublished = 1;

uint16_t u16(uint32_t v) { return static_cast<uint16_t>(v); }

// Does nothing when the host block is absent, too short to hold the offset word (144 bytes) or
// names no record.
void PublishHost(const uint16_t crop[4], const uint16_t roi[4], uint8_t* host, size_t bytes) {
    if (!host || bytes < kRecordOffsetAt + 4) return;
    uint32_t at;
    memcpy(&at, host + kRecordOffsetAt, 4);
    // Testing at > bytes first keeps the subtraction from wrapping. In a block of 200 bytes a
    // record at 180 just fits and one at 181 is refused.
    if (at == 0 || at > bytes || bytes - at < kRecordBytes) return;
    uint8_t* r = host + at;
    uint16_t flags;
    memcpy(&flags, r + kFlagsAt, 2);
    // Or-ed in so that the record's other flags survive.
    flags |= kPublished;
    memcpy(r + kFlagsAt, &flags, 2);
    memcpy(r + kCropAt, crop, 8);
    memcpy(r + kRoiAt, roi, 8);
}

}  // namespace

// The first active output decides the crop, output 0 before output 1; with neither, the colour
// crop stands in. Values are cut to 16 bits.
void PdeCrop(const sPdeFrame& f, uint16_t out[4]) {
    const uint32_t* c = f.output[0] ? f.outputCrop[0] : f.output[1] ? f.outputCrop[1] : f.colourCrop;
    for (int i = 0; i < 4; ++i) out[i] = u16(c[i]);
}

// Channel 4 qualifies whether streaming or not, channel 0 only while streaming. On other channels
// PdeSetup leaves the metadata's tables alone.
bool PdePairChannel(const sPdeFrame& f) { return f.channel == 4 || (f.channel == 0 && f.streaming); }

// Returns false only when tables were due and could not be made. The metadata and the host record
// are filled even then.
bool PdeSetup(const sPdeFrame& f, sPdeGdcState& s, sMetaData& meta, uint8_t* host, size_t hostBytes,
              PdeGdcTableFn table, void* ctx) {
    PdeCrop(f, meta.pdeCrop);
    memcpy(meta.pdeRoi, f.roi, sizeof meta.pdeRoi);
    bool ok = true;
    if (PdePairChannel(f)) {
        // The tables' crop is kept from (0, 0): a crop that does not start
        // there is made again every frame.
        const uint16_t* p = meta.pdeCrop;
        // Besides a changed region, crop size or vision size, a frame that is not streaming makes
        // its tables anew each time.
        const bool due = !s.made || memcmp(s.roi, f.roi, sizeof s.roi) != 0 || p[0] != 0 || p[1] != 0 ||
                         s.cropWidth != p[2] || s.cropHeight != p[3] || !f.streaming ||
                         s.visionWidth != f.visionWidth || s.visionHeight != f.visionHeight;
        if (due) {
            s.made = true;
            memcpy(s.roi, f.roi, sizeof s.roi);
            s.cropWidth = p[2], s.cropHeight = p[3];
            s.visionWidth = f.visionWidth, s.visionHeight = f.visionHeight;
            float x[kPdeGdcEntries], y[kPdeGdcEntries];
            // The callback fills local arrays, so a failure, or a missing callback, leaves the
            // last good tables in the state.
            ok = table && table(ctx, p[2], p[3], f.visionWidth, f.visionHeight, x, y);
            if (ok) memcpy(s.tableX, x, sizeof x), memcpy(s.tableY, y, sizeof y);
        }
        memcpy(meta.pdeGdcTableX, s.tableX, sizeof s.tableX);
        memcpy(meta.pdeGdcTableY, s.tableY, sizeof s.tableY);
        memcpy(meta.distortionScalar, s.scalar, sizeof s.scalar);
    }
    PublishHost(meta.pdeCrop, meta.pdeRoi, host, hostBytes);
    return ok;
}

// Source values are in pixels after the pre-halving, the picture in output pixels and the keypoint
// size in output pixels shifted down. With one halving per axis a region of 64, 32, 1920, 1080
// becomes 32, 16, 960, 540; a width W of 640 with a key shift of 2 gives 160.
sPdeResizerWindows PdeResizerWindows(const int32_t r[4], uint32_t width, uint32_t height, uint32_t W, uint32_t H,
                                     uint32_t keyShift) {
    const sHalvings h = ResizerHalvings(width, height, W, H);
    // Masked because shifting a 32-bit value by 32 or more is undefined.
    const uint32_t n = h.n & 31, m = h.m & 31, k = keyShift & 31;
    sPdeResizerWindows w{};
    w.source[0] = r[0] >> n, w.source[1] = r[1] >> m;
    w.source[2] = static_cast<int32_t>(static_cast<uint32_t>(r[2]) >> n);
    w.source[3] = static_cast<int32_t>(static_cast<uint32_t>(r[3]) >> m);
    w.picture[0] = W, w.picture[1] = H;
    w.keypoint[0] = W >> k, w.keypoint[1] = H >> k;
    w.halvings[0] = n, w.halvings[1] = m;
    return w;
}

// The width and height must be those the windows were computed from, since the halvings in w are
// applied to them again here.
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
    if (!res) return;
    res->Enable(true);
    res->SetResMode(kResampled, kResampled);
    // The resizer sits behind the pre-processing, so its source is the already halved picture, in
    // the same pixels as w.source.
    res->SetSrcSize(width >> n, (height >> m) & 0xFFFF);
    res->SetupRes(static_cast<float>(w.source[0]), static_cast<float>(w.source[1]), static_cast<uint32_t>(w.source[2]),
                  static_cast<uint32_t>(w.source[3]), w.picture[0], w.picture[1]);
}

// Scales the radius from sensor to input width, in 64 bits so that the product cannot overflow. A
// radius of 2000 on a 4000 wide sensor with a 1920 wide input gives 960 and code 2. A sensor width
// of 0 gives code 3.
uint32_t PdeRadiusCode(uint32_t radius, uint32_t sensorWidth, uint32_t inputWidth) {
    const uint64_t q = sensorWidth ? uint64_t{radius} * inputWidth / sensorWidth : 0;
    return q < 512 ? 3 : q < 1024 ? 2 : q < 2048 ? 1 : 0;
}

uint32_t PdeMeshPair(const sPdeMeshFrame& f) { return f.streaming ? kPdeMeshPairStreaming : kPdeMeshPairStill; }

// True means s.table and s.radius may be used, freshly read or kept from before. Both are written
// only after a successful read, so a failure leaves them as they were.
bool PdeMeshTable(const sPdeMeshFrame& f, sPdeMeshState& s, CDistMultiDrv& multi, int debugLevel) {
    const uint32_t pair = PdeMeshPair(f), still = f.streaming ? 0 : 1;
    CDistDrv* d = multi.Pair(pair);
    auto missing = [&](const char* call) {
        if (debugLevel >= kDbgLevelError)
            CLogger::Print("ALGO ERR: %s: %s: Pair %u %s not instantiated\n", multi.Name(), call, pair,
                           CDistMultiDrv::lensPairName[pair]);
        return false;
    };
    int16_t t[kPdeGdcEntries];
    uint32_t radius = 0;
    if (f.dynamic) {
        if (!d) return missing("GetGDCMemTable");
        // The two reads report differently: 0 is success here, while the static one below succeeds
        // with a value above 0.
        if (d->GetGDCMemTable(t, still, f.selector, &radius, true) != 0) return false;
    } else {
        if (!d) return missing("NewStaticGDCTable");
        // No new table: the one in use stays.
        if (!d->NewStaticGDCTable(still)) return true;
        if (d->GetStaticGDCMemTable(t, still, &radius) <= 0) return false;
        // Reported done only after the table has been read.
        d->StaticGDCTableDone(still);
        // Once per table the model makes: the pair the mesh follows.
        CLogger::Print("%s: PDESetup: Pair %u %s static GDC table, radius %u\n", multi.Name(), pair,
                       CDistMultiDrv::lensPairName[pair], radius);
    }
    memcpy(s.table, t, sizeof t);
    s.radius = radius;
    return true;
}

// The table and radius stay, so a static table already read can serve the next mesh.
void PdeMeshRelease(sPdeMeshState& s) {
    if (s.buffer) s.buffer->Release(false, false);
    s.buffer = nullptr;
    s.words = 0;
    s.valid = s.ready = false;
}

bool PdeMesh(const sPdeMeshFrame& f, sPdeMeshState& s, CDistMultiDrv* multi, CISPBESProcDrvRidez& bes,
             CBufferPool* pool, int debugLevel) {
    // The mesh takes its centre in 1/16 pixels, on a 16-bit input.
    auto sixteenths = [](int32_t v) { return (v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v) * 16; };
    auto off = [&] {
        bes.EnableGDC(false, 0);
        return false;
    };
    // Without the frame's pair model there is no mesh to make.
    if (!multi || !multi->Pair(PdeMeshPair(f))) return off();
    // A still needs its first two region values to be at least 1; a streaming frame is not held to
    // this.
    if (!f.streaming && (f.roi[0] < 1 || f.roi[1] < 1)) return off();
    // Runs before the meshOn and pool tests, so new tables are taken even while the mesh is off.
    // It also has to precede the scale, which is derived from s.radius.
    const bool table = PdeMeshTable(f, s, *multi, debugLevel);
    const uint8_t scale =
        static_cast<uint8_t>(bes.radScaleSarnToPemba(PdeRadiusCode(s.radius, f.sensorWidth, f.inputWidth)));
    if (!table || !f.meshOn || !pool) return off();
    // The previous buffer goes back before a new one is taken, so the state holds one at most.
    if (s.buffer) s.buffer->Release(false, false);
    s.buffer = pool->Get(0);
    s.valid = false, s.words = 0;
    // The driver writes its whole mesh record: a smaller buffer is none.
    constexpr uint32_t kMeshBytes = 564;
    if (s.buffer && (!s.buffer->BlockAddress(0) || s.buffer->BlockSize(0) < kMeshBytes)) {
        s.buffer->Release(false, false);
        s.buffer = nullptr;
    }
    if (!s.buffer) return off();
    bes.EnableGDC(true, 0);
    uint32_t words = 0;
    bes.SetGDCM3Buffer(static_cast<uint32_t*>(s.buffer->BlockAddress(0)), s.buffer->BlockSize(0), &words,
                       sixteenths(f.centre[0]), sixteenths(f.centre[1]), scale, s.table, f.window, f.visionWidth,
                       f.visionHeight);
    bes.SetupWarpConfig(0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 3, 0);
    // A word count of 0 means the driver wrote no mesh: the buffer goes back and off() undoes the
    // enable above.
    if (words) {
        s.valid = s.ready = true;
        s.words = words;
        return true;
    }
    s.buffer->Release(false, false);
    s.buffer = nullptr;
    return off();
}

}  // namespace ridez
