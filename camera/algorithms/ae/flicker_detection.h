// CFlickerDetection: the flicker detector of one exposure channel. It keeps
// the previous frame's row profile; while the integration time is a whole
// number of half periods of the frequency it assumes, that frequency's
// banding cancels in every row, so regular banding left in the difference
// of two frames means the other mains frequency lights the scene. Enough
// such frames in a row switch its answer (50 or 60 Hz).
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

// 0: 50 Hz, 1: 60 Hz.
enum eCAEAntiFlickeringMode : int { kAntiFlicker50Hz = 0, kAntiFlicker60Hz = 1 };

// One decision's input: the row profile, its entries and the image lines
// it covers.
struct stFlickDetectData_t {
    const uint32_t* profile;
    int32_t rows;
    uint32_t lines;
};

class CFlickerDetection : public CObject {
public:
    static constexpr uint32_t kBins = 32;
    static constexpr int32_t kDefaultRows = 120;
    static constexpr uint32_t kScoreReset = 40960;  // 10.0 in 4.12

    CFlickerDetection(const char* name, CObject* parent, int antiFlickeringMode, int threshold);
    ~CFlickerDetection() override;
    CFlickerDetection(const CFlickerDetection&) = delete;
    CFlickerDetection& operator=(const CFlickerDetection&) = delete;
    void Info() const override;

    // Buffers for `rows` entries, zeroed; the next frame only stores its
    // profile. false (the old buffers kept) when the heap is exhausted.
    bool Init(int rows);
    // The sensor clock (Hz) and line length (ticks) of the boundaries about
    // to be made current.
    void Config(uint32_t clock, uint32_t lineTicks) {
        clockHz = clock;
        lineTicks_ = lineTicks;
    }
    // One frame: `profile` (smoothed in place), its entries, the lines it
    // covers, the frame's applied integration time in microseconds (image
    // capture's), and a forced frequency in whole hertz (0 none). Returns
    // 50 or 60.
    uint32_t Process(uint32_t* profile, int rows, uint32_t lines, uint32_t exposureUs, uint32_t forcedHz);
    // True: the other frequency is present; the mode is to switch.
    bool DetectFlickering(const stFlickDetectData_t& data);
    bool IsFlickering(const stFlickDetectData_t& data, bool* plausible) const;

    int Mode() const { return mode; }
    int Threshold() const { return static_cast<int>(m_nConsecutiveFrameThreshold); }
    uint32_t Runs() const { return runs; }
    uint32_t LastSamples() const { return lastLines; }
    uint32_t Clock() const { return clockHz; }
    uint32_t LineLength() const { return lineTicks_; }
    uint32_t Score() const { return flickerScore; }
    uint32_t ConsecutiveFrames() const { return m_nNumConsecutiveFrames; }
    bool Restarting() const { return detectRestart; }
    uint32_t BandCount() const { return bandCount; }
    const uint32_t* Bands() const { return bands; }
    const int32_t* Differences() const { return differences; }

    // The host's tuning, set directly.
    uint32_t m_nConsecutiveFrameThreshold;
    int32_t m_nToleranceValidFlickerBandCnt = 0;
    bool m_bCheckFlickerDataValidForFrameCount = false;

private:
    void Restart();
    void FindBands(int32_t rows);

    int32_t diffDivisor = 2, bandCountTolLow = 2, bandCountTolHigh = 1;
    uint32_t m_nNumConsecutiveFrames = 0;
    int32_t spacingTolLow = 1, spacingTolHigh = 1;
    uint32_t bandCount = 0;
    uint32_t* bands = nullptr;
    int mode;
    bool detectRestart = true;
    uint32_t* previous = nullptr;
    int32_t* differences = nullptr;
    int32_t capacity = 0;
    uint32_t clockHz = 0, lineTicks_ = 0;
    uint32_t freqLow = 50, freqHigh = 60;
    uint32_t flickerScore = kScoreReset;
    uint32_t runs = 0, lastLines = 0;
};
