// The SMBus masters behind the power-management bridge chip: one SMBus
// interface block (SIB) of the chip on SPMI slave 9, driven only through
// the chip's registers (0x3000 + 0x100 x SIB). CSMBusControllerVorodBridge
// serves the base revision (4-bit command ids), ...B0 the B0 revision
// (6-bit ids). Built here: the block's set-up (watermarks, the command-id
// check off, running) and its reset; transfers answer 1 (failed) until
// the chip's command FIFOs are driven.
#pragma once
#include <stdint.h>

#include "camera/device/smbus_controller.h"

class CSpmiController;

class CSMBusControllerVorodBridge : public CSMBusController {
public:
    static constexpr uint16_t kSibBase = 0x3000, kSibStride = 0x100;
    static constexpr uint16_t kControl = 0x00, kWatermarks = 0x01, kIdCheck = 0x05;

    CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib, uint8_t spmi, uint32_t priority);
    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }
    uint32_t Read(uint16_t, const uint8_t*, size_t, uint8_t*, size_t, uint32_t) override { return 1; }
    uint32_t Write(uint16_t, const uint8_t*, size_t, const uint8_t*, size_t, uint32_t) override { return 1; }
    uint32_t Write(uint16_t, uint16_t, uint8_t, uint32_t) override { return 1; }
    uint32_t Write(uint16_t, uint16_t, uint16_t, uint32_t) override { return 1; }
    uint32_t Write(uint16_t, uint16_t, uint32_t, uint32_t) override { return 1; }
    void SetSMBRegisters(uint32_t device, bool flag) override;
    uint32_t SmbHwOK() override { return mSpmi ? 1 : 0; }

    uint8_t Sib() const { return mSib; }
    uint8_t CommandIdMask() const { return mIdMask; }
    CSpmiController* Spmi() const { return mSpmi; }

protected:
    uint32_t SibWrite(uint16_t offset, const uint8_t* data, size_t n);
    uint8_t mIdMask = 15;

private:
    uint8_t mSib;
    CSpmiController* mSpmi;
};

class CSMBusControllerVorodBridgeB0 : public CSMBusControllerVorodBridge {
public:
    CSMBusControllerVorodBridgeB0(const char* name, CObject* parent, uint8_t sib, uint8_t spmi, uint32_t priority)
        : CSMBusControllerVorodBridge(name, parent, sib, spmi, priority) {
        mIdMask = 63;
    }
};
