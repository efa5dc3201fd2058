// The always-on processor's I2C relay as the monitors reach it: the
// motion-capture filter's one instance (null while that filter does not
// exist) and its ring-buffer sends. The filter itself comes with the
// front-end statistics; until then this stand-in exists only where a test
// makes one, and every relay answer is a failure.
#pragma once
#include <stdint.h>

class CMotionCaptureRadez {
public:
    static constexpr uint32_t kRelayEndpoint = 1;

    CMotionCaptureRadez();
    ~CMotionCaptureRadez();

    // Type 0 to 3: true once the host set that ring endpoint.
    bool validEndpoint(uint32_t type) const;
    // One relayed I2C transfer; negative on failure.
    int SendI2CReadMsgToRadez(uint32_t, uint32_t, uint8_t device, uint8_t reg, uint8_t length, uint8_t* buffer);
    int SendI2CWriteMsgToRadez(uint32_t, uint32_t, uint8_t device, uint8_t reg, uint8_t length,
                               const uint8_t* buffer);

    uint32_t Sends() const { return mSends; }

    static CMotionCaptureRadez* instance;

private:
    uint32_t mSends;
};
