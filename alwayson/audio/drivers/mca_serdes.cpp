/*
 * Drives the serialisers, the master clock output and the sync generator setup of a stream. A
 * serialiser's configuration is checked field by field, then packed into register words by
 * _performConfigure(), which like _performReset() refuses to run while the serialiser is enabled.
 * Enables are counted, and the counters call back into the functions that touch the hardware. A
 * stream looks up its sync generator by index in a table of generators and power states, and keeps
 * to an order: power on before programming, clear before power off.
 */
#include "alwayson/audio/drivers/mca_serdes.h"

#include "alwayson/audio/drivers/driver_log.h"
#include "alwayson/audio/drivers/power_domain.h"

namespace af {

namespace {
constexpr uint32_t kEnableBit = 1u << 0, kResetBit = 1u << 1, kResetPending = 1u << 3;
constexpr uint32_t kSkipMasked = 1u << 12, kAutoRestart = 1u << 13, kIdleOutputOff = 1u << 14;
constexpr uint32_t kEdgeBit = 1u << 10, kEndianBit = 1u << 11, kSourceShift = 16, kSourceMask = 0x70000;
constexpr uint32_t kSourceSyncGen = 2, kSourceFixed = 48, kSyncGens = 6;
constexpr uint32_t kMclkFixed = 8, kMclkSyncGen = 2;

// The -1 for an unknown width doubles as the validity test in _performIsValidConfig() and
// _performConfigure().
int bitsCode(uint8_t bits) {
    switch (bits) {
        case 8: return 0;
        case 16: return 1;
        case 20: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return -1;
    }
}

// Each side and direction has its own register bank 0x100 apart: receive a, transmit a, receive b,
// transmit b from 0x200 to 0x500. Another letter gives kNoSide.
uint32_t baseOf(bool transmit, char side) {
    if (side == 'a') return transmit ? 0x300 : 0x200;
    if (side == 'b') return transmit ? 0x500 : 0x400;
    return SerDesZ5540::kNoSide;
}

// Generators 0 to 5 become 1 to 6, which leaves 0 for no source and 7 for the fixed one. This
// relies on syncGen having been checked against kSyncGens.
uint32_t sourceValue(uint32_t type, uint32_t syncGen) {
    return type == kSourceSyncGen ? syncGen + 1 : type == kSourceFixed ? 7 : 0;
}
}  // namespace

SerDesZ5540::SerDesZ5540(uint32_t id, bool transmit, char side, RegisterBlock& mca, ZIVMutex* lock)
    : ConfiguredComponent(id, transmit ? fourcc("tser") : fourcc("rser"), lock),
      mMca(mca),
      mBase(baseOf(transmit, side)),
      mTx(transmit) {}

uint32_t SerDesZ5540::setEnable(bool on) {
    // Changes the enable bit alone, so the reset bits in the same control register keep their
    // state.
    return mMca.changeBits(reg(mTx ? kTxControl : kRxControl), kEnableBit, on ? kEnableBit : 0);
}

uint32_t SerDesZ5540::_performEnable(bool on, bool* changed) {
    return mEnables.modify(
        on, [](void* self, bool e) { return static_cast<SerDesZ5540*>(self)->setEnable(e); }, this, changed);
}

bool SerDesZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(SerDesConfig)) return false;
    const auto* c = static_cast<const SerDesConfig*>(config);
    if (bitsCode(c->bitsPerChannel) < 0) {
        logLine(__FILE__, __LINE__, "SerDesZ5540<%c%c%c%c>::isValidConfig() Number of bits per channel incorrect",
                AF_FOURCC_ARGS(id()));
        return false;
    }
    // The generator number counts only when the source type is a sync generator; for the other
    // types it is ignored and may hold anything.
    const bool typeKnown = c->sourceType == 0 || c->sourceType == kSourceFixed ||
                           (c->sourceType == kSourceSyncGen && c->syncGen < kSyncGens);
    if (!typeKnown) {
        logLine(__FILE__, __LINE__, "SerDesZ5540<%c%c%c%c>::isValidConfig() No such SyncGen source",
                AF_FOURCC_ARGS(id()));
        return false;
    }
    // The transmit path has no source selection registers to write, so a mask set here could not
    // take effect and is refused.
    if (mTx && (c->i2sSourceMask || c->serdesSourceMask)) {
        logLine(__FILE__, __LINE__, "SerDes<%c%c%c%c>::isValidConfig() For Tx I2S mask and SerDes mask must be 0",
                AF_FOURCC_ARGS(id()));
        return false;
    }
    // The limits match the fields written by configureReceive(): 5 bits for the I2S mask and 12
    // bits for the serialiser mask. A larger value would lose its upper bits there.
    if (!mTx && (c->i2sSourceMask >= 32 || c->serdesSourceMask >= 4096)) {
        logLine(__FILE__, __LINE__, "SerDesZ5540<%c%c%c%c>::isValidConfig() SerDes source mark incorrect",
                AF_FOURCC_ARGS(id()));
        return false;
    }
    return true;
}

uint32_t SerDesZ5540::configWord(uint32_t source) const {
    const uint32_t channels = uint32_t(__builtin_popcountll(mConfig.channelMask));
    // Channel count less one goes in bits 0 to 5, the width code from bit 6 and the source from
    // bit 16. A receiver with channel mask 0x3, 24 bits and source 1 gets 1 + 0xC0 + 0x3000 +
    // 0x10000 = 0x130C1, before the edge and endian bits. A full mask of 64 channels gives 63, the
    // most the field holds.
    uint32_t word = ((channels - 1) & 0x3F) | uint32_t(bitsCode(mConfig.bitsPerChannel)) << 6 | kSkipMasked |
                    kAutoRestart | (source << kSourceShift & kSourceMask);
    // The edge flag is inverted on its way to the register: 0 sets the bit. The endian flag is
    // not.
    if (mConfig.edge == 0) word |= kEdgeBit;
    if (mConfig.endian) word |= kEndianBit;
    if (mTx) word |= kIdleOutputOff;
    return word;
}

uint32_t SerDesZ5540::configureReceive(uint32_t word, uint32_t high, uint32_t low) {
    // A masked change, since only the low 5 bits of this register belong to the selection. The
    // registers in the table below are written whole.
    if (uint32_t status = mMca.changeBits(reg(kRxDataSelect), 0x1F, mConfig.i2sSourceMask & 0x1F))
        return DRV_EXPR(
            "(mMCA.changeRegBits<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_RXA_DATA_SELECT_OFFSET)))",
            status);
    const struct {
        uint32_t offset, value;
        const char* text;
    } writes[] = {
        {kRxLoopback, mConfig.serdesSourceMask & 0xFFF,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_RXA_LOOPBACK_DATA_SELECT_OFFSET)))"},
        {kRxConfig, word,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_RXA_CONFIG_OFFSET)))"},
        {kRxDelay, mConfig.delay,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_RXA_DATA_DELAY_OFFSET), "
         "config->delay))"},
        {kRxMaskHigh, high,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_RXA_CHANNEL_MASK_MSB_OFFSET)))"},
        {kRxMaskLow, low,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_RXA_CHANNEL_MASK_LSB_OFFSET)))"},
    };
    // Writes in table order and stops at the first failure, reporting the text of the register
    // concerned. Registers written before it keep their new values.
    for (const auto& w : writes)
        if (uint32_t status = mMca.write(reg(w.offset), w.value)) return DRV_EXPR(w.text, status);
    return kOk;
}

uint32_t SerDesZ5540::configureTransmit(uint32_t word, uint32_t high, uint32_t low) {
    // The inverted channel mask is written twice, to the channel mask and to the output enable
    // mask, so both agree on which slots are driven. Change one pair and the other has to follow.
    const struct {
        uint32_t offset, value;
        const char* text;
    } writes[] = {
        {kTxConfig, word,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_TXA_CONFIG_OFFSET)))"},
        {kTxDelay, mConfig.delay,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_TXA_DATA_DELAY_OFFSET), "
         "config->delay))"},
        {kTxMaskHigh, high,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_TXA_CHANNEL_MASK_MSB_OFFSET)))"},
        {kTxMaskLow, low,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_TXA_CHANNEL_MASK_LSB_OFFSET)))"},
        {kTxOutputHigh, high,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_TXA_OUTPUT_ENABLE_MASK_MSB_OFFSET)))"},
        {kTxOutputLow, low,
         "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SERDES_REG_OFFSET(RADEZ_MCA_BLK_TXA_OUTPUT_ENABLE_MASK_LSB_OFFSET)))"},
    };
    for (const auto& w : writes)
        if (uint32_t status = mMca.write(reg(w.offset), w.value)) return DRV_EXPR(w.text, status);
    return kOk;
}

uint32_t SerDesZ5540::_performConfigure() {
    // Registers must not change under a running serialiser, so every user has to release it first.
    if (enabled()) return DRV_FAILED(kBusy);
    // Clears the hardware bit itself as well, whatever state it was left in, since the check above
    // looks only at the driver's own state.
    if (uint32_t status = setEnable(false)) return DRV_EXPR("_setEnable(false)", status);
    const uint32_t source = sourceValue(mConfig.sourceType, mConfig.syncGen);
    // Keeps configWord() from shifting a -1 into the word, where it would set unrelated bits.
    if (bitsCode(mConfig.bitsPerChannel) < 0) return DRV_FAILED(kGeneral);
    // The registers mark the channels to skip, the configuration those to use, hence the
    // inversion. Channel mask 0x3 gives low 0xFFFFFFFC and high 0xFFFFFFFF.
    const uint32_t high = ~uint32_t(mConfig.channelMask >> 32), low = ~uint32_t(mConfig.channelMask);
    const uint32_t word = configWord(source);
    return mTx ? configureTransmit(word, high, low) : configureReceive(word, high, low);
}

// Resets with the clock source field forced to 7, the same value sourceValue() gives for the fixed
// source, and puts the former configuration back at the end. It works from the register's content
// and not from mConfig, so it restores whatever was last programmed.
uint32_t SerDesZ5540::_performReset() {
    if (enabled()) return DRV_COND("!(isEnabled())", kBusy);
    if (uint32_t status = setEnable(false)) return DRV_EXPR("_setEnable(false)", status);
    const uint32_t config = reg(mTx ? kTxConfig : kRxConfig), control = reg(mTx ? kTxControl : kRxControl);
    uint32_t saved = 0;
    if (uint32_t status = mMca.read(config, saved)) return status;
    if (uint32_t status = mMca.changeBits(config, kSourceMask, kSourceMask)) return status;
    if (uint32_t status = mMca.changeBits(control, kResetBit, kResetBit)) return status;
    // Gives the reset time to take hold before the first poll; a read made too early could find
    // the bits in a state that says nothing about completion.
    sleepNoNap(kResetSettleUs);
    uint32_t last = 0;
    // Done means that both the reset bit and the pending bit read 0. The last value read is kept
    // for the log line.
    if (uint32_t status = mMca.pollForValue(control, kResetBit | kResetPending, 0, &last)) {
        logLine(__FILE__, __LINE__, "Polling for reset and reset_pending to clear, got value 0x%x", last);
        return status;
    }
    // Writes the whole saved word, which brings the source field back along with the rest. This
    // comes after the poll so that the source does not switch during the reset.
    return mMca.write(config, saved);
}

I2SMCLKZ5540::I2SMCLKZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock)
    : ConfiguredComponent(id, fourcc("imck"), lock), mMca(mca) {}

uint32_t I2SMCLKZ5540::_performEnable(bool on, bool* changed) {
    return mEnables.modify(
        on,
        [](void* self, bool e) {
            auto* m = static_cast<I2SMCLKZ5540*>(self);
            // The enables register also serves other clocks of the block, so only the master clock
            // bit is changed.
            return m->mMca.changeBits(McaI2SRegisters::kEnables, McaI2SRegisters::kMasterClock,
                                      e ? McaI2SRegisters::kMasterClock : 0);
        },
        this, changed);
}

bool I2SMCLKZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(I2SMclkConfig)) return false;
    const auto* c = static_cast<const I2SMclkConfig*>(config);
    // The number is checked only for a sync generator source; the fixed source ignores it.
    return c->sourceType == kMclkFixed || (c->sourceType == kMclkSyncGen && c->number < kSyncGens);
}

uint32_t I2SMCLKZ5540::_performConfigure() {
    // Same numbering as sourceValue(): generator 0 selects 1, generator 5 selects 6 and the fixed
    // source 7.
    const uint32_t select = mConfig.sourceType == kMclkFixed ? 7 : (mConfig.number + 1) & 7;
    if (uint32_t status = mMca.changeBits(McaI2SRegisters::kClockSelect, 7, select))
        return DRV_EXPR(
            "mMCA.changeRegBits<uint32_t>(RADEZ_MCA_BLK_I2S_CLOCK_SELECT_OFFSET, "
            "RADEZ_MCA_BLK_I2S_CLOCK_SELECT_MCK_UMASK, "
            "src)",
            status);
    return kOk;
}

// The table is kept by pointer, so it and the entries in it must outlive the stream.
MCAStreamZ5540::MCAStreamZ5540(const McaStreamConfig& config, const McaSyncGenEntry* syncGens, uint32_t count,
                               const MCAStreamConfiguratorZ5540& configurator, ZIVMutex* lock)
    : mConfig(config), mSyncGens(syncGens), mCount(count), mConfigurator(configurator), mLock(lock) {}

// Counts users of the stream's sync generator and lets the counter call performConfigureSyncGen().
// The stream's lock is held throughout, so two callers can't interleave the count and the hardware
// steps. An error from the callback comes back as the counter's status.
uint32_t MCAStreamZ5540::configureSyncGen(bool enable) {
    GuardLock guard(mLock);
    bool changed = false;
    uint32_t status = mUsers.modify(
        enable,
        [](void* self, bool on) {
            auto* s = static_cast<MCAStreamZ5540*>(self);
            // The configuration is validated only when turning on; turning off goes straight to
            // the teardown.
            if (on && !s->mConfigurator.validateSyncClocksConfig(s->mConfig, 0)) return kBadArgument;
            return s->performConfigureSyncGen(on);
        },
        this, &changed);
    if (status) return DRV_EXPR("refCtr.modifyRefCount(inEnable, stateChange)", status);
    return kOk;
}

uint32_t MCAStreamZ5540::performConfigureSyncGen(bool configure) {
    uint32_t index = 0;
    // Looked up again on each call, for teardown too, so the configuration must still name the
    // same generator as when it was set up.
    if (uint32_t status = mConfigurator.getSyncGenIndex(mConfig, index)) return status;
    if (index >= mCount || !mSyncGens[index].syncGen) return DRV_NULL("mCollection.SyncGen[index]", kBadArgument);
    const McaSyncGenEntry& e = mSyncGens[index];
    // Teardown runs in the reverse order of setup: the generator is cleared while its block still
    // has power, and only then is the power released. An entry without a power state skips that
    // step.
    if (!configure) {
        if (uint32_t status = e.syncGen->clearConfig()) return DRV_EXPR("syncGen->clearConfig()", status);
        if (e.power)
            if (uint32_t status = e.power->enable(false)) return DRV_EXPR("powerHandle->enablePower(false)", status);
        return kOk;
    }
    const McaSyncGenPart& part = *mConfig.syncGen;
    SyncGenConfig c{};
    c.flagA = part.flagA;
    c.flagB = part.flagB;
    c.phase0 = part.phase0;
    c.phase1 = part.phase1;
    // The bit clock comes either from this generator, named by its own index, or from an I2S block
    // whose index is looked up from the part's source.
    if (mConfigurator.bitClockFromSyncGen(mConfig)) {
        c.source = {kMcaSourceOwn, index};
    } else {
        c.source.kind = kMcaSourceOther;
        if (uint32_t status = mConfigurator.getI2SIndex(part.source, c.source.index))
            return DRV_EXPR("mIndexer.I2S.getIndex(inConfig.SyncGenConfig->BCLKSource, index)", status);
    }
    // Power is requested only after the source is resolved, so a failed lookup returns with
    // nothing to release. It must be on before the generator's registers are written below.
    if (e.power)
        if (uint32_t status = e.power->enable(true)) return DRV_EXPR("powerHandle->enablePower(true)", status);
    // setConfig() hands over the configuration and configure() then applies it, so the two can't
    // be swapped.
    if (uint32_t status = e.syncGen->setConfig(&c, sizeof c)) return DRV_EXPR("syncGen->setConfig(config)", status);
    if (uint32_t status = e.syncGen->configure()) return DRV_EXPR("syncGen->configure()", status);
    return kOk;
}

}  // namespace af
