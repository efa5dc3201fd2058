/*
 * Carries register accesses and plain transfers to two SMBus masters, one command list at a time.
 * A slave device holds its own lock for a whole access and hands it to the builder, which turns it
 * into a word list, takes a transfer slot, runs the list and copies the received bytes back. The
 * controller's lock guards the slot states, counters and power log, but is dropped while the bus
 * is busy. A slot goes from free to reserved, active and done, and run() accepts only a reserved
 * one. The master must be started with initialise() before registerReports() has any effect.
 */
#include "alwayson/hub/buses/i2c_controller.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/qel_types.h"
#include "ziv/device.h"
#include "ziv/ioreport.h"
#include "ziv/smbus.h"

namespace {

#define SMB(dev, slot, type) ZIV_DEVICE_METHOD(&(dev)->base, slot, type)

// Holds the lock until the end of the enclosing scope, so early returns release it too.
struct Locked {
    explicit Locked(_ziv_lock* l) : lock(l) { ZIV_lock_lock(lock); }
    ~Locked() { ZIV_lock_unlock(lock); }
    _ziv_lock* lock;
};

}  // namespace

uint32_t I2CController::initialise(uint32_t options) {
    {
        Locked l(&lock_);
        // Taken on each call, even when the master already runs, so the latest caller decides what
        // a time-out does.
        fatalOnTimeout_ = (options & 1) != 0;
        if (started_) return 0;
        // A failed start leaves started_ false, and the next call tries again.
        ziv_status_t s = ZIV_DEVICE_CONTROL(&master_->base, ZIV_DEV_START, 0, nullptr);
        if (s != 0) return QEL_REPORT(i2c_status_from_kernel(s));
        started_ = true;
        powerLog_.reset(Qel_get_current_timestamp());
    }
    return 0;
}

namespace {
// "I2CTRF" and "I2CPWR" with the bus's digit.
constexpr uint64_t kTrafficGroup = 0x4932435452463030ull, kPowerGroup = 0x4932435057523030ull;
// Ten 32-bit fields give ten channels. trafficValue() reads the struct as an array, so it may hold
// nothing but uint32_t.
constexpr uint32_t kTrafficChannels = sizeof(I2CTrafficCounters) / sizeof(uint32_t);
// The names follow the field order of I2CTrafficCounters; a field added or moved there needs the
// same change here.
const char* const kTrafficNames[kTrafficChannels] = {"transactions", "successes", "failures", "bytes read",
                                                     "interrupts",   "aborted",   "no ack",   "bus errors",
                                                     "timeouts",     "dev errors"};
const char* const kPowerNames[] = {"off", "on"};
const char* const kBusNames[] = {"i2c0", "i2c1"};
}  // namespace

// Outside the lock: the report callbacks take it.
void I2CController::registerReports() {
    {
        Locked l(&lock_);
        // A call before the master has started changes nothing and can be repeated later. Setting
        // reported_ under the lock lets just one caller go on to add the groups.
        if (!started_ || reported_) return;
        reported_ = true;
    }
    const char* bus = bus_ < 2 ? kBusNames[bus_] : nullptr;
    // Adding the bus number changes the last ASCII digit of the identifier: for bus 1 the final
    // byte 0x30 becomes 0x31.
    _ziv_ioreport_group traffic{kTrafficGroup + bus_, "I2C traffic",          bus, 0, 0,
                                kTrafficChannels,     ZIV_IOREPORT_KIND_ARRAY};
    if (ZIV_ioreport_add_array(&traffic, trafficValue, this) == 0)
        ZIV_ioreport_set_channel_names(traffic.identifier, kTrafficChannels, kTrafficNames);
    _ziv_ioreport_group power{kPowerGroup + bus_, "I2C Power", bus, 0, 0, 2, ZIV_IOREPORT_KIND_STATE};
    if (ZIV_ioreport_add_state(&power, powerValue, this) == 0)
        ZIV_ioreport_set_channel_names(power.identifier, 2, kPowerNames);
}

uint64_t I2CController::trafficValue(void* context, uint32_t channel) {
    auto* self = static_cast<I2CController*>(context);
    if (channel >= kTrafficChannels) return 0;
    uint32_t values[kTrafficChannels];
    Locked l(&self->lock_);
    // The counters are copied under the lock; the channel was checked above, so the index stays
    // inside the copy.
    memcpy(values, &self->counters_, sizeof values);
    return values[channel];
}

// The time spent in the state (microseconds), the entries into it second.
uint64_t I2CController::powerValue(void* context, uint32_t state, uint64_t* entries) {
    auto* self = static_cast<I2CController*>(context);
    uint32_t n = 0;
    Locked l(&self->lock_);
    uint32_t time = self->powerLog_.read(state, &n, Qel_get_current_timestamp());
    if (entries) *entries = n;
    return time;
}

uint32_t I2CController::reserveSlot(uint32_t slot, uint32_t* taken) {
    Locked l(&lock_);
    if (slot == kAnySlot) {
        // Testing before the decrement walks 15 down to 0 without wrapping the unsigned index. If
        // nothing is free, slot still holds kAnySlot.
        for (uint32_t i = kSlots; i-- > 0;)
            if (slots_[i] == kFree) {
                slot = i;
                break;
            }
        if (slot == kAnySlot) return kI2CNoSlot;
    }
    // Out of range counts as no slot, while a named slot that is in use gives a different error.
    if (slot >= kSlots) return kI2CNoSlot;
    if (slots_[slot] != kFree) return kQelInternalError;
    slots_[slot] = kReserved;
    if (taken) *taken = slot;
    return 0;
}

// Frees a finished slot or one reserved but never run. An active slot is left alone because its
// list is still on the bus; a free or out-of-range one is ignored.
void I2CController::releaseSlot(uint32_t slot) {
    Locked l(&lock_);
    if (slot < kSlots && (slots_[slot] == kDone || slots_[slot] == kReserved)) slots_[slot] = kFree;
}

// The two byte counts choose the kernel call, and the combined case must be tested first, or its
// read or write half would be lost.
uint32_t I2CController::runTransaction(const I2CTransaction& t, uint8_t* rx) {
    if (!t.shapeSupported) return kQelUnsupported;
    if (t.writeCount && t.readCount)
        return SMB(master_, ZIV_SMB_WRITE_READ, ziv_smb_write_read_t)(&master_->base, t.address, t.write, t.writeCount,
                                                                      rx, t.readCount);
    if (t.readCount)
        return SMB(master_, ZIV_SMB_RECEIVE, ziv_smb_receive_t)(&master_->base, t.address, rx, t.readCount);
    if (t.writeCount)
        return SMB(master_, ZIV_SMB_WRITE_BYTES, ziv_smb_write_bytes_t)(&master_->base, t.address, t.write,
                                                                        t.writeCount);
    // No data in either direction: only the address goes out.
    return SMB(master_, ZIV_SMB_QUICK, ziv_smb_quick_t)(&master_->base, t.address, 0);
}

// Runs with the lock held, once per list, so a list of three transactions adds one to
// `transactions`. The hub status decides success; the kernel status only sorts the failures. Bytes
// read before a failure are not added.
void I2CController::count(uint32_t status, uint32_t kernelStatus, uint32_t bytesRead) {
    counters_.transactions += 1;
    if (status == 0) {
        counters_.successes += 1;
        counters_.bytesRead += bytesRead;
        return;
    }
    counters_.failures += 1;
    switch (kernelStatus) {
        case 0x8000000C: counters_.noAck += 1; break;
        case 0x8000000A: counters_.busErrors += 1; break;
        case 0x8000000F: counters_.timeouts += 1; break;
        default: counters_.deviceErrors += 1; break;
    }
}

uint32_t I2CController::run(uint32_t slot, const I2CCommandList& list, uint8_t* rx, uint32_t rxCapacity) {
    I2CListShape shape;
    // Checked before the slot is touched, so a bad list leaves it reserved.
    if (!i2c_list_check(list, rxCapacity, &shape)) return kQelBadArgument;
    {
        Locked l(&lock_);
        if (slot >= kSlots || slots_[slot] != kReserved) return kQelError;
        // Marking the slot active keeps others from running or releasing it once the lock is
        // dropped.
        slots_[slot] = kActive;
        powerLog_.set(1, Qel_get_current_timestamp());
    }
    uint32_t at = 0, received = 0, status = 0, kernelStatus = 0;
    I2CTransaction t;
    while (status == 0 && i2c_next_transaction(list, &at, &t)) {
        // Reads are packed one after another: with reads of 2 and 4 bytes, the second lands at
        // offset 2.
        kernelStatus = runTransaction(t, rx ? rx + received : nullptr);
        // Codes with top byte 0xE0, such as 0xE00002E9, are already the hub's and pass unchanged;
        // 0x8000000F has top byte 0x80 and is mapped.
        status = (kernelStatus >> 24) == 0xE0 ? kernelStatus : i2c_status_from_kernel(kernelStatus);
        if (status == 0) received += t.readCount;
    }
    Locked l(&lock_);
    count(status, kernelStatus, received);
    if (kernelStatus == 0x8000000F && fatalOnTimeout_) QEL_FATAL("unexpected i2c timeout");
    // Done after a failure as well, so the slot can be released either way.
    slots_[slot] = kDone;
    powerLog_.set(0, Qel_get_current_timestamp());
    return status;
}

// `addressByte` is the 7-bit address already shifted left. Flags of 0x103 mean a two-byte
// register, low byte first, with one retry.
I2CSlaveDevice::I2CSlaveDevice(I2CController* controller, uint32_t slot, uint8_t addressByte, uint32_t flags)
    : controller_(controller),
      slot_(slot),
      address_(addressByte),
      wideRegister_(flags & 1),
      lowByteFirst_(flags & 2),
      retry_(flags & 0x100),
      fatal_(flags & 0x200) {}

uint32_t I2CSlaveDevice::open() { return I2CCommandBuilder::open(this); }

// Both attempts run under one lock, so no other access to this device comes between them. An
// access counts once however many attempts it took, and a first failure cured by the retry is not
// counted as an error.
uint32_t I2CSlaveDevice::withRetry(uint32_t (*op)(I2CSlaveDevice*, uint16_t, void*, uint32_t), uint16_t reg, void* data,
                                   uint32_t length, uint32_t* counter, uint32_t* errors) {
    Locked l(&lock_);
    uint32_t status = op(this, reg, data, length);
    if (status != 0 && retry_) status = op(this, reg, data, length);
    *counter += 1;
    if (status != 0) {
        *errors += 1;
        if (fatal_) QEL_FATAL("I2C slave error");
    }
    return status;
}

uint32_t I2CSlaveDevice::readRegister(uint16_t reg, void* buffer, uint32_t length) {
    return withRetry(
        [](I2CSlaveDevice* d, uint16_t r, void* b, uint32_t n) { return I2CCommandBuilder::readRegister(d, r, b, n); },
        reg, buffer, length, &stats_.reads, &stats_.readErrors);
}

uint32_t I2CSlaveDevice::writeRegister(uint16_t reg, const void* data, uint32_t length) {
    // The cast only fits the shared signature of withRetry(); the builder takes the data as const
    // again.
    return withRetry(
        [](I2CSlaveDevice* d, uint16_t r, void* b, uint32_t n) { return I2CCommandBuilder::writeRegister(d, r, b, n); },
        reg, const_cast<void*>(data), length, &stats_.writes, &stats_.writeErrors);
}

// Makes a single attempt: the retry and fatal flags apply to register accesses only.
uint32_t I2CSlaveDevice::transfer(const void* transmit, uint32_t transmitLength, void* receive,
                                  uint32_t receiveLength) {
    Locked l(&lock_);
    uint32_t status = I2CCommandBuilder::transfer(this, transmit, transmitLength, receive, receiveLength);
    stats_.transfers += 1;
    if (status) stats_.transferErrors += 1;
    return status;
}

uint32_t I2CSlaveDevice::run(const I2CCommandList& list, void* receive, uint32_t receiveLength) {
    Locked l(&lock_);
    uint32_t status = I2CCommandBuilder::run(this, list, receive, receiveLength);
    stats_.transfers += 1;
    if (status) stats_.transferErrors += 1;
    return status;
}

// A device with kAnySlot takes nothing here, as each run borrows a slot. A fixed slot is reserved
// now and stays with the device, so opening it a second time fails.
uint32_t I2CCommandBuilder::open(I2CSlaveDevice* d) {
    if (!d->controller_) return kQelNoDevice;
    if (d->slot_ == I2CController::kAnySlot) return 0;
    return d->controller_->reserveSlot(d->slot_, nullptr) == 0 ? 0u : uint32_t(kQelNoDevice);
}

uint32_t I2CCommandBuilder::readRegister(I2CSlaveDevice* d, uint16_t reg, void* buffer, uint32_t length) {
    if (length > kI2CMaxTransfer) return kQelBadArgument;
    uint8_t r[2];
    uint32_t n = 1;
    if (d->wideRegister_) {
        // Register 0x1234 goes out as 0x12, 0x34, or as 0x34, 0x12 with the low byte first.
        r[0] = uint8_t(d->lowByteFirst_ ? reg : reg >> 8);
        r[1] = uint8_t(d->lowByteFirst_ ? reg >> 8 : reg);
        n = 2;
    } else {
        r[0] = uint8_t(reg);
    }
    return transfer(d, r, n, buffer, length);
}

uint32_t I2CCommandBuilder::writeRegister(I2CSlaveDevice* d, uint16_t reg, const void* data, uint32_t length) {
    if (length > kI2CMaxTransfer) return kQelBadArgument;
    // Register and data must travel in one write, so they are joined here; 2 + 64 bytes is exactly
    // kI2CMaxWrite.
    uint8_t bytes[2 + kI2CMaxTransfer];
    uint32_t n = 0;
    if (d->wideRegister_) {
        bytes[n++] = uint8_t(d->lowByteFirst_ ? reg : reg >> 8);
        bytes[n++] = uint8_t(d->lowByteFirst_ ? reg >> 8 : reg);
    } else {
        bytes[n++] = uint8_t(reg);
    }
    // `data` may be null when only the register is sent.
    if (length) memcpy(bytes + n, data, length);
    return transfer(d, bytes, n + length, nullptr, 0);
}

uint32_t I2CCommandBuilder::transfer(I2CSlaveDevice* d, const void* transmit, uint32_t transmitLength, void* receive,
                                     uint32_t receiveLength) {
    // These limits keep the list inside `words`: 66 transmit bytes, two starts and a read word
    // make 69 of 70.
    if (receiveLength > kI2CMaxTransfer || transmitLength > kI2CMaxWrite) return kQelBadArgument;
    uint32_t words[kI2CMaxListWords];
    uint32_t n =
        i2c_build_transfer(d->address_, static_cast<const uint8_t*>(transmit), transmitLength, receiveLength, words);
    if (n == 0) return QEL_REPORT(kQelBadArgument);
    return run(d, I2CCommandList{words, 0, n}, receive, receiveLength);
}

uint32_t I2CCommandBuilder::run(I2CSlaveDevice* d, const I2CCommandList& list, void* receive, uint32_t receiveLength) {
    if (!d->controller_) return kQelNoDevice;
    // Controller::run() checks again, but refusing here avoids taking a slot for a bad list.
    if (!i2c_list_check(list, receiveLength, nullptr)) return kQelBadArgument;
    uint32_t slot = d->slot_;
    bool once = slot == I2CController::kAnySlot;
    if (once) {
        uint32_t s = d->controller_->reserveSlot(I2CController::kAnySlot, &slot);
        if (s) return s;
    } else if (d->controller_->slotState(slot) == I2CController::kDone) {
        // Brings a finished fixed slot back to reserved, the one state the controller runs from.
        d->controller_->releaseSlot(slot);
        d->controller_->reserveSlot(slot, nullptr);
    }
    // Receiving into a local buffer leaves the caller's untouched when a list fails. It also caps
    // one list at 256 received bytes.
    uint8_t rx[kI2CMaxTransfer * 4];
    uint32_t status = receiveLength > sizeof rx ? kQelNoSpace : d->controller_->run(slot, list, rx, receiveLength);
    if (status == 0 && receiveLength) memcpy(receive, rx, receiveLength);
    // A borrowed slot goes back even if the list never ran, since a reserved slot can be released
    // too.
    if (once) d->controller_->releaseSlot(slot);
    else if (d->controller_->slotState(slot) == I2CController::kDone) {
        d->controller_->releaseSlot(slot);
        d->controller_->reserveSlot(slot, nullptr);
    }
    return status;
}

namespace {
I2CController gBus0(&ZIV_dev_smb_0, 0);
I2CController gBus1(&ZIV_dev_smb_1, 1);
}  // namespace

// Null for any other bus number, so callers must test the result.
I2CController* Qel_i2c_controller(uint32_t bus) { return bus == 0 ? &gBus0 : bus == 1 ? &gBus1 : nullptr; }
