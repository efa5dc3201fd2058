/*
 * Carries register writes to a backlight chip over an SMBus controller that hibernates between
 * them. start passes the tag gate and the location check, starts the device, idles it and only
 * then registers the service. A write resumes the device, sends one command and hibernates it
 * again. The slave address is 0 until setSlaveAddress is called, so that has to come before the
 * first write.
 */
#include "display/backlight/transport/transport_i2c.h"

#include "display/runtime/platform/lyx_expert.h"

namespace {
constexpr const char* kSource = "TransportI2C";
const char* const kTags[] = {"DispTargetK45", "DispTargetK46", nullptr};

// The controller as the always-on ones are set up (control value 4, the
// same timing words, a 50 ms wait), in interrupt mode, with no power domain
// of its own.
constexpr ZIV_dev_smb backlight_bus() {
    ZIV_dev_smb d{};
    d.base = {ZIV_dev_smb_dispatch, {kLyxBacklightSmbBase, 0x48, 0}};
    d.interrupt = 0x10000 | kLyxBacklightSmbLine;
    d.control_value = 4;
    const uint32_t timing[ZIV_SMB_TIMING_WORDS] = {0x44330000, 0x44340000, 0x096004B0, 0x433343A9, 0x000927C0};
    for (uint32_t i = 0; i < ZIV_SMB_TIMING_WORDS; ++i) d.timing[i] = timing[i];
    d.rx_depth = d.tx_depth = 128;
    d.wait_timeout_us = 50000;
    d.name = "backlight-smb";
    return d;
}
}  // namespace

constinit ZIV_dev_smb gLyxBacklightSmb = backlight_bus();

QUMB_DEFINE_CLASS(TransportI2C, Transport)

bool TransportI2C::_isDisplayTagSupported(const QumbString* tag) { return backlight_tag_in(tag, kTags); }

bool TransportI2C::start(QumbService* provider) {
    if (!Transport::start(provider)) return false;
    if (!expertAtLocationZero(provider)) return false;
    device_ = &gLyxBacklightSmb.base;
    ziv_status_t st = ZIV_DEVICE_CONTROL(device_, ZIV_DEV_START, 0, nullptr);
    if (st != ZIV_ST_OK) {
        QUMB_LOG(kQumbLogNote, kSource, "TransportI2C: ERROR: ZIV_DEV_INIT failed with error %d (0x%x)", int(st), st);
        // Transport::start has already succeeded at this point, so the service is stopped again
        // before the failure is returned.
        stop(provider);
        return false;
    }
    // The device is idled before the service is published, so a first write finds it in the state
    // it resumes from.
    idle();
    registerService(0);
    return true;
}

void TransportI2C::idle() {
    ziv_status_t st = ZIV_DEVICE_CONTROL(device_, ZIV_DEV_HIBERNATE, 0, nullptr);
    if (st != ZIV_ST_OK)
        QUMB_LOG(kQumbLogNote, kSource, "TransportI2C: ERROR : unable to idle up SMB: %d (%x)", int(st), st);
}

bool TransportI2C::write(uint32_t reg, const uint8_t* data, uint32_t length) {
    if (!data) {
        QUMB_LOG(kQumbLogNote, kSource, "TransportI2C: Invalid data pointer for regAddr: 0x%x", reg);
        return false;
    }
    if (!device_) return false;  // never started: no bus to write on
    ziv_status_t st = ZIV_DEVICE_CONTROL(device_, ZIV_DEV_RESUME, 0, nullptr);
    // A failed wake-up is only logged. The write is still tried, and its status replaces this one
    // as the result.
    if (st != ZIV_ST_OK)
        QUMB_LOG(kQumbLogNote, kSource, "TransportI2C: ERROR : unable to wake up SMB: %d (%x)", int(st), st);
    st = ZIV_DEVICE_METHOD(device_, ZIV_SMB_WRITE_COMMAND, ziv_smb_write_command_t)(device_, slaveAddress_,
                                                                                    uint8_t(reg), data, length);
    if (st != ZIV_ST_OK)
        QUMB_LOG(kQumbLogNote, kSource, "TransportI2C: ERROR : %d (%x) writing to regAddr: 0x%x", int(st), st, reg);
    // This runs after a failed write too, so an error doesn't leave the bus awake. idle() keeps
    // its own status, and st still holds that of the write.
    idle();
    return st == ZIV_ST_OK;
}
