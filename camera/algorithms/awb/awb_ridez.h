// CAWBAFERidez: the white-balance core of this hardware generation, the one
// the white-balance filter creates per channel. Its per-frame step builds
// the frame's chroma histogram (from the tiles, or the statistics' own),
// filters it over time, finds and limits the white point and turns it into
// gains, colour temperature and colour matrix.
#pragma once
#include "camera/algorithms/awb/awb_core.h"
#include "camera/algorithms/awb/awb_flash_wp.h"
#include "camera/algorithms/awb/awb_photometer_assist.h"

class CAWBAFERidez : public CAWBAFE {
public:
    CAWBAFERidez(const char* name, CObject* parent);
    void InitialReset(bool tileHistogram) override;
    void MinimalReset() override;
    void Process(const sAWBFrameInput* frame) override;
    // The base record, then in the host section the flicker result, the
    // photometer's features (with flicker-assisted white balance) and the
    // smoothing state.
    void GetMetaData(sAWBMetaData* meta, void* shared) override;

    int ComputeAWBGains(uint16_t luxLevel, uint16_t analogGain);
    void ComputeAWBGainsCore(const uint32_t* hist, const int16_t (*points)[2], sAWBInternalParams* p);
    // How much of the matrix's saturation base a face keeps (1.0 without
    // usable faces).
    float calculateCCMDesatFactorForSkin(uint16_t luxLevel, const int16_t (*points)[2], float strength) const;
    void ComputeAWBChromaHistogram(uint16_t luxLevel, uint16_t analogGain);
    uint32_t ComputeChromaHistfromTile();

    float binCentre[kAwbBins] = {};
    uint32_t lastExposureProduct = 0;
    float whitePointStep = 0.125f;  // the frame's base white-point step, bins

    // The photometer assist: a host measurement into its newest slot; each
    // frame with a new one (flicker-assisted white balance on) stores the
    // frame's brightness and updates the daylight probability, which pulls
    // the frame's projection points toward the daylight ones.
    void PhotometerSample(const sFlickerResult& r);
    void PhotometerStep(float frameLux);
    awbphoto::CAWBAFEPhotometerAssistOstrel photometer{0};
    awbphoto::sPhotometerAWBMetadata photometerMeta{};
    float photometerDaylight = 0;

    // A digital-flash frame's white point (awb_digital_flash.cpp): the
    // estimate, its two working points (4-5 the estimate, 6-7 refined in
    // low light) and the frame's record and host words.
    void DigitalFlashEstimate();
    void ComputeDigitalFlashAWB(const uint32_t* hist, sAWBInternalParams* p) const;
    void GetOneFrameAWBMetaData(sAWBMetaData* meta, uint8_t* shared, uint32_t bytes);
    uint8_t digitalFlashFrame = 0;
    float digitalFlashResult[8] = {};
    float digitalFlashWP[2] = {};
    sAWBInternalParams digitalFlashScratch{};

    // The main flash's white point (the filter's main-flash step), and
    // whether the frame was the main-flash capture of an LED of type 10.
    bool ProjectFlash(float strength, float ledRatio, uint32_t type, const awbflash::sPerModuleLEDCalibData& calib);
    awbflash::CDualLEDsWhitePointProjector projector;
    awbflash::sFlashWPState flashWp;
    uint8_t mainFlashResult = 0;
    uint8_t channelByte = 0;  // the channel of the frame being processed

private:
    void LuxInputs(const sAWBFrameInput& f);
    void RestoreSaved();
    void BlendWeightTable(uint16_t luxLevel);
    void DaylightPoints(float value, uint16_t luxLevel);
    // The outdoor table's share (1/4096), -1 outside the middle lux nodes.
    int32_t OutdoorWeights(float daylight, uint16_t luxLevel);
    bool outdoorBlend = false;
    // The daylight value under smoothing: rate-limited toward the
    // photometer's, and the white-point step slowed while it is limited
    // (moveStep), unless the scene's grey-world gains or lux move.
    float SmoothDaylight(float photometer, float A, float r, float f);
    void GreyWorldSpread(float u);
    bool LimitWhitePointMotion(float P[2], uint16_t luxLevel, float step) const;
    struct sCentroid {
        uint64_t mass;   // the trimmed histogram where the weights count it
        double clipped;  // its clipped weighted mass
        float x, y;
    };
    sCentroid WeightedCentroid() const;
    void PlainCentroid(float* x, float* y) const;
    void FacePulls(sAWBInternalParams* p, float left, float right, float x0);
    bool KeepLowStatsPoint(const sAWBInternalParams& p, const int16_t (*points)[2]) const;
    float moveStep = 0.125f;
};
