// CMipiCsi2_Ridez: one of the two MIPI CSI-2 receive ports, its D-PHY
// (window P: lanes, data-rate range, polarity, programmed through the PHY's
// test interface) and its controller (window C: enable, pixel format,
// frame size, interrupts). The port's interrupt counts errors and hands
// every status word to the installed callback. Port 0: P 0x22C114000,
// C 0x22C118000, line 22; port 1: P 0x22C114400, C 0x22C11A000, line 23.
// A driver over another PHY window never touches a register.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/camera_link.h"

class CMipiCsi2_Ridez : public CMipiCsi2 {
public:
    static constexpr uint64_t kPhy0 = 0x22C114000ull, kPhy1 = 0x22C114400ull;
    static constexpr uint64_t kCtrl0 = 0x22C118000ull, kCtrl1 = 0x22C11A000ull;
    static constexpr uint32_t kLine0 = 22, kLine1 = 23;

    CMipiCsi2_Ridez(const char* name, CObject* parent, void* phy, void* controller, uint32_t interruptLine);

    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }
    void InterruptEnable(eCSI2IntSrc) override;
    void InterruptDisable(eCSI2IntSrc) override;
    void ClearAllInt() override;
    void AnalogControl(uint16_t, uint16_t) override {}
    void DataFormatSet(eFEPixelFormat format) override;
    void DataLaneCountSet(eCSO2LaneCnt lanes) override;
    void ResolSet(uint32_t width, uint32_t height) override;
    void ShadowRegistersUpdate() override {}
    void DphyControl(bool on, eCSO2LaneCnt lanes, uint8_t, uint32_t rate) override;
    void DphyPolarityControlData(uint32_t lanes) override;
    void DphyPolarityControlClock(bool swap) override;
    void OnOff(bool on) override;
    uint32_t VersionGet() override;
    void AllRegRecover() override {}
    uint32_t ErrorRecover() override { return 0; }
    void ErrorReport() override;
    uint32_t ErrorCheck() override;

    // The D-PHY's range code for a lane rate in bits per second.
    static uint32_t RangeCode(uint64_t rate);
    // Interrupt context: acknowledges the status, counts errors, calls back.
    static int Service(void* driver);

    int Port() const { return mPort; }

private:
    uint32_t Phy(uint64_t offset) const;
    void PhyWrite(uint64_t offset, uint32_t value) const;
    uint32_t Ctrl(uint64_t offset) const;
    void CtrlWrite(uint64_t offset, uint32_t value) const;
    void CtrlModify(uint64_t offset, uint32_t clear, uint32_t set) const;
    void TestWrite(uint32_t code, uint32_t value) const;

    uint64_t mPhy, mCtrl;
    int mPort;  // -1: not a port of this chip
};
