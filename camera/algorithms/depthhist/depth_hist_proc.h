// CDepthHistProc: the time-of-flight channel's depth-histogram filter. It
// answers each capture message on "ICDHPOut", while enabled, with one
// record of its pool on "DHPOut", and reads the projector's compliance
// for the host from the channel's sensor, projector driver and power
// supply. It only reads them: no limit of the projector or its emitter
// is set or raised here.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/filters3a/filter_bases.h"

class CImageSensor;
class CStrobeDriver;

// The compliance record the host reads (76 bytes).
struct sCIspTofProjectorCompliance {
    uint8_t count;  // the byte count of `block`, or 4 without the sensor's parameters
    uint8_t spare0[3];
    uint8_t param1[4];
    uint8_t block[48];
    float temperature;         // the sensor's
    uint8_t projector[6];      // the projector driver's status fields
    uint16_t supplyFaults;     // low 16 bits of the supply's output 0
    uint8_t supplyFaultsHigh;  // its third byte
    uint8_t supplyVpos;        // output 2
    uint8_t supplyState;       // output 1
    uint8_t spare1;
    float laserSupply;  // the projector driver's
};
static_assert(offsetof(sCIspTofProjectorCompliance, temperature) == 56 &&
              offsetof(sCIspTofProjectorCompliance, supplyFaults) == 66 &&
              offsetof(sCIspTofProjectorCompliance, supplyState) == 70 && sizeof(sCIspTofProjectorCompliance) == 76);

class CDepthHistProc : public CAFilterBase {
public:
    static constexpr uint32_t kStackWords = 1792;
    enum eOp : uint32_t { kOpEnableSet = 6, kOpEnableGet = 7, kOpPriority = 8, kOpCompliance = 9, kOpSetupDevice = 10 };

    CDepthHistProc(const char* name, CObject* parent, int priority);
    ~CDepthHistProc() override;
    void Info() const override;

    int EnableSet(bool on, bool immediate);
    int EnableGet(bool* on);
    // The task's priority from a host request p: 63 - p / 2.
    int TaskPrioritySet(uint8_t request);
    int TofProjectorComplianceGet(unsigned long ch, sCIspTofProjectorCompliance* record);
    int SetupDeviceByChannel(unsigned long ch, CImageSensor* sensor, CStrobeDriver* strobe);

    bool Enabled() const { return mEnabled; }
    uint32_t Posted() const { return mPosted; }

protected:
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    bool Handles(unsigned long op) const override { return op <= kOpSetupDevice && op != filters3a::kOpProcessFreq; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;

private:
    void Compliance(sCIspTofProjectorCompliance& c) const;
    void Answer();

    bool mEnabled = false;
    CImageSensor* mSensor = nullptr;
    CStrobeDriver* mStrobe = nullptr;
    uint32_t mPosted = 0;
};
