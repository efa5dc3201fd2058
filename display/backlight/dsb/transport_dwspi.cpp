#include "display/backlight/dsb/transport_dwspi.h"

#include <string.h>

#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/startup/boot_args.h"

namespace {
constexpr const char* kSource = "TransportDWSPI";

// Controller registers.
constexpr uint64_t kControl = 0x000, kClearBits = 0x004, kIntClear = 0x008, kTxData = 0x010, kRxData = 0x020,
                   kFrameSetup = 0x030, kRxCount = 0x034, kRxPhase = 0x100, kBootA = 0x130, kStatus0 = 0x134,
                   kFifoStatus = 0x13C, kBootB = 0x150, kBootC = 0x154, kTxCount = 0x210, kRxMode = 0x218,
                   kBootD = 0x230;
constexpr uint32_t kRun = 1u << 0, kTxFlush = 1u << 2, kRxFlush = 1u << 3;
constexpr uint32_t kTxDone = 1u << 1;
constexpr uint32_t kTxRoom = 1u << 5, kRxReady = 1u << 4;
constexpr uint8_t kWriteCommand = 0x2D, kReadCommand = 0x1E;
// Chip registers of the boot.
constexpr uint16_t kChipIdReg = 0x0000, kPowerRequest = 0x0002, kBootReg0 = 0x0100, kBootReg1 = 0x0101,
                   kChipState = 0x00F5;
constexpr uint8_t kStandby = 4, kActive = 8;
constexpr uint64_t kBootWaitUs = 20000;

// The DSB SPI controller's window: no methods, only registers.
constinit _ziv_device g_device = {nullptr, {kLyxDsbSpiBase, kLyxDsbSpiBytes, 0}};
uint64_t g_base;  // the mapped window
bool g_logging;   // "lyxdsb" bit 1

uint32_t rd(uint64_t offset) { return ZIV_reg_read32(g_base + offset); }
void wr(uint64_t offset, uint32_t value) { ZIV_reg_write32(g_base + offset, value); }
void set_bits(uint64_t offset, uint32_t bits) { wr(offset, rd(offset) | bits); }
void clear_bits(uint64_t offset, uint32_t bits) { wr(offset, rd(offset) & ~bits); }
void set_field(uint64_t offset, uint32_t shift, uint32_t width_mask, uint32_t value) {
    wr(offset, (rd(offset) & ~(width_mask << shift)) | ((value & width_mask) << shift));
}

// A switchable trace: level 1 while logging is on, else level 7.
#define DSB_TRACE(...) QUMB_LOG(g_logging ? kQumbLogDump : kQumbLogDebug, kSource, __VA_ARGS__)
#define DSB_TRACE1(...) QUMB_LOG(kQumbLogDump, kSource, __VA_ARGS__)
}  // namespace

QUMB_DEFINE_CLASS(TransportDWSPI, Transport)

bool TransportDWSPI::_isDisplayTagSupported(const QumbString* tag) {
    DSB_TRACE1("[Qumb]%s: tag (%s)", "_isDisplayTagSupported", tag ? tag->getCStringNoCopy() : "");
    return tag && !strcmp(tag->getCStringNoCopy(), "DispTargetK44");
}

bool TransportDWSPI::start(QumbService* provider) {
    auto* expert = qumb_cast<LyxExpert>(provider);
    if (!expert) {
        DSB_TRACE1(
            "[Qumb]Transport: Cannot find LyxExpert. Unable to figure out if transport should run or not. "
            "Running anyway");
        enable();
        return true;
    }
    if (!_isDisplayTagSupported(expert->timingTag())) {
        DSB_TRACE1("[Qumb]%s: Bailing out because display timing string (%s) is not supported", "TransportDWSPI",
                   expert->timingTag() ? expert->timingTag()->getCStringNoCopy() : "");
        return false;
    }
    enable();
    return true;
}

bool TransportDWSPI::enable() {
    ZIV_dev_map_registers(&g_device);
    g_base = g_device.rdi.base;
    DSB_TRACE("[Qumb]%s: _spi->rdi_vbase:%lx, _spi->rdi_pbase:%llx, dsbC:%p", "enable", (unsigned long)g_base,
              (unsigned long long)kLyxDsbSpiBase, reinterpret_cast<void*>(g_base));
    uint32_t value = 0;
    if (parse_boot_arg("lyxdsb", &value, 4) && (value & 2)) {
        g_logging = true;
        DSB_TRACE1("[Qumb]LyxDSBService logging enabled.");
    }
    registerService(0);
    return true;
}

bool TransportDWSPI::initTransport() {
    DSB_TRACE("[Qumb]%s : called", "initTransport");
    return true;
}

bool TransportDWSPI::poll(uint64_t offset, uint32_t bit, bool set, const char* what) {
    for (uint32_t i = 0; i < kPolls; ++i) {
        if (((rd(offset) & bit) != 0) == set) return true;
        QumbBusyWaitMicroseconds(1);
    }
    DSB_TRACE1("[Qumb]%s : Failed at %s", "do_transaction", what);
    return false;
}

uint32_t TransportDWSPI::do_transaction(const uint8_t* tx, uint32_t txLen, uint8_t* rx, uint32_t rxLen) {
    if (inTransaction_) return kBusy;
    inTransaction_ = true;
    auto fail = [this] {
        inTransaction_ = false;
        return uint32_t(kFailed);
    };
    clear_bits(kControl, kRun);
    set_field(kClearBits, 5, 0x3, 0);
    set_bits(kControl, kTxFlush);
    set_bits(kControl, kRxFlush);
    if (!poll(kControl, kRxFlush, false, "Rx_FIFO_Flush") || !poll(kControl, kTxFlush, false, "Tx_FIFO_Flush"))
        return fail();
    wr(kIntClear, 0xFFFFFFFF);
    wr(kFifoStatus, 0xFFFFFFFF);
    wr(kStatus0, 0xFFFFFFFF);
    set_bits(kBootB, 1u << 28);
    wr(kTxCount, txLen);
    set_field(kFrameSetup, 0, 0x7FF, 0x50);
    uint32_t sent = 0;
    for (uint32_t i = 0; i < kPolls && sent < txLen; ++i) {
        if (rd(kFifoStatus) & kTxRoom) {
            wr(kTxData, tx[sent++]);
            wr(kFifoStatus, kTxRoom);
            continue;
        }
        QumbBusyWaitMicroseconds(1);
    }
    if (sent < txLen) {
        DSB_TRACE1("[Qumb]%s : Failed at %s", "do_transaction", "idx < rx_bytes");
        return fail();
    }
    if (rxLen) {
        wr(kRxCount, rxLen);
        wr(kRxMode, 2);
        set_field(kRxPhase, 24, 0xFF, 1);
    }
    set_bits(kControl, kRun);
    if (!poll(kStatus0, kTxDone, true, "dsb_status_0.f.TX_Done_Status")) return fail();
    if (rx && rxLen) {
        uint32_t received = 0;
        for (uint32_t i = 0; i < kPolls && received < rxLen; ++i) {
            if (rd(kFifoStatus) & kRxReady) {
                rx[received++] = uint8_t(rd(kRxData));
                wr(kFifoStatus, kRxReady);
                continue;
            }
            QumbBusyWaitMicroseconds(1);
        }
        if (received < rxLen) {
            DSB_TRACE1("[Qumb]%s : Failed at %s", "do_transaction", "idx < rx_bytes");
            return fail();
        }
    }
    clear_bits(kControl, kRun);
    wr(kTxCount, 0);
    wr(kRxCount, 0);
    wr(kRxMode, 0);
    set_field(kRxPhase, 24, 0xFF, 0);
    inTransaction_ = false;
    return kDone;
}

// A frame without a data byte moves nothing: refused before the bus (the
// host can ask for zero bytes).
bool TransportDWSPI::write(uint32_t reg, const uint8_t* frame, uint32_t numBytes) {
    if (!boot_kelvra()) return false;
    if (!frame || numBytes < kHeaderBytes + 1) return false;
    // The frame is the caller's scratch: its header is this transport's.
    auto* header = const_cast<uint8_t*>(frame);
    header[0] = kWriteCommand, header[1] = uint8_t(reg >> 8), header[2] = uint8_t(reg);
    for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        uint32_t result = do_transaction(frame, numBytes, nullptr, 0);
        if (result == kDone) return true;
        DSB_TRACE("[Qumb]Unable to write to SPI. spi_transaction retry out = %d", int(result));
    }
    return false;
}

bool TransportDWSPI::read(uint32_t reg, uint8_t* frame, uint32_t numBytes) {
    if (!boot_kelvra()) return false;
    if (!frame || numBytes < kHeaderBytes + 1) return false;
    frame[0] = kReadCommand, frame[1] = uint8_t(reg >> 8), frame[2] = uint8_t(reg);
    for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        uint32_t result = do_transaction(frame, kHeaderBytes, frame + kHeaderBytes, numBytes - kHeaderBytes);
        if (result == kDone) return true;
        DSB_TRACE("[Qumb]Unable to read to SPI. Nuvex error = %d", int(result));
    }
    return false;
}

bool TransportDWSPI::transfer(uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t) {
    boot_kelvra();
    return false;
}

bool TransportDWSPI::chipWrite(uint16_t reg, uint8_t value) {
    uint8_t frame[kHeaderBytes + 1] = {0, 0, 0, value};
    return write(reg, frame, sizeof frame);
}

bool TransportDWSPI::chipRead(uint16_t reg, uint8_t* value) {
    uint8_t frame[kHeaderBytes + 1] = {};
    if (!read(reg, frame, sizeof frame)) return false;
    *value = frame[kHeaderBytes];
    return true;
}

bool TransportDWSPI::waitForState(uint8_t state, const char* name) {
    uint8_t value = 0;
    for (uint32_t i = 0; i <= kPolls; ++i) {
        QumbBusyWaitMicroseconds(1);
        if (chipRead(kChipState, &value) && (value & 0x1F) == state) return true;
    }
    DSB_TRACE1("[Qumb]%s : Kelvra init timeout for %s, value(0x%x)", "boot_kelvra", name, value);
    return false;
}

bool TransportDWSPI::boot_kelvra() {
    if (booted_) return true;
    if (!g_base) return false;  // never enabled: no window to drive
    set_bits(kBootD, 1u << 0);
    clear_bits(kBootD, 1u << 1);
    set_field(kBootD, 8, 0xFF, 0x02);
    set_bits(kBootA, 1u << 4);
    set_bits(kBootB, 1u << 24);
    set_field(kBootC, 4, 0xF, 2);
    set_bits(kBootA, 1u << 1);
    set_bits(kBootA, 1u << 0);
    booted_ = true;  // the chip accesses below go through write and read
    DSB_TRACE("[Qumb]%s", "boot_kelvra");
    chipWrite(kPowerRequest, 0x02);
    chipWrite(kBootReg0, 0x08);
    chipWrite(kBootReg1, 0x0F);
    QumbBusyWaitMicroseconds(kBootWaitUs);
    uint8_t id = 0;
    bool found = false;
    for (uint32_t i = 0; i <= kPolls && !found; ++i) {
        QumbBusyWaitMicroseconds(1);
        if (!chipRead(kChipIdReg, &id)) continue;
        DSB_TRACE1("[Qumb]%s : Kelvra init chipid:%x ", "boot_kelvra", id);
        found = id == kChipId;
    }
    bool ok = found;
    if (!found) DSB_TRACE1("[Qumb]%s : chipid read wrong", "boot_kelvra");
    if (ok) {
        QumbBusyWaitMicroseconds(kBootWaitUs);
        ok = waitForState(kStandby, "STATE_STANDBY");
    }
    if (ok) {
        chipWrite(kPowerRequest, 0x06);
        QumbBusyWaitMicroseconds(kBootWaitUs);
        ok = waitForState(kActive, "STATE_ACTIVE");
    }
    if (!ok) booted_ = false;
    return ok;
}
