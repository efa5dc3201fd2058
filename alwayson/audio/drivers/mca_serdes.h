// The serial side of an MCA block: its serialisers ('rser'/'tser', sides a
// and b), the block's I2S master-clock selector ('imck') and the MCA
// stream, which switches a stream's sync generator on for its first user
// and off after its last.
#pragma once
#include "alwayson/audio/drivers/mca_clocks.h"

namespace af {

struct SerDesConfig {
    uint8_t bitsPerChannel;  // 8, 16, 20, 24 or 32
    uint8_t edge;            // 0 sets CLOCK_EDGE
    uint8_t endian;          // non-zero sets DATA_ENDIAN
    uint8_t reserved;
    uint32_t delay;
    uint32_t i2sSourceMask;     // receive only, below 32
    uint32_t serdesSourceMask;  // receive only, below 4096
    uint64_t channelMask;       // bit k: channel k takes part
    uint32_t sourceType;        // 0, 2 (a sync generator) or 48
    uint32_t syncGen;           // 0..5 for type 2
};
static_assert(sizeof(SerDesConfig) == 32);

class SerDesZ5540 : public ConfiguredComponent<SerDesConfig> {
public:
    static constexpr uint32_t kNoSide = 0xFFFFFFFF;
    // Side-a offsets; the serialiser moves them to its own base.
    static constexpr uint32_t kRxControl = 0x200, kRxDataSelect = 0x204, kRxConfig = 0x208, kRxDelay = 0x20C,
                              kRxMaskHigh = 0x210, kRxMaskLow = 0x214, kRxLoopback = 0x218;
    static constexpr uint32_t kTxControl = 0x300, kTxConfig = 0x304, kTxDelay = 0x308, kTxMaskHigh = 0x30C,
                              kTxMaskLow = 0x310, kTxOutputHigh = 0x314, kTxOutputLow = 0x318;
    static constexpr uint64_t kResetSettleUs = 200;

    // `side` is 'a' or 'b'.
    SerDesZ5540(uint32_t id, bool transmit, char side, RegisterBlock& mca, ZIVMutex* lock);
    uint32_t _performEnable(bool on, bool* changed) override;
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t _performReset() override;
    uint32_t setEnable(bool on);
    uint32_t base() const { return mBase; }

private:
    uint32_t reg(uint32_t sideA) const { return sideA - (mTx ? kTxControl : kRxControl) + mBase; }
    uint32_t configWord(uint32_t source) const;
    uint32_t configureReceive(uint32_t word, uint32_t high, uint32_t low);
    uint32_t configureTransmit(uint32_t word, uint32_t high, uint32_t low);

    RegisterBlock& mMca;
    uint32_t mBase;
    bool mTx;
    RefCounter mEnables;
};

struct I2SMclkConfig {
    uint32_t sourceType;  // 8, or 2 with a number below 6
    uint32_t number;
};

class I2SMCLKZ5540 : public ConfiguredComponent<I2SMclkConfig> {
public:
    I2SMCLKZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock);
    uint32_t _performEnable(bool on, bool* changed) override;
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;

private:
    RegisterBlock& mMca;
    RefCounter mEnables;
};

// A sync generator of the block collection with the power state it needs.
struct McaSyncGenEntry {
    Component* power;
    SyncGenZ5540* syncGen;
};

class MCAStreamZ5540 {
public:
    MCAStreamZ5540(const McaStreamConfig& config, const McaSyncGenEntry* syncGens, uint32_t count,
                   const MCAStreamConfiguratorZ5540& configurator, ZIVMutex* lock);
    // Counted: the first user configures and powers the stream's sync
    // generator, the last clears and unpowers it.
    uint32_t configureSyncGen(bool enable);
    uint32_t users() const { return mUsers.count(); }

private:
    uint32_t performConfigureSyncGen(bool configure);

    McaStreamConfig mConfig;
    const McaSyncGenEntry* mSyncGens;
    uint32_t mCount;
    const MCAStreamConfiguratorZ5540& mConfigurator;
    ZIVMutex* mLock;
    RefCounter mUsers;
};

}  // namespace af
