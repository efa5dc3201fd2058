// The storage chips a camera module may carry on its control bus, the
// probe table image capture walks, the layout number of a module image,
// and the loading of the image's sections bank by bank. A DEBUG object
// ("NVStorageProbe", SpecialFn(bus)) probes a bus and prints the sections.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

class CSMBusController;
class CNVStorageSerialNumberSection;
class CNVStorageColorCalSection;
class CNVStorageLscCal;
class CNVStorageDpc;

class CNVStorageDevice : public CDeviceDriver {
public:
    CNVStorageDevice(const char* name, CObject* parent, uint8_t address, CSMBusController* bus, uint32_t banks,
                     uint32_t capacity);
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    // 1 on success, 0 when a bus step failed (the bytes before it stay); a
    // zero length succeeds at once; a range past the capacity is clipped.
    virtual uint32_t Read(uint32_t offset, uint8_t* data, uint32_t length) = 0;
    virtual uint32_t Write(uint32_t offset, const uint8_t* data, uint32_t length) = 0;
    // 1, or 0 for a bank the chip does not have (the current one kept).
    uint32_t SetBank(uint32_t bank);
    uint32_t GetBank() const { return mBank; }
    uint32_t GetBankCount() const { return mBanks; }
    uint8_t Address() const { return mAddress; }
    // Where its data move (the NCP6904C's window sits apart from its id).
    virtual uint8_t DataAddress() const { return mAddress; }
    uint32_t Capacity() const { return mCapacity; }

protected:
    // How a chip moves its bytes: the bus address, the largest transaction,
    // the 16-bit address's byte order and the size of a bank.
    struct sBusWindow {
        uint8_t device;
        uint32_t chunk;
        bool msbFirst;
        uint32_t bankBytes;
    };
    // Moves `length` bytes at `offset` of the current bank (addresses run on
    // to the chip's end, a range past it clipped, a start past it refused)
    // in transactions led by the address; reads into `in` or writes `out`.
    // 1, or 0 when a bus step failed (the bytes before it moved).
    uint32_t Transfer(const sBusWindow& w, uint32_t offset, uint8_t* in, const uint8_t* out, uint32_t length);
    // `length` clipped to what the chip holds from `offset`.
    uint32_t Clip(uint32_t offset, uint32_t length) const;
    uint8_t mAddress;
    CSMBusController* mBus;
    uint32_t mBank;
    uint32_t mBanks;
    uint32_t mCapacity;
};

class CNVStorageON24LS128_256 : public CNVStorageDevice {
public:
    static constexpr uint8_t kAddress = 0x51;
    static constexpr uint32_t kCapacity = 32768, kTransaction = 59;
    static CNVStorageDevice* IsAttached(CSMBusController* bus, const char* name, CObject* parent);
    CNVStorageON24LS128_256(const char* name, CObject* parent, CSMBusController* bus);
    uint32_t Read(uint32_t offset, uint8_t* data, uint32_t length) override;
    uint32_t Write(uint32_t offset, const uint8_t* data, uint32_t length) override;
};

class CNVStorageNCP6904C : public CNVStorageDevice {
public:
    static constexpr uint8_t kDataAddress = 0x10;
    static constexpr uint32_t kBankBytes = 1024, kChunk = 64, kWriteChunk = 16, kStepMs = 3;
    static constexpr uint8_t kRegOffsetLow = 0x80, kRegOffsetHigh = 0x81, kRegStep = 0x82, kRegData = 0x83;
    static CNVStorageDevice* IsAttached(CSMBusController* bus, const char* name, CObject* parent);
    CNVStorageNCP6904C(const char* name, CObject* parent, uint8_t address, CSMBusController* bus);
    // Whole words only: a chunk's last 1-3 bytes past its last word stay
    // unread; the bank is not used (the window reaches 1024 bytes).
    uint32_t Read(uint32_t offset, uint8_t* data, uint32_t length) override;
    uint32_t Write(uint32_t offset, const uint8_t* data, uint32_t length) override;
    uint8_t DataAddress() const override { return kDataAddress; }

private:
    bool SetRegister(uint8_t reg, uint8_t value);
};

class CNVStorageSN657095 : public CNVStorageDevice {
public:
    static constexpr uint32_t kBankBytes = 1024, kChunk = 16;
    static CNVStorageDevice* IsAttached(CSMBusController* bus, const char* name, CObject* parent);
    CNVStorageSN657095(const char* name, CObject* parent, uint8_t address, CSMBusController* bus);
    uint32_t Read(uint32_t offset, uint8_t* data, uint32_t length) override;
    uint32_t Write(uint32_t offset, const uint8_t* data, uint32_t length) override;
};

using NVStorageProbeFn = CNVStorageDevice* (*)(CSMBusController* bus, const char* name, CObject* parent);
// Null-terminated, in probe order.
extern const NVStorageProbeFn _nvStorageArray[];
// The first chip that answers, walking the table from `*index` (wrapping);
// `*index` names the probe that answered. A chip answering at `avoid` or
// moving its data there (another device's address, the sensor's) is not
// taken: the walk goes on.
CNVStorageDevice* NVStorageDiscover(CSMBusController* bus, const char* name, CObject* parent, uint32_t* index,
                                    int avoid = -1);

// The class name of the chip probe `index` of the table finds.
const char* NVStorageChipKind(uint32_t index);

// The module image's layout number: 0 blank, 1-4, 7, 15, else 0xFF.
uint32_t DetermineNVMFormat(const uint8_t* data, uint32_t length);

// The display light sensor's calibration block of a module ("DispAlsCal",
// device 526): a window of `size` bytes at byte 526 of the chip. A read or
// write at offset o of n bytes reaches the chip at 526 + o only when o is
// not negative and o + n stays inside the window; otherwise nothing moves
// and it answers 0 (as a failed chip transfer does).
class CNVStorageWindow : public CDeviceDriver {
public:
    static constexpr uint32_t kDeviceId = 526, kChipOffset = 526;
    CNVStorageWindow(const char* name, CObject* parent, CNVStorageDevice* chip, uint32_t size);
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    uint64_t IDGet() const override { return kDeviceId; }
    uint32_t Read(int32_t offset, uint8_t* data, uint32_t length);
    uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length);
    uint32_t Size() const { return mSize; }

private:
    bool Inside(int32_t offset, uint32_t length) const;
    CNVStorageDevice* mChip;
    uint32_t mSize;
};

// A module's sections for its format, each fed from the banks in turn until
// it validates, and its display light sensor window where the format has one.
struct sNVStorageModule {
    uint32_t format = 0xFF;
    CNVStorageSerialNumberSection* serial = nullptr;
    CNVStorageColorCalSection* color = nullptr;
    CNVStorageLscCal* lsc = nullptr;
    CNVStorageDpc* dpc = nullptr;
    CNVStorageWindow* window = nullptr;
    sNVStorageModule() = default;
    sNVStorageModule(const sNVStorageModule&) = delete;
    sNVStorageModule& operator=(const sNVStorageModule&) = delete;
    ~sNVStorageModule() { Clear(); }
    void Clear();
    // False when the chip's first bytes give no format or a read failed
    // before any bank came. The sections are named `prefix` and their kind.
    bool Load(CNVStorageDevice* chip, CObject* parent, const char* prefix = nullptr);
    // The sections' check results and fields, one line each.
    void Print(const char* chip) const;
    // The serial section's first configuration code (what the sensor
    // probes tell modules apart by), 0 without a valid serial section.
    uint8_t ModuleConfig() const;
};
