// The GPIO sources of the camera boards other than the bridge chip: the
// ISP's own lines, the SN657098 and NCP6904 GPIO/LDO expanders, and the
// one-line buck (Quav, 0x75) and buck-boost (Brannik, 0x76) expanders.
// Each class is a singleton: the constructor stores `instance`, the
// destructor clears it.
//
// The two LDO expanders keep an image of the chip's first registers and do
// every line change as a read-modify-write of the image followed by a
// one-byte write; the image changes only after the write went through, so
// a failed write leaves the last confirmed value as the next starting point.
// The one-line expanders have 16-bit register addresses (most significant
// byte first) and program their voltage through the bus's write queue.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/strobe_driver.h"

class CSMBusController;

// ISP lines 0-3: one register each in the control page (bit 0, active low);
// lines 4-19: one register each in the GPIO block (0x41 high, 0x40 low,
// 0 released) and a shared input register.
class CGPIODriverISP : public CGPIODriver {
public:
    static constexpr uint64_t kBase = 0x22C104000ull;
    static constexpr uint64_t kClockLines = 0x190;  // lines 0-3, 4 bytes apart
    static constexpr uint64_t kLines = 0x3FC000;    // lines 4-19, 4 bytes apart
    static constexpr uint64_t kInputs = 0x3FC040;   // bit line - 4
    static constexpr uint16_t kLineCount = 20;
    static constexpr uint32_t kDriveHigh = 0x41, kDriveLow = 0x40, kRelease = 0;

    CGPIODriverISP(const char* name, CObject* parent);
    ~CGPIODriverISP() override;
    uint32_t GpioSet(uint32_t line, bool on) override;
    uint32_t GpioSetHiZ(uint32_t line) override;
    uint32_t GpioRead(uint32_t line) override;
    static CGPIODriverISP* Instance() { return instance; }
    static CGPIODriverISP* instance;

private:
    static uint64_t LineOffset(uint32_t line);
};

// Shared by the two LDO expanders: the bus, the address and the register
// image with its one-byte write.
class CGPIODriverLdoExpander : public CGPIODriver {
public:
    using CGPIODriver::Reset;
    uint32_t Reset(bool) override { return ImageRead(); }
    uint32_t Initialize() override { return ImageRead(); }
    uint32_t Initialize(bool) override { return 0; }
    // Re-reads the register image in one read; the bus status.
    uint32_t ImageRead();
    uint8_t ImageGet(uint32_t reg) const { return reg < kImageMax ? mImage[reg] : 0; }

protected:
    static constexpr uint32_t kImageMax = 16;
    CGPIODriverLdoExpander(const char* name, CObject* parent, CSMBusController* bus, uint16_t lines, uint8_t address,
                           uint32_t imageBytes);
    // Writes one byte and stores it in the image when it went through.
    bool WriteImage(uint8_t reg, uint8_t value, const char* op);
    bool ReadReg(uint8_t reg, uint8_t* value);
    // The two PWM bytes (low register first), stored on success.
    bool WritePwm(uint8_t lowReg, uint16_t word);
    uint8_t mAddress;
    uint32_t mImageBytes;
    uint8_t mImage[kImageMax];
};

class CGPIODriverSN657098 : public CGPIODriverLdoExpander {
public:
    static constexpr uint8_t kAddress = 0x48;
    CGPIODriverSN657098(const char* name, CObject* parent, CSMBusController* bus);
    ~CGPIODriverSN657098() override;
    uint32_t Configure(uint32_t line, uint32_t attrib, uint8_t value) override;
    uint32_t ClockConfigure(uint32_t line, bool on, uint32_t strength) override;
    uint32_t GpioSet(uint32_t line, bool on) override;
    uint32_t GpioRead(uint32_t line) override;
    uint32_t SetVoltage(uint32_t line, int mV) override;
    // Lines from 101 up ask for the register dump.
    float GetOutputs(uint32_t line, bool print) override;
    static CGPIODriverSN657098* Instance() { return instance; }
    static CGPIODriverSN657098* instance;

private:
    static constexpr uint32_t kDumpLine = 101;
    void DumpRegisters();
    int16_t mLevel[2];  // PWM word, LDO1 mV
};

class CGPIODriverNCP6904 : public CGPIODriverLdoExpander {
public:
    static constexpr uint8_t kAddress = 0x10;
    CGPIODriverNCP6904(const char* name, CObject* parent, CSMBusController* bus);
    ~CGPIODriverNCP6904() override;
    unsigned long long SpecialFn(unsigned long long code, unsigned long long, unsigned long long,
                                 unsigned long long) override;
    uint32_t ClockConfigure(uint32_t line, bool on, uint32_t strength) override;
    uint32_t GpioSet(uint32_t line, bool on) override;
    uint32_t GpioRead(uint32_t line) override;
    uint32_t SetVoltage(uint32_t line, int mV) override;
    float GetOutputs(uint32_t line, bool print) override;
    uint32_t GetAdcChannel(uint32_t line, int& first, int& second) override;
    static CGPIODriverNCP6904* Instance() { return instance; }
    static CGPIODriverNCP6904* instance;

private:
    int16_t mLevel[5];  // PWM word, LDO1-LDO4 mV
};

// The one-line expanders: probed by `IsAttached`, re-probed by `Reset`.
class CGPIODriverBusExpander : public CGPIODriver {
public:
    using CGPIODriver::Reset;
    uint32_t Reset(bool on) override;

protected:
    CGPIODriverBusExpander(const char* name, CObject* parent, CSMBusController* bus, uint8_t address, uint16_t identity,
                           const char* chip);
    bool ReadReg(uint16_t reg, uint8_t* value);
    bool WriteReg(uint16_t reg, uint8_t value);
    // Queues the voltage code and triggers the queue at once.
    bool QueueVoltageCode(uint8_t code);
    static bool Probe(CSMBusController* bus, uint8_t address, uint16_t identity, const char* chip);
    uint8_t mAddress;
    uint16_t mIdentity;
    const char* mChip;
};

class CGPIODriverQuav : public CGPIODriverBusExpander {
public:
    static constexpr uint8_t kAddress = 0x75;
    static constexpr int kNotSet = 0x7FFFFFFF;
    static CGPIODriverQuav* IsAttached(const char* name, CObject* parent, CSMBusController* bus);
    ~CGPIODriverQuav() override;
    using CGPIODriver::Initialize;
    uint32_t Initialize(bool on) override;
    uint32_t GpioSet(uint32_t line, bool on) override;
    uint32_t GpioRead(uint32_t line) override;
    uint32_t SetVoltage(uint32_t line, int mV) override;
    float GetOutputs(uint32_t line, bool print) override;
    static CGPIODriverQuav* Instance() { return instance; }
    static CGPIODriverQuav* instance;

private:
    CGPIODriverQuav(const char* name, CObject* parent, CSMBusController* bus);
    int mMillivolts;
};

class CGPIODriverBrannik : public CGPIODriverBusExpander {
public:
    static constexpr uint8_t kAddress = 0x76;
    static CGPIODriverBrannik* IsAttached(const char* name, CObject* parent, CSMBusController* bus);
    ~CGPIODriverBrannik() override;
    using CGPIODriver::Initialize;
    uint32_t Initialize(bool on) override;
    uint32_t GpioSet(uint32_t line, bool on) override;
    uint32_t GpioRead(uint32_t line) override;
    uint32_t SetVoltage(uint32_t line, int mV) override;
    float GetOutputs(uint32_t line, bool print) override;
    uint32_t ConfigureCurrentSense(bool enable, uint8_t value);
    uint8_t ReadRevCode();
    int MinimumGet() const { return mMin; }
    int MaximumGet() const { return mMax; }
    static CGPIODriverBrannik* Instance() { return instance; }
    static CGPIODriverBrannik* instance;

private:
    CGPIODriverBrannik(const char* name, CObject* parent, CSMBusController* bus);
    int mMin, mMax, mPresent;
};
