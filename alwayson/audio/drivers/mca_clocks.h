// The clocks of one MCA cluster: its master-clock generator ('ckg '), its
// frame-sync generator ('syn '), the I2S bit and frame clock outputs
// ('isyn') and the I2S data block ('idat'), all in the cluster's MCA
// register block; and the checks the MCA stream runs on a sync-clock
// configuration before it programs them (`MCAStreamConfiguratorZ5540`).
#pragma once
#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/register_block.h"

namespace af {

// A clock source: kind 0 none, 2 of the cluster's own numbering, 4 of the
// other numbering, 8 a fixed source; index 0..5.
struct McaClockSource {
    uint32_t kind, index;
};
enum McaSourceKind : uint32_t { kMcaSourceNone = 0, kMcaSourceOwn = 2, kMcaSourceOther = 4, kMcaSourceFixed = 8 };

struct ClockGenConfig {
    uint8_t divisor;  // MCLK divisor, below 32
    uint8_t reserved[3];
    McaClockSource source;
};
static_assert(sizeof(ClockGenConfig) == 12);

struct SyncGenConfig {
    uint8_t flagA, flagB;
    uint8_t reserved[2];
    uint32_t phase0, phase1;  // LRCK phase lengths, not 0
    McaClockSource source;
};
static_assert(sizeof(SyncGenConfig) == 20);

class ClockGenZ5540 : public ConfiguredComponent<ClockGenConfig> {
public:
    static constexpr uint32_t kControl = 0x000, kConfig = 0x004;
    ClockGenZ5540(uint32_t id, uint32_t cluster, RegisterBlock& mca, ZIVMutex* lock);
    uint32_t _performEnable(bool on, bool* changed) override;
    uint32_t _performReset() override;
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t setEnable(bool on);

private:
    RegisterBlock& mMca;
    RefCounter mEnables;
    uint32_t mCluster;
};

class SyncGenZ5540 : public ConfiguredComponent<SyncGenConfig> {
public:
    static constexpr uint32_t kControl = 0x100, kConfig = 0x104, kPhase0 = 0x108, kPhase1 = 0x10C;
    SyncGenZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock);
    uint32_t _performEnable(bool on, bool* changed) override;
    uint32_t _performReset() override;
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t setEnable(bool on);

private:
    RegisterBlock& mMca;
    RefCounter mEnables;
};

// The I2S enables (0x600) and the clock select (0x604) of a cluster.
struct McaI2SRegisters {
    static constexpr uint32_t kEnables = 0x600, kClockSelect = 0x604, kDataControl = 0x608, kFieldWhole = 0x60C,
                              kFieldInPlace = 0x610;
    static constexpr uint32_t kMasterClock = 1u << 0, kBitClock = 1u << 1, kFrameClock = 1u << 2, kData = 1u << 3;
};

class I2SSyncClocksZ5540 : public ConfiguredComponent<McaClockSource> {
public:
    I2SSyncClocksZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock);
    // Not counted: frame clock, then bit clock.
    uint32_t _performEnable(bool on, bool* changed) override;
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t lrckEnable(bool on);
    uint32_t bclkEnable(bool on);

private:
    RegisterBlock& mMca;
};

class I2SDataZ5540 : public PlainComponent {
public:
    I2SDataZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock);
    uint32_t _performEnable(bool on, bool* changed) override;
    uint32_t setControl(bool on);                // 0x608 bit 18
    uint32_t writeFieldInPlace(uint32_t value);  // 0x610 bits 3..0
    uint32_t writeField(uint32_t value);         // 0x60C, written whole
    uint32_t unsupported() { return kUnsupported; }
    bool inUse() const;
    static constexpr uint32_t largestField() { return 15; }

private:
    RegisterBlock& mMca;
    uint32_t mUsers = 0;
    uint32_t mCounts[3] = {};
};

// Codes such as 'syn0'..'syn5': the last character is the index.
struct McaDigitIndexer {
    uint32_t prefix;  // the code with its last byte 0
    uint32_t count;
    uint32_t getIndex(uint32_t code, uint32_t& index) const;
    bool isValid(uint32_t code) const;
};

// Codes 'xyDL' of two families ('mc0a'.. and 'lc0a'..): 2 D + (L - 'a'),
// the second family after the first's count.
struct McaLetteredIndexer {
    uint32_t prefix1, prefix2;  // the codes with their last two bytes 0
    uint8_t count1, count2;
    uint32_t getIndex(uint32_t code, uint32_t& index) const;
    bool isValid(uint32_t code) const;
    uint32_t family(uint32_t code) const { return (code & 0xFFFF0000u) == prefix2 ? 1 : 0; }
};

// The MCA stream's configuration parts (packed as the stream keeps them).
struct __attribute__((packed)) McaSyncGenPart {
    uint32_t reserved;
    uint32_t syncGen;  // 'synN'
    uint32_t source;   // a clock generator, 'sioc' or a clock source
    uint8_t flagA, flagB;
    uint32_t phase0, phase1;
};
struct __attribute__((packed)) McaClockGenPart {
    uint32_t reserved;
    uint32_t clockGen;  // 'ckgN' or 'sioc'
    uint32_t source;
    uint8_t output;
    uint32_t pinMask;
};
struct __attribute__((packed)) McaMclkPart {
    uint32_t reserved;
    uint32_t mclk;  // 'mckN' or 'siom'
    uint32_t reserved2;
    uint32_t outputPinMask;
};
struct McaStreamConfig {
    const McaSyncGenPart* syncGen;
    const McaClockGenPart* clockGen;
    const McaMclkPart* mclk;
};
static_assert(sizeof(McaSyncGenPart) == 22 && sizeof(McaClockGenPart) == 17 && sizeof(McaMclkPart) == 16);

class MCAStreamConfiguratorZ5540 {
public:
    static constexpr uint32_t kSioClock = fourcc("sioc"), kSioMclk = fourcc("siom");
    explicit MCAStreamConfiguratorZ5540(uint8_t pinIndex) : mPinIndex(pinIndex) {}
    bool validateSyncClocksConfig(const McaStreamConfig& config, uint32_t index) const;
    uint32_t getSyncGenIndex(const McaStreamConfig& config, uint32_t& index) const;
    // The I2S clocks that drive a bit clock from outside a sync generator.
    uint32_t getI2SIndex(uint32_t code, uint32_t& index) const { return mI2S.getIndex(code, index); }
    bool bitClockFromSyncGen(const McaStreamConfig& config) const;

    McaDigitIndexer mMclk{fourcc("mck0") & ~0xFFu, 6};
    McaDigitIndexer mClockGen{fourcc("ckg0") & ~0xFFu, 6};
    McaDigitIndexer mSyncGen{fourcc("syn0") & ~0xFFu, 6};
    McaDigitIndexer mSources{fourcc("mcs0") & ~0xFFu, 3};
    McaDigitIndexer mI2S{fourcc("mcs0") & ~0xFFu, 3};  // the sources that reach the I2S clocks

private:
    bool validateClockGen(const McaStreamConfig& config) const;
    bool pinFree(uint32_t mask) const { return mPinIndex > 31 || (mask >> mPinIndex) == 0; }
    uint8_t mPinIndex;
};

}  // namespace af
