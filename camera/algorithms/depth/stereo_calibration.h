// CPCEAlgoProcessor "PCEAlgoT": the wide/super-wide half of the rear GMS
// loop on its own task. A request of the depth-engine filter (the
// 13160-byte request with the pair's depth calibration, and the run's
// matched points) becomes the fitting's camera model by the board's
// conversion, the points are fitted against the epipolar constraint, and
// the damped corrections (totals of PPX, PPY within +-1, EFL within
// [0.9, 1.1], the CID) go to image capture (output 0, valid fits only)
// and back to the depth-engine filter (output 1, always; zeros for an
// invalid fit). The totals persist across requests; a stop of channel 1
// or 4 resets them. The request's dump flags save the camera model
// ("-GMSCalib.raw", bit 12) and the fit's line ("-GMS-RESULTS.txt", bit 17).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/depth/sdof_gms.h"
#include "camera/hardware/depth_engine/gms_fit.h"
#include "framework/active/io_object.h"

class CBuffer;

namespace pce {

inline constexpr uint32_t kChannels = 6, kCalibrationBytes = 13128, kRequestBytes = 13160, kPointsAt = 64;
// The request's fields (byte offsets).
inline constexpr uint32_t kTagAt = 0, kDepthScaleAt = 8, kHeightAt = 16, kShiftAt = 20, kPairAt = 22,
                          kCalibrationAt = 24, kDumpFlagsAt = 13152;
// The camera model record and the result line's buffer, as the host reads them.
inline constexpr uint32_t kModelBytes = 400, kTextBytes = 400;

enum eConversion : uint32_t { kNoConversion, kQuarterTurn, kStraight };
eConversion ConversionOf(uint32_t board, uint32_t pairFlag);

// The fitting's camera pair from a calibration record (13128 bytes):
// false, `out` untouched, when a size is 0 or a value is not finite.
// The models' tables are `out`'s own (allocated by the caller).
bool QuarterTurn(const uint8_t* calibration, uint32_t depthHeight, RUCalibration& out);
bool Straight(const uint8_t* calibration, double depthScale, RUCalibration& out);

// The answer (`sPDE_GMSOutputConfig`).
struct sGmsOutputConfig {
    double ppx, ppy, inverseEfl;
    uint16_t cid, reserved0;
    uint32_t syncTag;
    uint32_t pairFlag;
    uint32_t lensPair;
};
static_assert(sizeof(sGmsOutputConfig) == 40 && offsetof(sGmsOutputConfig, cid) == 24 &&
              offsetof(sGmsOutputConfig, syncTag) == 28 && offsetof(sGmsOutputConfig, lensPair) == 36);

}  // namespace pce

class CPCEAlgoProcessor : public CMultiFilter {
public:
    static constexpr unsigned long kStackWords = 4608, kOutIC = 0, kOutPde = 1;

    CPCEAlgoProcessor(const char* name, CObject* parent, int priority, int = 0);
    ~CPCEAlgoProcessor() override;
    using CObject::Info;
    void Info() const override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long, unsigned long, unsigned long, void*) override { return 0; }
    int CmdPropertyWrite(uint32_t, uint32_t) { return 0; }
    int CmdPropertyRead(uint32_t, uint32_t*) { return 0; }

    // ---- what tests read ----
    sdof::sGmsTotals& Totals() { return mTotals; }
    uint32_t Requests() const { return mRequests; }
    const RUCalibration& Model() const { return mModel; }
    void BoardSet(uint32_t board) { mBoard = board; }

private:
    bool Error() const;
    void RunGMSLoop(const uint8_t* request, const uint8_t* points, uint32_t count);

    sdof::sGmsTotals mTotals;
    RUCalibration mModel = {};
    uint8_t* mShared = nullptr;  // host-shared: the model's copy, then the result line
    bool mModelMade = false, mOwnsLoop = false;
    uint32_t mBoard = 0, mRequests = 0;
};
