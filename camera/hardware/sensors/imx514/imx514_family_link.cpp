// The IMX514 family's link: training, AUX bridge, lanes, swing and rates,
// with each part's lists.
#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"
#include "camera/hardware/sensors/imx514/imx514_family_link.h"

namespace {

using T = tIMX514FamilyLink<CImageSensorIMX514Family>;

}  // namespace

bool CImageSensorIMX514Family::AuxLess() const { return T::AuxLess(*this); }
uint32_t CImageSensorIMX514Family::FullLinkTraining() { return T::Full(*this, *mPart.link); }
uint32_t CImageSensorIMX514Family::LpdpLinkTraining() { return T::Lpdp(*this, *mPart.link); }
uint32_t CImageSensorIMX514Family::FastLinkTraining(CLPDP* rx) { return T::Fast(*this, *mPart.link, rx); }
int32_t CImageSensorIMX514Family::LPDPAuxWrite(uint32_t address, uint8_t length, const uint8_t* data) {
    return T::AuxWrite(*this, *mPart.link, address, length, data);
}
int32_t CImageSensorIMX514Family::LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out) {
    return T::AuxRead(*this, address, length, out);
}
uint32_t CImageSensorIMX514Family::MipiFreq(uint32_t index) const { return T::MipiFreq(*this, index); }
uint64_t CImageSensorIMX514Family::LpdpFreq(uint32_t index) const { return T::LpdpFreq(*this, index); }
uint8_t CImageSensorIMX514Family::LaneSetting(const sConnectivity& c) { return T::LaneSetting(c); }
void CImageSensorIMX514Family::SetHSOutputReg(int32_t mV) { T::SetHSOutputReg(*this, mV); }
uint32_t CImageSensorIMX514Family::SensorHsOutputLevelSet(uint32_t mV) { return T::HsOutputLevelSet(*this, mV); }
uint32_t CImageSensorIMX514Family::MipiFreqConfigSet(uint32_t v) { return T::MipiFreqConfigSet(*this, v); }
