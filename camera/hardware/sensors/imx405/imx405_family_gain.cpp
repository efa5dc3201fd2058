// The IMX405 family's gains: the analog code of an 8.8 gain, the digital
// gain in 1/32 steps, each readout's own.
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"

using namespace imx405map;

namespace {

// Turns 8.8 gains, where 0x100 is 1.0x, into register codes and commits them. The analog paths go
// through GainCode and skip codes that match mGainCode and mGainCode2, which ConfigUpdate resets
// so that a new mode's first gain is sent. The digital paths keep no such record and write on
// every call.
enum : uint32_t { eCommitGain = 3, eCommitDigitalGain = 5 };
// The highest analog code: 65536 / (256 - 224) is 2048, or 8.0x.
constexpr uint32_t kMaxGainCode = 224;

}  // namespace

uint32_t CImageSensorIMX405Family::AnalogGainUpdate(uint32_t gain, uint32_t gain2) {
    bool queued = false;
    const uint32_t code = GainCode(gain);
    if (code != mGainCode) {
        Queue(kAnalogGain, code, 1);
        mGainCode = static_cast<uint16_t>(code);
        queued = true;
    }
    // A zero second gain leaves that readout alone. Whichever branch commits also carries the
    // first readout's code if it was queued above.
    if (gain2) {
        const uint32_t code2 = GainCode(gain2);
        if (code2 != mGainCode2) {
            Queue(kAnalogGain2, code2, 1);
            mGainCode2 = static_cast<uint16_t>(code2);
            if (mSifrSkipPending) {
                Queue(kSifrSkip, mSifrSkipRatio & 0xFF, 1);
                mSifrSkipPending = false;
            }
            return Commit(eCommitGain, true);
        }
    }
    // Reached when the second gain is absent or unchanged; a pending skip ratio still has to go
    // out, even if neither gain moved.
    if (mSifrSkipPending) {
        Queue(kSifrSkip, mSifrSkipRatio & 0xFF, 1);
        mSifrSkipPending = false;
        return Commit(eCommitGain, true);
    }
    return queued ? Commit(eCommitGain, true) : 0;
}

uint32_t CImageSensorIMX405Family::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain);
    if (code == mGainCode) return 0;
    Queue(kAnalogGain, code, 1);
    const uint32_t err = Commit(eCommitGain, true);
    mGainCode = static_cast<uint16_t>(code);
    return err;
}

uint32_t CImageSensorIMX405Family::DigitalGainUpdate(uint32_t gain, uint32_t gain2) {
    // One step is 1/32, so 0x100 becomes 32; the cap of 0x7FF gives 255, the most one byte holds.
    Queue(kDigitalGain, (gain > 0x7FF ? 0x7FF : gain) / 8, 1);
    if (gain2) Queue(kDigitalGain2, (gain2 > 0x7FF ? 0x7FF : gain2) / 8, 1);
    return Commit(eCommitDigitalGain, true);
}

uint32_t CImageSensorIMX405Family::DigitalGainUpdate(uint32_t gain) {
    const uint32_t code = (gain > 0x7FF ? 0x7FF : gain) / 8;
    Queue(kDigitalGain, code, 1);
    if (mSifrOn) Queue(kDigitalGain2, code, 1);  // the second readout runs only while SIFR is on
    return Commit(eCommitDigitalGain, true);
}

// Inverts gain = 256 / (256 - code), never exceeding the request from 1.0x up. Gain 700 has
// inverse 93 and code 163, but that code yields 704, so 162 is returned with 697 as the applied
// gain. Zero or anything below 1.0x gives code 0, reported as 256.
uint32_t CImageSensorIMX405Family::GainCode(uint32_t gain, uint32_t* applied) {
    const uint32_t inverse = gain ? 65536u / gain : 65536u;
    uint32_t code = static_cast<uint16_t>(256u - inverse);
    if (inverse > 256) code = 0;  // below 1.0x
    if (code > kMaxGainCode) code = kMaxGainCode;
    const uint32_t atCode = 65536u / (256 - code);
    if (atCode <= gain || code <= 1) {
        if (applied) *applied = atCode;
        return code;
    }
    if (applied) *applied = 65536u / (256 - (code - 1));
    return code - 1;
}
