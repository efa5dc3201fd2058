// Multi-camera white-balance matching: the master's gains carried into
// each slave camera's colour space by the slave module's colour-matching
// model, then the slave's white point, colour temperature, calibration
// gains and colour matrix from its own colour configuration. The master's
// core runs it once per slave after its own step; a slave takes the
// matched gains as manual gains.
#pragma once
#include <stdint.h>

#include "camera/algorithms/awb/awb_core.h"

namespace awbmatch {

using Model = sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry;

// A slave's chroma-space configuration.
struct sCameraColorConfig {
    int16_t unused0[3];
    int16_t lumaWeight[3];  // wR, wY, wB
    int16_t unused1[6];
    int16_t chromaRow1[3], chromaRow2[3];  // (a, -, b), (c, -, d), Q12
    int16_t offset[2];
    uint32_t scale[2];  // Q16
};
extern const sCameraColorConfig kCameraColorConfigDefault;
extern const int16_t kCcmBasesDefault[6][9];
extern const uint16_t kX2CctDefault[8][3];

// What the filter keeps of a slave channel.
struct SensorConfigAWBParams {
    uint16_t biasRaw[4];   // R, B at 2500 K, R, B at 5000 K (Q14)
    uint16_t biasGain[4];  // written: their reciprocals
    uint32_t moduleId;
    sCameraColorConfig colorConfig;
    int16_t ccmBases[6][9];
    uint16_t x2CctLut[8][3];
};
// A slave configured with the defaults and unity biases.
SensorConfigAWBParams DefaultSlaveConfig(uint32_t moduleId);

// The master's flash result a slave's flash gains come from.
struct sFlashResult {
    uint8_t mainFlash;
    float share;
    uint32_t wpGain[3];
    uint8_t linkedChannel;  // the frame's linked channel
};

// The host record's slave part (inside the shared white-balance section).
namespace host {
constexpr uint32_t kChannelsAt = 604, kCountAt = 607, kEntriesAt = 608, kEntryBytes = 68, kEntries = 3;
constexpr uint32_t kBytes = kEntriesAt + kEntries * kEntryBytes;
}  // namespace host

// The last of the first (at most four) models naming the identifier's low
// 24 bits; model 0 when none does.
const Model& SelectModel(const CAWBAFE& core, uint32_t moduleId);
// The slave gains (R, G, B as floats, R and B within [2048, 65535]) of a
// master gain triple (Q12); the products in 64 bits.
void calculateSlaveCameraWBGainNew(const CAWBAFE& core, const uint32_t* gains, float* out, uint32_t moduleId);
// Chroma bins in the given configuration (the range mode and axis gains
// the core's).
void GetBinIndicesWithConfig(const CAWBAFE& core, float* x, float* y, float* values, eAWBStatState state,
                             const sCameraColorConfig& config);
// 0 done; -1 with a line when the host record has no room for another
// slave (the record is still written, the host part not).
int ProcessMatchSlaveAWB(const CAWBAFE& core, uint8_t channel, SensorConfigAWBParams* params, sSlaveCameraAWBParam* out,
                         uint8_t* shared, const sFlashResult* flash);
// A slave's gains from its master's record: the manual gains.
void UpdateMatchedWBGain(CAWBAFE& core, uint32_t r, uint32_t g, uint32_t b);

}  // namespace awbmatch
