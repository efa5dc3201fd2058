// The IMX405 family's link settings: the output swing, the link rate
// and its override.
#include "camera/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/sensors/imx405/imx405_regs.h"
#include "camera/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"

using namespace imx405map;

namespace {

constexpr uint32_t kLowestOverride = 4096;

}  // namespace

const sConnectivity* CImageSensorIMX405Family::Connectivity() const {
    return SensorConnectivity(static_cast<uint32_t>(mVirtualChannel));
}

void CImageSensorIMX405Family::SetHSOutputReg(int32_t mV) {
    if (mV < 200 || mV > 450) {
        CLogger::Print("HsOutputVoltage Illegal voltage IMX%x:sensorHsOutputVoltage: %d mV\n",
                       static_cast<unsigned>(IDGet()), static_cast<int>(mV));
        return;
    }
    const auto code = static_cast<uint8_t>((mV - 100) / 25);
    WriteByte(kHsOutput, code);
    CLogger::Print("HsOutputVoltage (indv) IMX%x: %d mV: reg: 0x%02x\n", static_cast<unsigned>(IDGet()),
                   static_cast<int>(mV), code);
}

uint32_t CImageSensorIMX405Family::SensorHsOutputLevelSet(uint32_t mV) {
    if (mV == 0xFFFF) {
        const sConnectivity* c = Connectivity();
        mHsLevel = mNvm[2] == 12 ? 275 : c ? static_cast<int32_t>(c->hsOutputVoltage) : -1;
        CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", static_cast<int>(mHsLevel));
        return 0;
    }
    if (mV < 200 || mV > 450 || mV % 25 != 0) {
        CLogger::Print("ERROR: LPDP Illegal Set Output Level: %d mV\n", static_cast<int>(mV));
        return 1;
    }
    mHsLevel = static_cast<int32_t>(mV);
    return 0;
}

uint32_t CImageSensorIMX405Family::LinkCode() const {
    if (mLinkFreqOverride) return mLinkFreqOverride;
    const uint32_t i = MipiFreqConfigCurrent();
    return i < 5 ? kLinkRates[i] : 0;
}

uint32_t CImageSensorIMX405Family::MipiFreqConfigSet(uint32_t v) {
    if (v < mMipiCount) {
        mAlpmEnable = 1;
        // The table's entry also replaces an override in force, or asking
        // for the entry already selected would keep the override.
        if (v != MipiFreqConfigCurrent() || mLinkFreqOverride) {
            if (mStreaming) {
                Queue(kLinkFreq, kLinkRates[v], 2);
                Queue(kLinkRateApply, 1, 1);
            }
            mMipiCurrent = v;
            mLinkFreqOverride = 0;
        }
    } else if ((v & 0xFFFF) == 0xFFFF) {
        mAlpmEnable = 0;
        mLinkFreqOverride = 0;
    } else {
        if (v <= kLowestOverride || v > 0xFFFF) return 1;  // the rate register holds 16 bits
        CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                       static_cast<long long>(v) * 200000);
        mAlpmEnable = 1;
        if (!mStreaming) {
            mLinkFreqOverride = v;
            return 0;
        }
        const uint32_t now = LinkCode();
        const uint32_t apart = v > now ? v - now : now - v;
        if (uint64_t{apart} * 100 > uint64_t{now} * 5) return 1;
        CLogger::Print(mLinkFreqOverride ? "ALPDP updated to %lld, reg= 0x%x\n" : "ALPDP update to %lld, reg= 0x%x\n",
                       static_cast<long long>(v) * 200000, v);
        Queue(kLinkFreq, v, 2);
        Queue(kLinkRateApply, 1, 1);
        mLinkFreqOverride = v;
    }
    if (!mStreaming) return 0;
    Queue(kAlpmEnable, mAlpmEnable, 1);
    return Commit(0, false);
}
