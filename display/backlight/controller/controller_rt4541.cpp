#include "display/backlight/controller/controller_rt4541.h"

#include "display/backlight/brightness/brq_log.h"
#include "display/backlight/transport/transport_spi.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/platform/qumb_smc_service.h"

namespace {
constexpr const char* kSource = "ControllerRT4541";
BrqLogLevel g_log;
const char* const kTags[] = {"DispTargetK47", nullptr};
constexpr uint8_t kWriteCommand = 0x00, kReadCommand = 0x20;
constexpr uint32_t kVersionZeroLevel = 9660, kVersionZeroRawLevel = 16383;

// The board's register block with the backlight's power bit.
constinit _ziv_device g_board = {nullptr, {ControllerRT4541::kBoardRegisterBase, 0x1000, 0}};

uint64_t now_ms() { return QumbSystemTimeMicroseconds() / 1000; }
}  // namespace

QUMB_DEFINE_CLASS(ControllerRT4541, Controller)

bool ControllerRT4541::_isDisplayTagSupported(const QumbString* tag) { return backlight_tag_in(tag, kTags); }

bool ControllerRT4541::start(QumbService* provider) {
    if (!Controller::start(provider)) return false;
    auto* expert = qumb_cast<LyxExpert>(provider);
    mode_ = expert ? expert->loadedInBootStage() : 0;
    smc_.watch(this, [this](QumbSMCService*) { __atomic_store_n(&on_, mode_ == 2, __ATOMIC_RELEASE); });
    registerService(0);
    return true;
}

void ControllerRT4541::free() {
    smc_.unwatch();
    Controller::free();
}

bool ControllerRT4541::setTransport(Transport* transport) {
    transport_ = transport;
    return true;
}

uint64_t ControllerRT4541::getBacklightState() {
    bool on = __atomic_load_n(&on_, __ATOMIC_ACQUIRE);
    if (!smc_.smc()) {
        BRQ_ERROR(kSource, "[Qumb]No SMC service. Unable to decide the initial backlight state");
        return backlight_state(kQumbError, on);
    }
    return backlight_state(0, on);
}

bool ControllerRT4541::prepareBus() {
    if (!transport_) return false;
    if (spiConfigured_) return true;
    auto* spi = qumb_cast<TransportSPI>(transport_);
    if (!spi || !spi->initializeAndConfigure()) {
        BRQ_ERROR(kSource, "[Qumb]SPI reconfigure failed");
        return false;
    }
    spiConfigured_ = true;
    return true;
}

bool ControllerRT4541::writeRegister(uint16_t reg, uint8_t value) {
    if (!prepareBus()) return false;
    uint8_t frame[4] = {kWriteCommand, uint8_t(reg >> 8), uint8_t(reg), value};
    return transport_->write(reg, frame, sizeof frame);
}

bool ControllerRT4541::readRegister(uint16_t reg, uint8_t* value) {
    if (!prepareBus()) return false;
    uint8_t frame[3] = {kReadCommand, uint8_t(reg >> 8), uint8_t(reg)};
    uint8_t answer[4] = {};
    if (!transport_->transfer(reg, frame, sizeof frame, answer, sizeof answer)) return false;
    *value = answer[3];
    return true;
}

uint32_t ControllerRT4541::setLevel(uint32_t level) {
    if (level >= 65536)
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]Warning: setting level %d which is higher than the max", int(level));
    BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]setting backlight to %d...", int(level));
    bool ok = writeRegister(kLevelLsb, uint8_t(level)) && writeRegister(kLevelMsb, uint8_t(level >> 8));
    if (ok) return 0;
    BRQ_ERROR(kSource, "[Qumb]Error: Unable to write raw brightness");
    return kQumbError;
}

void ControllerRT4541::powerBoard() {
    if (!ZIV_dev_is_mapped(&g_board)) ZIV_dev_map_registers(&g_board);
    uint64_t address = g_board.rdi.base + kBoardPowerOffset;
    ZIV_reg_write32(address, ZIV_reg_read32(address) | 1);
    powerOnTimeMs_ = now_ms();
}

bool ControllerRT4541::setBacklightEnabled(bool on) {
    QumbSMCService* smc = smc_.smc();
    if (!smc) {
        BRQ_ERROR(kSource, "[Qumb]No SMC service. Unable to turn on/off backlight");
        return false;
    }
    if (on && !readRegisterDone_ && mode_ == 1) {
        uint8_t ignored;
        readRegister(kModeOneProbe, &ignored);
        readRegisterDone_ = true;
    }
    if (on && powerOnTimeMs_ == 0) powerBoard();
    if (chipVersion_ == kVersionUnknown) {
        uint8_t version = 0;
        if (!readRegister(kChipVersion, &version)) {
            BRQ_ERROR(kSource, "[Qumb]Unable to read chip version. Using chip version 1");
        } else {
            chipVersion_ = version;
            BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]RT4541 chip version %d (0x%x)", version, version);
        }
    }
    if (chipVersion_ == 0) {
        BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]Chip version is 0. Applying backlight enable workaround");
        setLevel(kVersionZeroLevel);
    }
    uint64_t elapsed = now_ms() - powerOnTimeMs_;
    if (elapsed < kPowerOnSettleMs) {
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]Power on happend %llums ago. Sleeping for %llums",
                  (unsigned long long)elapsed, (unsigned long long)(kPowerOnSettleMs - elapsed));
        QumbSleepMilliseconds(kPowerOnSettleMs - elapsed);
    }
    if (on && chipVersion_ == 0) {
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]RT4541 workaround: setting raw brightness to %d (0x%x)",
                  int(kVersionZeroRawLevel), kVersionZeroRawLevel);
        setLevel(kVersionZeroRawLevel);
    }
    uint32_t value = on ? 1 : 0;
    bool written = smc->writeKey(kEnableKey, &value, 4) == 0;
    if (written) __atomic_store_n(&on_, on, __ATOMIC_RELEASE);
    else BRQ_ERROR(kSource, "[Qumb]Unable to enable/disable backlight");
    if (!on) {
        spiConfigured_ = false;
        QumbSleepMilliseconds(kPowerOnSettleMs);
    }
    return written;
}
