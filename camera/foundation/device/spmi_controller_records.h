// The SPMI controller's records: one queued command (CSpmiRequest), a
// decoded response (CSpmiResponse) and a decoded bus fault (CSpmiFault).
// A request's header word is the one the request FIFO takes first:
// bits 0-7 the command (with the count - 1 in the extended and long forms),
// 8-11 the slave (12-13 the master for master read and write), 14 the
// header flag, 15 notify, 16-23 the address (16-31 long, 16-20 register
// forms), 24-31 the byte of register, register-0 and master writes.
#pragma once
#include <stdint.h>

enum eSpmiCommand : uint32_t {
    eSpmiExtWrite = 0x00,
    eSpmiReset = 0x10,
    eSpmiSleep = 0x11,
    eSpmiShutdown = 0x12,
    eSpmiWakeup = 0x13,
    eSpmiAuthenticate = 0x14,
    eSpmiMasterRead = 0x15,
    eSpmiMasterWrite = 0x16,
    eSpmiExtRead = 0x20,
    eSpmiExtWriteLong = 0x30,
    eSpmiExtReadLong = 0x38,
    eSpmiRegWrite = 0x40,
    eSpmiRegRead = 0x60,
    eSpmiReg0Write = 0x80,
    eSpmiNotInitialized = 0x7FFFFFFF,
};

// The command a header's low byte names; eSpmiNotInitialized for none.
eSpmiCommand SpmiCommandOf(uint32_t header);
// Largest data of one command (0 for commands without data).
uint8_t SpmiMaxData(uint32_t command);
bool SpmiIsMasterCommand(uint32_t command);

class CSpmiRequest {
public:
    uint32_t Initialize(eSpmiCommand cmd, uint8_t id, bool headerFlag, bool notify, volatile unsigned long* sema);
    uint32_t AddressSet(uint16_t address);
    uint32_t InitializeReadInternal(uint16_t address, uint8_t* dest, uint8_t size);
    uint32_t InitializeWriteInternal(uint16_t address, const uint8_t* src, uint8_t size);
    uint32_t DataGet(const uint8_t** data, uint8_t& size) const;
    uint8_t ExtDataSizeGet() const;

    int dbgLevel = 0;
    volatile unsigned long* sema = nullptr;
    uint32_t command = eSpmiNotInitialized;
    uint32_t header = 0;
    uint8_t id = 0;
    uint16_t address = 0;
    uint8_t notify = 0;
    uint8_t size = 0;
    uint8_t payload[16] = {};
    uint8_t* dest = nullptr;
    // Its transfer gave up on it while it was queued: its answer, should it
    // still come, is swallowed.
    uint8_t abandoned = 0;

private:
    uint32_t SizeCheck(uint8_t size) const;
};

class CSpmiResponse {
public:
    uint32_t Initialize(const uint32_t& header);
    uint32_t DataSet(const uint8_t* data, uint8_t n);
    uint32_t DataGet(uint8_t* data, uint8_t& n) const;
    // Data words that follow the header in the FIFO.
    uint8_t DataWords() const { return static_cast<uint8_t>((toRead + 3) / 4); }

    int dbgLevel = 0;
    uint32_t header = 0;
    uint32_t command = eSpmiNotInitialized;
    uint8_t id = 0;
    uint16_t address = 0;
    uint8_t count = 0;
    uint8_t toRead = 0;
    uint8_t dataSet = 0;
    uint8_t notify = 0;
    uint8_t data[16] = {};
};

class CSpmiFault {
public:
    void Initialize(const uint32_t& word);

    int dbgLevel = 0;
    uint32_t word = 0;
    uint8_t type = 0;
    uint8_t command = 0;
    uint8_t id = 0;
    uint8_t master = 0;
    uint16_t address = 0;
    uint32_t error = 0;
    uint8_t queue = 0;
    uint32_t second = 0;
};
