// The SMBus masters behind the power-management bridge chip: one SMBus
// interface block (SIB) of the chip on SPMI slave 9, driven only through
// the chip's registers (0x3000 + 0x100 x SIB). CSMBusControllerVorodBridge
// serves the base revision (4-bit command ids), ...B0 the B0 revision
// (6-bit ids). Built here: the block's set-up (watermarks, the command-id
// check off, running), its reset, and synchronous transfers: one command
// per transfer in the priority's command FIFO (low priority LP 0, high HP
// 1), its completion polled through the transfer-end flag (the chip's
// interrupts do not reach the ISP), a NACK through the chip's EVENT
// register, the command then skipped. Results: 0 done, 1 refused or
// NACKed, 2 timed out on every attempt, else an SPMI status.
#pragma once
#include <stdint.h>

#include "camera/device/smbus_controller.h"

class CSpmiController;
struct _ruz_mutex;

class CSMBusControllerVorodBridge : public CSMBusController {
public:
    static constexpr uint16_t kSibBase = 0x3000, kSibStride = 0x100;
    static constexpr uint16_t kControl = 0x00, kWatermarks = 0x01, kIdCheck = 0x05;

    CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib, uint8_t spmi, uint32_t priority);
    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }
    ~CSMBusControllerVorodBridge() override;
    uint32_t Read(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                  uint32_t timeoutMs) override;
    uint32_t Write(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data, size_t length,
                   uint32_t timeoutMs) override;
    // A two-byte register and a value, both most significant byte first;
    // the last argument is the priority.
    uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t priority) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t priority) override;
    uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t priority) override;
    uint32_t ReadWithPriority(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                              uint32_t timeoutMs, uint32_t priority) override;
    uint32_t WriteWithPriority(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data,
                               size_t length, uint32_t timeoutMs, uint32_t priority) override;
    void SetSMBRegisters(uint32_t device, bool flag) override;
    uint32_t SmbHwOK() override { return mSpmi ? 1 : 0; }

    uint8_t Sib() const { return mSib; }
    uint8_t CommandIdMask() const { return mIdMask; }
    CSpmiController* Spmi() const { return mSpmi; }

    static constexpr uint32_t kLP = 0, kHP = 1;
    static constexpr size_t kMaxSubAddress = 4, kMaxRead = 128;

protected:
    struct Transfer {
        uint16_t address;
        const uint8_t* sub;
        size_t subLength;
        const uint8_t* data;  // a write's bytes, null for a read
        uint8_t* buffer;      // a read's bytes
        size_t length;
    };
    // The command of `t` with its id and interrupt flag in `out`; its size,
    // 0 when the format cannot carry it.
    virtual size_t Encode(const Transfer& t, uint8_t id, uint8_t* out) const;
    uint32_t SibWrite(uint16_t offset, const uint8_t* data, size_t n);
    uint32_t SibRead(uint16_t offset, uint8_t* data, size_t n);
    uint8_t mIdMask = 15;

private:
    uint32_t Synchronous(const Transfer& t, uint32_t timeoutMs, uint32_t priority);
    uint32_t Attempt(const Transfer& t, uint32_t timeoutMs, uint32_t p);
    // 0 done, 1 NACKed, 2 nothing yet.
    uint32_t Poll(const Transfer& t, uint8_t id, uint32_t p);
    uint32_t NackRecover(uint32_t p, bool read);
    void Flush(uint32_t p);

    uint8_t mSib;
    CSpmiController* mSpmi;
    _ruz_mutex* mApiLock[2] = {};
    uint8_t mLastId[2] = {};
};

class CSMBusControllerVorodBridgeB0 : public CSMBusControllerVorodBridge {
public:
    CSMBusControllerVorodBridgeB0(const char* name, CObject* parent, uint8_t sib, uint8_t spmi, uint32_t priority)
        : CSMBusControllerVorodBridge(name, parent, sib, spmi, priority) {
        mIdMask = 63;
    }

protected:
    size_t Encode(const Transfer& t, uint8_t id, uint8_t* out) const override;
};
