// The calibration sections of a module's on-bus EEPROM: banked copies of
// one section, each checked by its trailer (a CRC and a single-error
// correcting code), and the four kinds image capture reads: serial number,
// colour, lens shading and defect pixels. The section's own operations
// live in CNVStorageSectionBanks; the kinds also implement the read-only
// interfaces the image-sensor base takes (camera/foundation/device/nv_storage.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "camera/foundation/device/nv_storage.h"

class CNVStorageSectionBanks : public CDeviceDriver {
public:
    enum eProtectionType : uint32_t { eProtectionNone = 0, eProtectionByte = 1, eProtectionWord = 2 };
    static constexpr uint32_t kMaxBanks = 4;

    // With `data`, Init(length) and the bytes into bank 0.
    CNVStorageSectionBanks(const char* name, CObject* parent, const uint8_t* data, uint32_t length,
                           eProtectionType type, uint32_t maxBanks);
    ~CNVStorageSectionBanks() override;
    CNVStorageSectionBanks(const CNVStorageSectionBanks&) = delete;
    CNVStorageSectionBanks& operator=(const CNVStorageSectionBanks&) = delete;

    using CObject::Info;
    void Info() const override;
    uint32_t Reset() override;  // frees every bank
    uint32_t Standby(bool) override { return 0; }
    // 1 after the copy; 0 for a negative offset, a null pointer, a zero
    // length, a range past the bank or a bank without buffer.
    virtual uint32_t Read(int32_t offset, void* dst, uint32_t length) const;
    virtual uint32_t Write(int32_t offset, const void* src, uint32_t length);
    // 0 for a bank at or above the maximum (the current one kept); else
    // current, with a zeroed buffer when it had none.
    virtual uint32_t SetBank(uint32_t bank);
    uint32_t GetBank() const { return mBank; }
    uint32_t GetBankCount() const { return mBanksAllocated; }
    // Only when size is non-zero and no bank exists yet: bank 0 of `size`.
    void Init(uint32_t size);
    uint32_t GetSize() const { return mBankSize; }
    // The current bank against `type`'s trailer; a correctable flipped bit
    // is corrected in the buffer.
    int Validate(eProtectionType type);
    virtual int ValidateOwn() { return Validate(mProtection); }
    eProtectionType SetProtection(eProtectionType type);
    eProtectionType Protection() const { return mProtection; }
    uint8_t* GetDataPointer() const { return mBanks && mBankSize && mBank < mMaxBanks ? mBanks[mBank] : nullptr; }

protected:
    uint32_t U16(uint32_t offset) const;

private:
    uint32_t mMaxBanks;
    uint8_t** mBanks;
    uint32_t mBankSize;
    uint32_t mBanksAllocated;
    uint32_t mBank;
    eProtectionType mProtection;
};

// The serial section's configuration record: `bytes[k]` keeps configuration
// byte k as the sensor base reads it (1 and 2 whole, 3, 4 and 6 their upper
// nibble), `bytes[5]` byte 7's upper nibble, `bytes[0]` the extra byte (16
// for format 1, else 11), `value` the word at 26.
class CNVStorageSerialNumberSection : public CNVStorageSerialNumber, public CNVStorageSectionBanks {
public:
    static constexpr uint32_t kBytes = 30;
    CNVStorageSerialNumberSection(const char* name, CObject* parent, const uint8_t* data = nullptr, uint32_t length = 0,
                                  uint32_t maxBanks = kMaxBanks);
    int Validate() override { return ValidateOwn(); }
    int ValidateOwn() override;
    uint32_t SetBank(uint32_t bank) override;
    // 1 and the type (formats 1-4 → 1-4, 7 → 5, 15 → 6), or 0 and type 0.
    uint32_t DetermineFormat();
    uint32_t Type() const { return mType; }
    int32_t GetNVMRevision() override;
    int32_t GetModuleID() override;
    // `date->month` holds the week.
    int GetDate(stDate* date) override;
    int GetModuleConfig(stModuleConfig* config) override;
    const char* GetSerialNumString() override;

private:
    bool DecodedSerial();
    uint32_t mType;
    bool mDecoded;
    char mSerial[18];
};

class CNVStorageColorCalSection : public CNVStorageColorCal, public CNVStorageSectionBanks {
public:
    static constexpr uint32_t kBytes = 18;
    CNVStorageColorCalSection(const char* name, CObject* parent, const uint8_t* data = nullptr, uint32_t length = 0,
                              uint32_t maxBanks = kMaxBanks);
    int Validate() override { return ValidateOwn(); }
    int ValidateOwn() override;
    int32_t GetMode() override;
    uint32_t GetScaleFactor() override { return 3; }
    int32_t GetRgA() override { return Field(1); }
    int32_t GetBgA() override { return Field(3); }
    int32_t GetRgD50() override { return Field(5); }
    int32_t GetBgD50() override { return Field(7); }
    // Q14: 2^30 / v rounded to Q14, v the LED value clamped to 512..1280
    // (1024 when unset); 0x4000 without data.
    uint32_t GetIndicatorLEDCorrectionFactor() const;

private:
    int32_t Field(uint32_t offset) const;
};

class CNVStorageLscCal : public CNVStorageLscTable, public CNVStorageSectionBanks {
public:
    static constexpr uint32_t kBytes = 477, kPlaneBytes = 117;
    CNVStorageLscCal(const char* name, CObject* parent, const uint8_t* data = nullptr, uint32_t length = 0,
                     uint32_t maxBanks = kMaxBanks, uint32_t layout = 1);
    int Validate() override { return ValidateOwn(); }
    int ValidateOwn() override;
    bool Present() const override;
    const uint8_t* GetGreenRed() const override { return Plane(3); }
    const uint8_t* GetRed() const override { return Plane(120); }
    const uint8_t* GetBlue() const override { return Plane(237); }
    const uint8_t* GetGreenBlue() const override { return Plane(354); }

private:
    const uint8_t* Plane(uint32_t offset) const;
    uint32_t mLayout;
};

class CNVStorageDpc : public CNVStorageSection, public CNVStorageSectionBanks {
public:
    static constexpr uint32_t kBytesLayout1 = 465, kBytesFormat4 = 369;
    CNVStorageDpc(const char* name, CObject* parent, const uint8_t* data = nullptr, uint32_t length = 0,
                  uint32_t maxBanks = kMaxBanks);
    int Validate() override { return ValidateOwn(); }
    int ValidateOwn() override;
    // 1 with layout 1 or 2 (byte 0's upper nibble), else 0 and layout 0.
    uint32_t DetermineFormat();
    uint32_t Layout() const { return mLayout; }
    // The stored count, or -1 without a layout.
    int32_t GetCount() const;
    // The count capped to the entries of `entryBytes` the bank holds before
    // its trailer and to `room` (the caller's array); -1 without a layout.
    int32_t GetCount(uint32_t entryBytes, uint32_t room) const;
    const uint8_t* GetPixelArray() const;

private:
    uint32_t mLayout;
};
