// The depth engine's input set-up of a streaming frame: the crop it
// publishes (the back-end output in use, output 0 first), the vision ROI,
// and for the cameras of a rear pair (channel 4, channel 0 streaming) the
// vision picture's radial GDC tables, recomputed only when the geometry
// they were made for changes; all of it into the frame's record and the
// host metadata's depth-engine record.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sMetaData;
class CBuffer;
class CBufferPool;
class CDistMultiDrv;
class CISPBESProcDrvRidez;
class CISPVisionStatsDrvRidez;

namespace ridez {

inline constexpr uint32_t kPdeGdcEntries = 256;

struct sPdeFrame {
    uint64_t channel;
    bool streaming;
    bool output[2];             // back-end outputs 0 and 1
    uint32_t outputCrop[2][4];  // their crops, x, y, w, h
    uint32_t colourCrop[4];     // the colour-processing crop
    uint16_t roi[4];            // the vision ROI
    uint32_t visionWidth, visionHeight;
};

// What the tables were last computed for, and the tables.
struct sPdeGdcState {
    bool made;
    uint16_t roi[4];
    uint32_t cropWidth, cropHeight;
    uint32_t visionWidth, visionHeight;
    float tableX[kPdeGdcEntries], tableY[kPdeGdcEntries];
    float scalar[2];
};

// The table maker: fills both tables for a crop of w x h seen as a
// W x H vision picture; false when it cannot (no static distortion).
using PdeGdcTableFn = bool (*)(void* ctx, uint32_t w, uint32_t h, uint32_t W, uint32_t H, float* x, float* y);

// The crop published for the frame.
void PdeCrop(const sPdeFrame& f, uint16_t out[4]);

// Whether the frame's channel is a rear pair's camera.
bool PdePairChannel(const sPdeFrame& f);

// The set-up: publishes into the record (and, when the host metadata is
// given, into its depth-engine record). Returns false when the tables
// were due but could not be made (the old ones are published).
bool PdeSetup(const sPdeFrame& f, sPdeGdcState& s, sMetaData& meta, uint8_t* host, size_t hostBytes,
              PdeGdcTableFn table, void* ctx);

// The resizer path's processing windows of a width x height source made a
// W x H vision picture: the source rectangle r after the pre-halvings (n
// horizontal, m vertical), the picture, and the keypoint input (the
// picture subsampled by 2^keyShift).
struct sPdeResizerWindows {
    int32_t source[4];  // x, y, w, h
    uint32_t picture[2];
    uint32_t keypoint[2];
    uint32_t halvings[2];  // n, m
};
sPdeResizerWindows PdeResizerWindows(const int32_t r[4], uint32_t width, uint32_t height, uint32_t W, uint32_t H,
                                     uint32_t keyShift);

// The resizer path's programming of vision pipe 0 for that source: the
// statistics block's input and pre-halvings (its phase-pixel, table and
// decimation stages as the depth picture needs them), then the resizer
// from the pre-halved source's window `w.source` onto the W x H picture.
void PdeResizerProgram(CISPVisionStatsDrvRidez& vis, const sPdeResizerWindows& w, uint32_t width, uint32_t height);

// The direct picture's distortion mesh (channel 0). Its radial correction
// table is the wide lens's, read from the pair the frame belongs to
// (wide/super-wide streaming, tele/wide for a still, the wide lens being
// lens 0 and lens 1 of them): made for the frame's geometry when dynamic,
// else the lens's static table, fetched only when the model has a new
// one (the last one stays in use). The mesh itself is made only when a
// mesh may correct the picture, in a buffer of the warper's pool.
struct sPdeMeshFrame {
    bool streaming;
    bool dynamic;          // the table from the frame's geometry
    bool meshOn;           // a mesh may correct the picture
    int32_t selector;      // the dynamic table's image distance
    uint16_t roi[4];       // the vision ROI
    int32_t centre[2];     // the optical centre on the back end's input (pixels)
    uint32_t sensorWidth;  // the window service's output sizes of kinds 0
    uint32_t inputWidth;   // and 1 (the widths)
    int32_t window[4];     // the picture's source rectangle (x, y, w, h)
    uint32_t visionWidth, visionHeight;
};
struct sPdeMeshState {
    int16_t table[kPdeGdcEntries];
    uint32_t radius;
    CBuffer* buffer;  // the mesh buffer held
    uint32_t words;   // the mesh's size
    bool valid;       // the frame request's mesh-valid entry
    bool ready;       // a mesh was made
};
inline constexpr uint32_t kPdeMeshPairStreaming = 1, kPdeMeshPairStill = 0;
uint32_t PdeMeshPair(const sPdeMeshFrame& f);
// The radius code of the table's radius seen on the back end's input.
uint32_t PdeRadiusCode(uint32_t radius, uint32_t sensorWidth, uint32_t inputWidth);
// The table step alone: false when the pair has no model (a line at
// debug level 10 or more, naming the call) or its table is refused; the
// state's table is then the one before.
bool PdeMeshTable(const sPdeMeshFrame& f, sPdeMeshState& s, CDistMultiDrv& multi, int debugLevel);
// The mesh buffer given back (the stream's stop); the table stays for
// the next mesh.
void PdeMeshRelease(sPdeMeshState& s);
// The whole step, entered only with the frame's pair model: true when a
// mesh was made and handed to the back end. Without one the back end's
// correction is switched off.
bool PdeMesh(const sPdeMeshFrame& f, sPdeMeshState& s, CDistMultiDrv* multi, CISPBESProcDrvRidez& bes,
             CBufferPool* pool, int debugLevel);

}  // namespace ridez
