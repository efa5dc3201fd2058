/*
 * Turns register accesses and I2C command lists into arrays of segments and runs them on
 * descriptor 0 of a sequencer controller. All of them pass through I2CDevice::transfer, which
 * refuses a device without a controller or descriptor and converts the controller's status to the
 * hub's. Descriptor 1, when in use, is filled in by the constructor and handed to the controller
 * by open(), but no transfer here runs on it. Segments can also be collected with queue() and sent
 * as one transfer by flushQueued().
 */
#include "alwayson/hub/buses/bus_device.h"

#include "alwayson/hub/service/qel_types.h"

namespace {

constexpr uint32_t kDefaultTriggerConfiguration = 7;
constexpr uint32_t kRawTopByte = 0xFF000000u;

}  // namespace

namespace I2CDevice {

uint32_t transfer(BusDevice* device, const ScmSegment* segments, uint32_t count, void* output, uint32_t outputBytes) {
    ScmSequence* sequence = device->sequence(0);
    if (sequence == nullptr || device->controller() == nullptr) return kQelNoDevice;
    return Qel_scm_status(device->controller()->transfer(sequence, segments, count, output, outputBytes));
}

uint32_t readRegister(BusDevice* device, uint32_t reg, void* buffer, uint16_t length) {
    ScmSequence* sequence = device->sequence(0);
    // The fallback width only keeps the segment well formed; without a descriptor, transfer()
    // answers kQelNoDevice.
    uint16_t width = sequence ? sequence->bus.registerWidth : 1;
    const ScmSegment segments[2] = {ScmSegment::inlined(kScmRegisterRead, reg, width),
                                    ScmSegment::read(buffer, length)};
    return transfer(device, segments, 2, buffer, length);
}

uint32_t writeRegister(BusDevice* device, uint32_t reg, const void* data, uint16_t length) {
    ScmSequence* sequence = device->sequence(0);
    uint16_t width = sequence ? sequence->bus.registerWidth : 1;
    const ScmSegment segments[2] = {ScmSegment::inlined(kScmRegisterWrite, reg, width),
                                    ScmSegment::write(data, length)};
    // With length 0 the register segment goes out alone.
    return transfer(device, segments, length ? 2 : 1, nullptr, 0);
}

}  // namespace I2CDevice

// The base is constructed before sequences_, so it may only store the array's address; the
// descriptors are filled in the body. A channel1 of 255 makes the count 1, which hides the second
// descriptor from sequence() and open().
I2CSCMDevice::I2CSCMDevice(const char* bus, uint8_t address8, uint8_t channel0, uint8_t channel1, uint16_t triggerPin,
                           uint32_t options)
    : BusDevice(Qel_scm_controller(bus), sequences_, channel1 == kNoChannel ? 1 : 2) {
    configuration.speed = (options & kFastSpeed) ? 2 : 1;
    configuration.repeatedStart = (options & kNoRepeatedStart) ? 0 : 1;
    // The shift drops the read/write bit: 0x34 becomes the 7-bit address 0x1A.
    for (ScmSequence& s : sequences_) s.address = address8 >> 1;
    sequences_[0].channel = channel0;
    sequences_[0].triggerConfiguration = kDefaultTriggerConfiguration;
    sequences_[1].channel = channel1;
    sequences_[1].triggerPin = triggerPin;
    sequences_[1].triggerConfiguration = kDefaultTriggerConfiguration;
}

uint32_t I2CSCMDevice::open() {
    if (controller() == nullptr) return kQelNoDevice;
    for (uint32_t n = 0; n < sequenceCount(); ++n) controller()->configureChannel(sequence(n));
    return 0;
}

uint32_t I2CSCMDevice::runCommandList(const I2CCommandList& list, void* receive, uint32_t receiveBytes) {
    // The upper bound is the size of the stack array below.
    if (list.count == 0 || list.count > kI2CMaxListWords) return kQelBadArgument;
    ScmSegment segments[kI2CMaxListWords];
    for (uint32_t i = 0; i < list.count; ++i) {
        // Tested while the array is built, so one bad word means nothing of the list is sent.
        if (list.words[i] & kRawTopByte) return kQelUnsupported;
        segments[i] = ScmSegment::inlined(kScmRawCommand, list.words[i], 4);
    }
    uint32_t status = I2CDevice::transfer(this, segments, list.count, receive, receiveBytes);
    // Every failure becomes kQelError, even the kQelNoDevice of a missing controller.
    return status == 0 ? 0u : static_cast<uint32_t>(kQelError);
}

bool I2CSCMDevice::queue(const ScmSegment& segment) {
    // A refused segment is not stored; the caller can flush and offer it again.
    if (queuedCount_ >= kQueueSegments) return false;
    queued_[queuedCount_++] = segment;
    return true;
}

uint32_t I2CSCMDevice::flushQueued(void* receive, uint32_t receiveBytes) {
    if (queuedCount_ == 0) return 0;
    uint32_t status = I2CDevice::transfer(this, queued_, queuedCount_, receive, receiveBytes);
    // Emptied on failure too, so a failed batch has to be queued again to be retried.
    queuedCount_ = 0;
    return status;
}

void I2CSCMDevice::clearStatistics() {
    for (ScmSequence& s : sequences_) s.statistics = {};
}
