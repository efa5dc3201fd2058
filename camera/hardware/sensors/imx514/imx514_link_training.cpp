// The IMX514's link: training, AUX bridge, lanes, swing and rates, as the
// IMX514 family's link runs them with this part's lists.
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/imx514/imx514_family_link.h"

namespace {

// Both lists open with the same three writes and close with the same four. The AUX-less list puts
// six more between them, so a change to a shared write has to be made in both.
constexpr sSensorRegister kConfigAux[7] = {{0x052C, 0x20}, {0x052D, 7}, {0x051D, 0}, {0x0524, 1},
                                           {0x0525, 1},    {0x0500, 1}, {0x0510, 1}};
constexpr sSensorRegister kConfigAuxLess[13] = {
    {0x052C, 0x20}, {0x052D, 7},    {0x051D, 0}, {0x05EC, 1}, {0x05ED, 0x3C}, {0x0554, 4}, {0x0555, 0x65},
    {0x0560, 4},    {0x0561, 0x65}, {0x0524, 1}, {0x0525, 1}, {0x0500, 1},    {0x0510, 1}};
// The full training always enables AUX; the last fast-training pauses are a second each.
constexpr sSerialLinkModel kLink = {"IMX514", "CImageSensorIMX514.cpp", {}, kConfigAux, kConfigAuxLess, 2976, 1000};

using T = tIMX514FamilyLink<CImageSensorIMX514>;

}  // namespace

// None of these methods holds logic of its own: the family template works on this object, and the
// three trainings and the AUX write also pass kLink with this part's lists and timing. A change
// inside the template therefore reaches whatever other sensor uses it.
bool CImageSensorIMX514::AuxLess() const { return T::AuxLess(*this); }
uint32_t CImageSensorIMX514::FullLinkTraining() { return T::Full(*this, kLink); }
uint32_t CImageSensorIMX514::LpdpLinkTraining() { return T::Lpdp(*this, kLink); }
uint32_t CImageSensorIMX514::FastLinkTraining(CLPDP* rx) { return T::Fast(*this, kLink, rx); }
int32_t CImageSensorIMX514::LPDPAuxWrite(uint32_t address, uint8_t length, const uint8_t* data) {
    return T::AuxWrite(*this, kLink, address, length, data);
}
int32_t CImageSensorIMX514::LPDPAuxRead(uint32_t address, uint8_t length, uint8_t* out) {
    return T::AuxRead(*this, address, length, out);
}
uint32_t CImageSensorIMX514::MipiFreq(uint32_t index) const { return T::MipiFreq(*this, index); }
uint64_t CImageSensorIMX514::LpdpFreq(uint32_t index) const { return T::LpdpFreq(*this, index); }
// This call passes the connectivity record and no sensor, so the value can't depend on this
// object's mode or state.
uint8_t CImageSensorIMX514::LaneSetting(const sConnectivity& c) { return T::LaneSetting(c); }
void CImageSensorIMX514::SetHSOutputReg(int32_t mV) { T::SetHSOutputReg(*this, mV); }
uint32_t CImageSensorIMX514::SensorHsOutputLevelSet(uint32_t mV) { return T::HsOutputLevelSet(*this, mV); }
uint32_t CImageSensorIMX514::MipiFreqConfigSet(uint32_t v) { return T::MipiFreqConfigSet(*this, v); }
