// The IMX614's link: training, AUX bridge, lanes, swing and rates, as the
// IMX514 family's link runs them with this part's lists.
#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/imx514/imx514_family_link.h"

namespace {

constexpr sSensorRegister kAuxLess[8] = {{0x05EC, 1}, {0x05ED, 0x64}, {0x052C, 0x20}, {0x052D, 7},
                                         {0x0524, 1}, {0x0525, 1},    {0x0500, 1},    {0x0510, 1}};
constexpr sSerialLinkModel kLink = {"IMX614", "CImageSensorIMX614.cpp", kAuxLess, imx514link::kEnable, kAuxLess, 3012,
                                    1};

using T = tIMX514FamilyLink<CImageSensorIMX614>;

}  // namespace

bool CImageSensorIMX614::AuxLess() const { return T::AuxLess(*this); }
uint32_t CImageSensorIMX614::FullLinkTraining() { return T::Full(*this, kLink); }
uint32_t CImageSensorIMX614::LpdpLinkTraining() { return T::Lpdp(*this, kLink); }
uint32_t CImageSensorIMX614::FastLinkTraining(CLPDP* rx) { return T::Fast(*this, kLink, rx); }
int32_t CImageSensorIMX614::LPDPAuxWrite(uint32_t address, uint8_t length, const uint8_t* data) {
    return T::AuxWrite(*this, kLink, address, length, data);
}
int32_t CImageSensorIMX614::LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out) {
    return T::AuxRead(*this, address, length, out);
}
uint32_t CImageSensorIMX614::MipiFreq(uint32_t index) const { return T::MipiFreq(*this, index); }
uint64_t CImageSensorIMX614::LpdpFreq(uint32_t index) const { return T::LpdpFreq(*this, index); }
uint8_t CImageSensorIMX614::LaneSetting(const sConnectivity& c) { return T::LaneSetting(c); }
void CImageSensorIMX614::SetHSOutputReg(int32_t mV) { T::SetHSOutputReg(*this, mV); }
uint32_t CImageSensorIMX614::SensorHsOutputLevelSet(uint32_t mV) { return T::HsOutputLevelSet(*this, mV); }
uint32_t CImageSensorIMX614::MipiFreqConfigSet(uint32_t v) { return T::MipiFreqConfigSet(*this, v); }
