/*
 * Fills a constant table with one row of settings per processing stage, and gives the record of
 * computed values its start and end of life. A row begins zeroed, takes common values and is then
 * overridden for particular stages, so the order of statements in makeRow decides which value
 * stays. A row's index in the table equals its stage number. CalcParams clears itself before it
 * allocates tables for its ten cameras; its destructor and Allocated() walk the same ten.
 */
#include "camera/hardware/depth_engine/stage_params.h"

#include <string.h>

#include <initializer_list>

namespace {

// Rows of the table follow the columns' patterns: the rows the layout
// gives exactly, the rest by their preset's family. The RG and DR
// settings bytes and words the layout leaves open are zero.
constexpr bool scaled08(RUStage s) {
    return s == 1 || s == 2 || s == 4 || s == 6 || s == 8 || s == 10 || s == 15 || s == 17;
}
// Stage 22 lies inside the range but is left out, so it keeps far distance 5000 and weight 0.25,
// while tests on s >= 19, such as the match width of 640, still include it.
constexpr bool rearStereo(RUStage s) { return s >= 19 && s <= 30 && s != 22; }

constexpr int16_t kOffsetsRow0[36] = {-5, -5, -5, 5,  5,  5, 0, 0, -5, -5, -5, 5, 5, 5, -6, -6, -6, 6,
                                      6,  6,  -5, -5, -5, 5, 5, 5, 0,  0,  0,  0, 0, 0, 1,  1,  1,  1};

constexpr PceStageParams makeRow(RUStage s) {
    PceStageParams p{};
    for (unsigned i = 0; i < 36; ++i) {
        p.predictionOffsets[i] = kOffsetsRow0[i];
        // Stage 2 widens the non-zero entries among the first 26 to 15 and keeps their sign: -6 at
        // index 14 becomes -15, the zeros at 6 and 7 stay, and so do the ones at 32 to 35.
        if (s == 2 && i < 26 && kOffsetsRow0[i] != 0) p.predictionOffsets[i] = kOffsetsRow0[i] < 0 ? -15 : 15;
    }
    const uint16_t windows[8] = {10, 542, 10, 646, 10, 542, 10, 646};
    for (unsigned i = 0; i < 8; ++i) p.gmsWindows[i] = windows[i];
    p.gmsControl = 1;
    p.gmsLevel[0] = 11;
    p.gmsLevel[1] = 10;
    p.searchMinX = -200;
    p.searchMaxX = 200;
    p.searchMinY = -30;
    p.searchMaxY = 30;
    if (s == 20 || s == 21) p.searchMinX = 1, p.searchMaxX = 75, p.searchMinY = -21, p.searchMaxY = 54;
    if (s == 25) p.searchMinX = -40, p.searchMaxX = 380, p.searchMinY = -53, p.searchMaxY = 119;
    if (s == 30) p.searchMinX = -5, p.searchMaxX = 81, p.searchMinY = -13, p.searchMaxY = 74;
    p.scaleRatio = scaled08(s) ? 0.8 : s == 22 ? 5.0 / 9.0 : 1.0;
    p.nearDistance = scaled08(s) ? 160 : (s == 12 || s == 13) ? 300 : 200;
    p.farDistance = rearStereo(s) ? 4000 : 5000;
    p.rgsWeightPicToRef = (s == 12 || s == 13 || rearStereo(s)) ? 0.0 : 0.25;
    // Stage 30 also satisfies rearStereo, which has just given it 0, so this override has to come
    // after.
    if (s == 30) p.rgsWeightPicToRef = 0.125;
    p.rgsWeightRefToPic = (s == 7 || s == 8) ? 0.5 : 0.25;
    p.searchMarginX = s == 13 ? 35 : 2;
    p.searchMarginY = s == 13 ? 35 : (s == 12 || rearStereo(s)) ? 8 : 5;
    // 27 is tested first because s >= 19 would otherwise give it 640.
    p.matchWidth = s == 27 ? 436 : s >= 19 ? 640 : 0;
    p.defaultPredOffsetX = -212;
    if (s == 20 || s == 21) p.defaultPredOffsetX = -12;
    if (s == 23 || s == 24) p.defaultPredOffsetX = -20;
    if (s == 25) p.defaultPredOffsetX = -52;
    if (s == 26 || s == 28) p.defaultPredOffsetX = -180;
    if (s == 30) p.defaultPredOffsetX = -16;
    p.estimateSearchRange = (s == 12 || s == 13 || s == 27) ? 1 : 0;
    p.predictionEnable = s == 13 ? 0 : 1;
    p.rgFlag = (s == 12 || s == 13) ? 0 : 1;
    p.dxcProjectorMode = (s >= 11 && s <= 13) ? 1 : 0;
    p.swapCameras = (s == 9 || s == 10) ? 1 : 0;
    p.stageIndex = static_cast<uint8_t>(s);
    return p;
}

void allocCam(CamParams& c) {
    memset(&c, 0, sizeof(c));
    AllocCamParams(c);
}

}  // namespace

// Rows stand in stage order. Leaving out the last entry would still compile and give a zeroed row.
const PceStageParams gStageParams[kRUStageCount] = {
    makeRow(0),  makeRow(1),  makeRow(2),  makeRow(3),  makeRow(4),  makeRow(5),  makeRow(6),  makeRow(7),
    makeRow(8),  makeRow(9),  makeRow(10), makeRow(11), makeRow(12), makeRow(13), makeRow(14), makeRow(15),
    makeRow(16), makeRow(17), makeRow(18), makeRow(19), makeRow(20), makeRow(21), makeRow(22), makeRow(23),
    makeRow(24), makeRow(25), makeRow(26), makeRow(27), makeRow(28), makeRow(29), makeRow(30)};

CalcParams::CalcParams() {
    // Plain data: zero it all, then the defaults and the tables.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    for (CamParams* c : {&predictionCam, &refCam, &picCam, &usCam, &usCamLut, &targetCam, &rgs[0].srcCam,
                         &rgs[0].dstCam, &rgs[1].srcCam, &rgs[1].dstCam})
        allocCam(*c);
    // Both initialisers are positional and their field orders differ: the 4 is pixFmt here,
    // whereas a WmaParams has its width second and tiled after the address.
    for (RmaParams& r : rma) r = {0, 4, 0, 640, 480, 0, kDefaultDmaAddress};
    for (WmaParams& w : wma) w = {0, 640, 480, 0, kDefaultDmaAddress, 0};
}

CalcParams::~CalcParams() {
    for (CamParams* c : {&predictionCam, &refCam, &picCam, &usCam, &usCamLut, &targetCam, &rgs[0].srcCam,
                         &rgs[0].dstCam, &rgs[1].srcCam, &rgs[1].dstCam})
        FreeCamParams(*c);
}

// The constructor returns no status, so a failed allocation shows up here as a null table.
bool CalcParams::Allocated() const {
    for (const CamParams* c : {&predictionCam, &refCam, &picCam, &usCam, &usCamLut, &targetCam, &rgs[0].srcCam,
                               &rgs[0].dstCam, &rgs[1].srcCam, &rgs[1].dstCam})
        if (!c->undistortedRadius || !c->distortedRadius) return false;
    return true;
}
