// The statistics filter's numbered commands, as its task executes them:
// the payload starts at the command's apply flag (byte 0) and carries the
// arguments at the offsets of the command table; the handlers keep what
// they are asked in the filter's state, mirror it into the statistics
// header and program the block's driver. Geometry commands map sensor
// coordinates into the statistics domain with the pre-scale factors and
// decimation shifts, and regions against the pre-ISP crop.
//
// Payloads come from other filters and, through them, from the host: each
// is checked against its command's length, and indices against their
// ranges, before anything is read; a refused command answers -1 with a
// line and changes nothing. Numbers without a handler here answer -1.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"

struct _FE_3A_Stats_Ridez;
class CFEStatsDrvRidez;

namespace festat {

constexpr int kNoHandler = -1;
constexpr uint32_t kAEAWBWindows = 8, kAFWindows = 16, kComponents = 16;
constexpr uint32_t kThumbnails = 6, kBracketWindows = 17, kColorChannels = 4;

// A colour channel's black-level normalisation (command 24).
struct sBlackLevel {
    uint32_t gain;    // 2^32 / the 16-bit range above black, 0 for none
    uint32_t black;   // at 16 bits
    uint32_t second;  // at 16 bits
};

// A lens-shading parameter record (stat_lsc.h).
struct sStatLscRecord {
    uint32_t firstPixel;
    uint16_t intervalX, intervalY, offsetX, offsetY, spacingX, spacingY;
    uint64_t table;
    uint32_t tableBytes;
};

// What the handlers keep between commands.
struct sStatCmdState {
    CFEStatsDrvRidez* drv;
    _FE_3A_Stats_Ridez* header;
    uint64_t channel;
    uint32_t inputMode;             // 1 or 2
    uint32_t streamingMode;         // as set by command 1
    uint32_t bankOpMode;            // command 57
    uint32_t preScaleX, preScaleY;  // 16.16, 0x10000 = 1
    uint16_t maxInputW, maxInputH;
    bool preScaleChanged[2];
    uint8_t decimationX, decimationY;  // shifts
    uint8_t decimationReqX, decimationReqY;
    bool decimationChanged[2];
    uint32_t inputW, inputH;
    sBTRect crop;  // pre-ISP crop (size 0: none)
    sBTRect aeAwbWindow[kAEAWBWindows + 1];
    sBTRect region[kComponents];
    uint16_t tileX, tileY;
    uint16_t cropScaleA, cropScaleB;
    sBTRect cropScale;
    bool cropScaleChanged;
    uint8_t outConfig[9];
    sBlackLevel blackLevel[kColorChannels];
    uint32_t rawOutDest, rawOutSrc;
    bool thumbnailOn[kThumbnails];
    uint16_t thumbnailDownX, thumbnailDownY;
    uint32_t localHistInput;
    uint16_t localHistBlockW, localHistBlockH;
    bool localHistMeta;
    uint8_t fpnsConfig[60];  // as command 55 gave it, unscaled
    sBTRect bracketWindow[kBracketWindows];
    sBTRect afWindow[kAFWindows];
    uint16_t faceWindowIndex, faceWindowScale;  // 0xFFFF none; 4.12
    uint16_t floatingIndex;                     // 0xFFFF none
    uint32_t statsSize;                         // one statistics buffer
    uint32_t resets;
    // Kept by the block commands (stat_block_commands.cpp).
    uint8_t afWindowsScratch[276];  // command 9's record, copied from its caller
    uint32_t afWindowMode;
    uint32_t ccm[9], csc2[9];  // read back after each conversion set
    int16_t afHorzCoeff[16];   // read back after each filter set and at reset
    int16_t afBayerYCoeff[3];  // read back at reset
    bool af4fdEnable, af4fdSourceOn, rawAvg, bracketConfigured;
    uint64_t af4fdSource;
    uint8_t pdpInfo[40];
    bool pdpInfoSet;
    sStatLscRecord lsc;
    bool lscSet;
    uint32_t* colorHistDest;  // the capture's destination while it waits, else null
    // Decimation and crop tracking (stat_decimation.cpp): the crops of
    // processing indices 0-2, the shifts the tuning asks for.
    sBTRect cropTable[3];
    uint8_t decimationPendX, decimationPendY;
    uint32_t decimationUpdates;
    // Face-driven AF (stat_face_af.cpp): the face region (thousandths of
    // the processing window's output), the face window (input pixels) and
    // that window as the commands last left it, read back from the block;
    // the face size, its hysteresis state, dense AF on the face and the
    // enable's change.
    uint32_t faceRegion[4];
    sBTRect faceWindow, faceSaved;
    uint32_t awbFace[4];  // the AWB face box, output pixels; zero: none
    float faceSize;
    bool faceAfOn, denseAfOnFace, af4fdEnableChanged;
    // The dense grid was set since the last AF collection mapped its ROIs.
    bool denseGridChanged;
};

void StateInit(sStatCmdState& s, CFEStatsDrvRidez* drv, _FE_3A_Stats_Ridez* header, uint64_t channel);
// The header from the block and the layout behind it, with this
// generation's AF tile areas; answers one statistics buffer's size.
uint32_t StatHdrBufferFill(sStatCmdState& s);

// Runs command `cmd` over `length` payload bytes (which the answer of an
// in-place command overwrites): 0 done, -1 refused or no handler.
int Execute(sStatCmdState& s, uint32_t cmd, size_t length, uint8_t* payload);
// Whether `cmd` has a handler here, and whether it is answered in place
// (on the caller's record) rather than queued for a frame.
bool Handled(uint32_t cmd);
bool AnsweredInPlace(uint32_t cmd);
// Commands whose handler reads or writes through a pointer into its
// caller's memory (tables, records, the colour histogram's destination):
// only firmware filters send them, through the facades, and they run
// while the caller waits. (Command 9's record is copied by the filter
// before it is queued; its handler reads the copy.)
bool CarriesPointer(uint32_t cmd);

// The coordinate rules, shared with the per-frame window placement.
uint32_t ToStatX(const sStatCmdState& s, uint32_t v);
uint32_t ToStatY(const sStatCmdState& s, uint32_t v);
sBTRect FromStat(const sStatCmdState& s, const sBTRect& r);
// A region's start and end in the statistics domain (x0, y0, x1, y1).
struct sStatRegion {
    uint32_t x0, y0, x1, y1;
};
sStatRegion RegionToStat(const sStatCmdState& s, const sBTRect& r);

}  // namespace festat
