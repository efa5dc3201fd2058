#include "alwayson/audio/drivers/mca_clocks.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {
constexpr uint32_t kEnableBit = 1u << 0, kResetBit = 1u << 1;
constexpr uint32_t kClockSelectMask = 0x7, kDivisorShift = 8, kDivisorMask = 0x1F;
constexpr uint32_t kSyncFlagA = 1u << 9, kSyncFlagB = 1u << 10;
constexpr uint32_t kI2SSelectShift = 8, kI2SSelectMask = 0xFu << 8, kDataControlBit = 1u << 18;
constexpr uint32_t kClusters = 6;

#define MCA_LOG(text) ::af::logLine(__FILE__, __LINE__, "%s", text)

uint32_t clockGenSelect(const McaClockSource& s) {
    return s.kind == kMcaSourceOwn ? 0 : (s.index + 1) & kClockSelectMask;
}
uint32_t syncGenSource(const McaClockSource& s) {
    if (s.kind == kMcaSourceNone) return 0;
    return s.kind == kMcaSourceOwn ? s.index + 1 : s.index + 7;
}
uint32_t i2sSelect(const McaClockSource& s) {
    switch (s.kind) {
        case kMcaSourceNone: return 0;
        case kMcaSourceOwn: return (s.index + 1) & 0xF;
        case kMcaSourceFixed: return 0xF;
        default: return (s.index + 7) & 0xF;
    }
}
}  // namespace

ClockGenZ5540::ClockGenZ5540(uint32_t id, uint32_t cluster, RegisterBlock& mca, ZIVMutex* lock)
    : ConfiguredComponent(id, fourcc("ckg "), lock), mMca(mca), mCluster(cluster) {}

uint32_t ClockGenZ5540::setEnable(bool on) { return mMca.changeBits(kControl, kEnableBit, on ? kEnableBit : 0); }

uint32_t ClockGenZ5540::_performEnable(bool on, bool* changed) {
    return mEnables.modify(
        on, [](void* self, bool e) { return static_cast<ClockGenZ5540*>(self)->setEnable(e); }, this, changed);
}

uint32_t ClockGenZ5540::_performReset() {
    if (uint32_t status = mMca.changeBits(kControl, kResetBit, kResetBit)) return status;
    return mMca.pollForValue(kControl, kResetBit, 0);
}

bool ClockGenZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(ClockGenConfig)) return false;
    const auto* c = static_cast<const ClockGenConfig*>(config);
    if (c->divisor >= 32) return false;
    if (c->source.kind == kMcaSourceOwn && c->source.index != mCluster) return false;
    const bool numbered = c->source.kind == kMcaSourceOwn || c->source.kind == kMcaSourceOther;
    return !numbered || c->source.index < kClusters;
}

uint32_t ClockGenZ5540::_performConfigure() {
    if (enabled()) return DRV_FAILED(kBusy);
    if (uint32_t status = setEnable(false)) return DRV_EXPR("_setEnable(false)", status);
    const uint32_t value = (mConfig.divisor & kDivisorMask) << kDivisorShift | clockGenSelect(mConfig.source);
    if (uint32_t status = mMca.write(kConfig, value))
        return DRV_EXPR(
            "(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_CLOCK_GEN_CONFIG_OFFSET, "
            "(RADEZ_MCA_BLK_CLOCK_GEN_CONFIG_DIVISOR_INSRT(config->MCLKDivisor) | "
            "RADEZ_MCA_BLK_CLOCK_GEN_CONFIG_CLOCK_SELECT_INSRT(src))))",
            status);
    return kOk;
}

SyncGenZ5540::SyncGenZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock)
    : ConfiguredComponent(id, fourcc("syn "), lock), mMca(mca) {}

uint32_t SyncGenZ5540::setEnable(bool on) { return mMca.changeBits(kControl, kEnableBit, on ? kEnableBit : 0); }

uint32_t SyncGenZ5540::_performEnable(bool on, bool* changed) {
    return mEnables.modify(
        on, [](void* self, bool e) { return static_cast<SyncGenZ5540*>(self)->setEnable(e); }, this, changed);
}

uint32_t SyncGenZ5540::_performReset() {
    if (uint32_t status = mMca.changeBits(kControl, kResetBit, kResetBit)) return status;
    return mMca.pollForValue(kControl, kResetBit, 0);
}

bool SyncGenZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(SyncGenConfig)) return false;
    const auto* c = static_cast<const SyncGenConfig*>(config);
    if (c->phase0 == 0 || c->phase1 == 0) return false;
    const bool numbered = c->source.kind == kMcaSourceOwn || c->source.kind == kMcaSourceOther;
    return !numbered || c->source.index < kClusters;
}

uint32_t SyncGenZ5540::_performConfigure() {
    if (enabled()) return DRV_FAILED(kBusy);
    if (uint32_t status = setEnable(false)) return DRV_EXPR("_setEnable(false)", status);
    const uint32_t value =
        (mConfig.flagB == 0 ? kSyncFlagB : 0) | (mConfig.flagA == 0 ? kSyncFlagA : 0) | syncGenSource(mConfig.source);
    if (uint32_t status = mMca.write(kConfig, value))
        return DRV_EXPR("(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_SYNC_GEN_CONFIG_OFFSET, regVal))", status);
    if (uint32_t status = mMca.write(kPhase0, mConfig.phase0 - 1))
        return DRV_EXPR("(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_LRCK_PHASE0_OFFSET, config->phase0 - 1))", status);
    if (uint32_t status = mMca.write(kPhase1, mConfig.phase1 - 1))
        return DRV_EXPR("(mMCA.writeReg<uint32_t>(RADEZ_MCA_BLK_LRCK_PHASE1_OFFSET, config->phase1 - 1))", status);
    return kOk;
}

I2SSyncClocksZ5540::I2SSyncClocksZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock)
    : ConfiguredComponent(id, fourcc("isyn"), lock), mMca(mca) {}

uint32_t I2SSyncClocksZ5540::lrckEnable(bool on) {
    return mMca.changeBits(McaI2SRegisters::kEnables, McaI2SRegisters::kFrameClock,
                           on ? McaI2SRegisters::kFrameClock : 0);
}

uint32_t I2SSyncClocksZ5540::bclkEnable(bool on) {
    return mMca.changeBits(McaI2SRegisters::kEnables, McaI2SRegisters::kBitClock, on ? McaI2SRegisters::kBitClock : 0);
}

uint32_t I2SSyncClocksZ5540::_performEnable(bool on, bool*) {
    if (uint32_t status = lrckEnable(on)) return DRV_EXPR("_performLRCKEnable(inEnable)", status);
    if (uint32_t status = bclkEnable(on)) return DRV_EXPR("_performBCLKEnable(inEnable)", status);
    return kOk;
}

bool I2SSyncClocksZ5540::_performIsValidConfig(const void* config, uint64_t size) {
    if (!config || size < sizeof(McaClockSource)) return false;
    const auto* c = static_cast<const McaClockSource*>(config);
    switch (c->kind) {
        case kMcaSourceNone:
        case kMcaSourceFixed: return true;
        case kMcaSourceOwn:
        case kMcaSourceOther: return c->index < kClusters;
        default: return false;
    }
}

uint32_t I2SSyncClocksZ5540::_performConfigure() {
    if (uint32_t status =
            mMca.changeBits(McaI2SRegisters::kClockSelect, kI2SSelectMask, i2sSelect(mConfig) << kI2SSelectShift))
        return DRV_EXPR(
            "mMCA.changeRegBits<uint32_t>(RADEZ_MCA_BLK_I2S_CLOCK_SELECT_OFFSET, "
            "RADEZ_MCA_BLK_I2S_CLOCK_SELECT_BCLK_AND_LRCK_UMASK, "
            "RADEZ_MCA_BLK_I2S_CLOCK_SELECT_BCLK_AND_LRCK_INSRT(src))",
            status);
    return kOk;
}

I2SDataZ5540::I2SDataZ5540(uint32_t id, RegisterBlock& mca, ZIVMutex* lock)
    : PlainComponent(id, fourcc("idat"), lock), mMca(mca) {}

uint32_t I2SDataZ5540::_performEnable(bool on, bool*) {
    return mMca.changeBits(McaI2SRegisters::kEnables, McaI2SRegisters::kData, on ? McaI2SRegisters::kData : 0);
}

uint32_t I2SDataZ5540::setControl(bool on) {
    GuardLock guard(lock());
    return mMca.changeBits(McaI2SRegisters::kDataControl, kDataControlBit, on ? kDataControlBit : 0);
}

uint32_t I2SDataZ5540::writeFieldInPlace(uint32_t value) {
    GuardLock guard(lock());
    return mMca.changeBits(McaI2SRegisters::kFieldInPlace, 0xF, value & 0xF);
}

uint32_t I2SDataZ5540::writeField(uint32_t value) {
    GuardLock guard(lock());
    return mMca.write(McaI2SRegisters::kFieldWhole, value & 0xF);
}

bool I2SDataZ5540::inUse() const { return mUsers || mCounts[0] || mCounts[1] || mCounts[2]; }

uint32_t McaDigitIndexer::getIndex(uint32_t code, uint32_t& index) const {
    if (!isValid(code)) return kBadArgument;
    index = (code & 0xFF) - '0';
    return kOk;
}

bool McaDigitIndexer::isValid(uint32_t code) const {
    return (code & ~0xFFu) == prefix && (code & 0xFF) >= '0' && (code & 0xFF) - '0' < count;
}

uint32_t McaLetteredIndexer::getIndex(uint32_t code, uint32_t& index) const {
    if (!isValid(code)) return kBadArgument;
    const uint32_t digit = (code >> 8 & 0xFF) - '0', letter = (code & 0xFF) - 'a';
    index = 2 * digit + letter + (family(code) ? count1 : 0);
    return kOk;
}

bool McaLetteredIndexer::isValid(uint32_t code) const {
    const uint32_t head = code & 0xFFFF0000u, digit = code >> 8 & 0xFF, letter = code & 0xFF;
    if (head != prefix1 && head != prefix2) return false;
    if (letter != 'a' && letter != 'b') return false;
    const uint32_t count = head == prefix1 ? count1 : count2;
    return digit >= '0' && digit - '0' < count / 2u;
}

bool MCAStreamConfiguratorZ5540::validateClockGen(const McaStreamConfig& config) const {
    const McaClockGenPart* cg = config.clockGen;
    if (!mClockGen.isValid(cg->clockGen)) {
        MCA_LOG("MCAStreamConfiguratorZ5540::_validateClockGenConfig() incorrect ClockGen ID");
        return false;
    }
    if (cg->output && !pinFree(cg->pinMask)) {
        MCA_LOG("MCAStreamConfiguratorZ5540::_validateClockGenConfig() incorrect ClockGen config");
        return false;
    }
    const McaMclkPart* mclk = config.mclk;
    if (mclk && mclk->mclk != kSioMclk) {
        const char* fault = !mMclk.isValid(mclk->mclk)
                                ? "MCAStreamConfiguratorZ5540::validateMCLKConfig() MCLK ID incorrect"
                            : !pinFree(mclk->outputPinMask)
                                ? "MCAStreamConfiguratorZ5540::validateMCLKConfig() Output pin mask too large"
                                : nullptr;
        if (!fault) return true;
        MCA_LOG(fault);
        MCA_LOG("MCAStreamConfiguratorZ5540::_validateClockGenConfig() cannot have SIO MCLK as source");
        return false;
    }
    if (!mSources.isValid(cg->source)) {
        MCA_LOG(
            "MCAStreamConfiguratorZ5540::_validateClockGenConfig() incorrect ClockGen source ID clockGenConfig not "
            "present");
        return false;
    }
    return true;
}

bool MCAStreamConfiguratorZ5540::validateSyncClocksConfig(const McaStreamConfig& config, uint32_t) const {
    const McaSyncGenPart* s = config.syncGen;
    if (!s || !mSyncGen.isValid(s->syncGen)) {
        MCA_LOG("MCAStreamConfiguratorZ5540::validateSyncClocksConfig() incorrect SyncGen ID");
        return false;
    }
    if (s->phase0 == 0 || s->phase1 == 0) {
        MCA_LOG("MCAStreamConfiguratorZ5540::validateSyncClocksConfig() incorrect SyncGen phase");
        return false;
    }
    const McaClockGenPart* cg = config.clockGen;
    const bool fromClockGen =
        mClockGen.isValid(s->source) || s->source == kSioClock || (cg && s->source == cg->clockGen);
    if (!fromClockGen) {
        if (mSources.isValid(s->source)) return true;
        MCA_LOG("MCAStreamConfiguratorZ5540::validateSyncClocksConfig() incorrect SyncGen source");
        return false;
    }
    bool valid = cg && cg->clockGen == s->source;
    if (valid) valid = s->source == kSioClock ? pinFree(cg->pinMask) : validateClockGen(config);
    if (!valid)
        MCA_LOG("MCAStreamConfiguratorZ5540::validateSyncClocksConfig() SyncGen source and ClockGen ID must match");
    return valid;
}

uint32_t MCAStreamConfiguratorZ5540::getSyncGenIndex(const McaStreamConfig& config, uint32_t& index) const {
    if (!config.syncGen) return DRV_NULL("inConfig.SyncGenConfig", kBadArgument);
    if (config.clockGen && config.clockGen->clockGen == kSioClock)
        return DRV_COND("!(isSIOSyncClocks(inConfig))", kBadArgument);
    if (uint32_t status = mSyncGen.getIndex(config.syncGen->syncGen, index))
        return DRV_EXPR("mIndexer.SyncGen.getIndex(inConfig.SyncGenConfig->SyncGen, outIndex)", status);
    return kOk;
}

bool MCAStreamConfiguratorZ5540::bitClockFromSyncGen(const McaStreamConfig& config) const {
    return config.syncGen && mSyncGen.isValid(config.syncGen->source);
}

}  // namespace af
