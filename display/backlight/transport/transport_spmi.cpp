/*
 * Sends short register writes to one fixed SPMI slave. start passes the tag gate and the location
 * check, then starts the master and registers the service. device_ is set only once the master
 * runs, so a null device_ tells write and users of device() that there is no bus yet.
 */
#include "display/backlight/transport/transport_spmi.h"

#include <string.h>

#include "display/backlight/brightness/brq_log.h"

namespace {
constexpr const char* kSource = "TransportSPMI";
BrqLogLevel g_log;
const char* const kTags[] = {"DispTargetK41", "DispTargetK42", nullptr};

constexpr ZIV_dev_spmi backlight_master() {
    ZIV_dev_spmi d{};
    d.base = {ZIV_dev_spmi_dispatch, {kLyxBacklightSpmiBase, 0x4000, 0}};
    d.interrupt = 0x10000 | kLyxBacklightSpmiLine;
    d.queue = 1;
    // This makes a tick 1/24 of a microsecond; a 2 ms timeout would be 48000.
    d.timeout_ticks = 24000;  // 1 ms
    d.reset_on_error = 1;
    return d;
}
}  // namespace

constinit ZIV_dev_spmi gLyxBacklightSpmi = backlight_master();

QUMB_DEFINE_CLASS(TransportSPMI, Transport)

bool TransportSPMI::_isDisplayTagSupported(const QumbString* tag) { return backlight_tag_in(tag, kTags); }

bool TransportSPMI::start(QumbService* provider) {
    if (!Transport::start(provider)) return false;
    if (!expertAtLocationZero(provider)) return false;
    if (ZIV_DEVICE_CONTROL(&gLyxBacklightSpmi.base, ZIV_DEV_START, 0, nullptr) != ZIV_ST_OK) {
        stop(provider);
        return false;
    }
    device_ = &gLyxBacklightSpmi;
    registerService(0);
    return true;
}

bool TransportSPMI::write(uint32_t reg, const uint8_t* data, uint32_t length) {
    if (!data) {
        BRQ_ERROR(kSource, "[Qumb]Invalid data pointer for regAddr: 0x%x", reg);
        return false;
    }
    // The upper limit protects the local array below. A write of 9 bytes is refused whole, not
    // split in two.
    if (!device_ || length == 0 || length > kMaxBytes) return false;
    uint8_t bytes[kMaxBytes];
    memcpy(bytes, data, length);
    ziv_status_t st = ZIV_DEVICE_METHOD(&device_->base, ZIV_SPMI_EXT_WRITE_LONG, ziv_spmi_transfer_t)(
        &device_->base, kPmuSlave, reg, bytes, length, 0);
    if (st == ZIV_ST_OK) return true;
    BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]ERROR : %d writing to regAddr: 0x%x", int(st), reg);
    return false;
}
