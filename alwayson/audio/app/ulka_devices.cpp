/*
 * Turns steps of the power ladder into driver calls for a power block, the DSP itself and its data
 * paths. A node's state change first asks the two rule functions whether the step crosses its
 * active state, then switches its hardware, and passes the step to AudioNode only if that
 * succeeded. The mute node also combines a software property and a switch pin into two words in
 * DSP memory, which it rewrites after a change of either and at code 3. Calls that configure,
 * start or reset the DSP, or reach its memory, are made under the audio control's lock.
 */
#include "alwayson/audio/app/ulka_devices.h"

#include <string.h>

#include "alwayson/audio/drivers/ziv_mutex.h"
#include "alwayson/audio/framework/power_state.h"
#include "alwayson/hub/buses/gpio_pins.h"

namespace af {

// True for a step up that ends in the active state. With kPowered active, code 3 matches, while
// code 4, which starts there, does not.
bool deviceSwitchesOn(uint32_t code, uint32_t active) {
    AudioNodeState2 to = targetOf(code), from = sourceOf(code);
    return isUp(from, to) && to == AudioNodeState2(active);
}

// The mirror image: the arguments of isUp are swapped to test for a step down, and the state
// compared is the one being left. With kPowered active, code 107 matches and code 106, which
// arrives there, does not.
bool deviceSwitchesOff(uint32_t code, uint32_t active) {
    AudioNodeState2 to = targetOf(code), from = sourceOf(code);
    return isUp(to, from) && from == AudioNodeState2(active);
}

// The base gets the address of mStore before that member is constructed, so the identity is set in
// the body, once the store exists. The block is held by reference and must outlive the node.
PMGRSource::PMGRSource(uint32_t id, ClientInfo* clients, Component& block, uint32_t active, bool disableAllowed)
    : AudioNode(&mStore, clients), mBlock(block), mActive(active), mDisableAllowed(disableAllowed) {
    setAudioIdentity(id, fourcc("audn"), 0);
}

// Does nothing if the block is already in the wanted state. The flag changes only after the block
// has accepted the call, so a failed switch can be tried again.
uint32_t PMGRSource::enablePMGR(bool on) {
    if (mEnabled == on) return kOk;
    if (uint32_t status = mBlock.enable(on))
        return AF_EXP_FAIL(on ? "mPMGRBlock.enable(true)" : "mPMGRBlock.enable(false)", status);
    mEnabled = on;
    return kOk;
}

// A failed switch returns before the base class sees the step. Where disabling is not allowed, the
// step down still succeeds but the block stays on and mEnabled stays true, so the next step up
// finds nothing to do.
uint32_t PMGRSource::_performStateChange(uint32_t client, uint32_t code, bool* pending) {
    if (deviceSwitchesOn(code, mActive)) {
        if (uint32_t status = enablePMGR(true)) return AF_EXP_FAIL("_enablePMGR(true)", status);
    } else if (deviceSwitchesOff(code, mActive) && mDisableAllowed) {
        if (uint32_t status = enablePMGR(false)) return AF_EXP_FAIL("_enablePMGR(false)", status);
    }
    return AudioNode::_performStateChange(client, code, pending);
}

// The firmware and the control are kept by reference, and the connect configuration as a bare
// pointer that is used at each start. All three must therefore outlive the node.
UlkaMuteControlDevice::UlkaMuteControlDevice(uint32_t id, ClientInfo* clients, NuvexAudioFirmwareAsset& firmware,
                                             UlkaAudioControlZ5540& control, uint32_t configWord, uint64_t maxHeapSize,
                                             uint64_t gainAddress, uint64_t rampAddress, uint32_t active,
                                             const void* connectConfig, uint64_t connectConfigSize)
    : AudioNode(&mStore, clients),
      mFirmware(firmware),
      mControl(control),
      mMaxHeapSize(maxHeapSize),
      mGainAddress(gainAddress),
      mRampAddress(rampAddress),
      mActive(active),
      mConnectConfig(connectConfig),
      mConnectConfigSize(connectConfigSize) {
    setAudioIdentity(id, fourcc("audn"), 0);
    defineProperty(kUlkaConfigWord, configWord, kReadOnly);
    defineProperty(kUlkaReserved, 0, kReadOnly);
    // The one property of these four that can be written. Both mutes start at 0, so the node
    // begins unmuted.
    defineProperty(kSoftwareMute, 0);
    defineProperty(kHardwareMute, 0, kReadOnly);
}

// Starts or resets the DSP. The start fetches the image from the firmware asset anew each time, so
// an image stored there after construction is found. Without an image, or with an empty one, it
// answers kNotReady and the power step fails.
uint32_t UlkaMuteControlDevice::enableUlkas(bool on) {
    if (!on) {
        GuardLock guard(mControl.lock());
        if (uint32_t status = mControl.reset()) return AF_EXP_FAIL("mUlkaAudioControl.reset()", status);
        return kOk;
    }
    const uint8_t* image = mFirmware.getFirmwareData();
    size_t length = mFirmware.getFirmwareLength();
    if (!image) return AF_NULL_FAIL("lUlkaAudioControlConfig._firmwareData", kNotReady);
    if (length == 0) return AF_COND_FAIL(lUlkaAudioControlConfig._firmwareLength > 0, kNotReady);
    const UlkaAudioControlConfig config{image, length, mMaxHeapSize, mConnectConfig, mConnectConfigSize};
    // One hold over both: nothing may reach the control between its configuration and its start.
    GuardLock guard(mControl.lock());
    if (uint32_t status = mControl.configure(&config))
        return AF_EXP_FAIL("mUlkaAudioControl.configure(&lUlkaAudioControlConfig)", status);
    if (uint32_t status = mControl.enable(true)) return AF_EXP_FAIL("mUlkaAudioControl.enable(true)", status);
    return kOk;
}

// Sets up the pin's event source once. A second call or a null run loop changes nothing, so the
// pin cannot be replaced later. Events are not armed here; that waits for code 3.
void UlkaMuteControlDevice::attachMuteSwitch(RunLoop* runLoop, uint16_t pin) {
    if (mSwitchAttached || !runLoop) return;
    GpioRunLoopEventSource::init(&mMuteSwitch, pin);
    GpioRunLoopEventSource::setMode(&mMuteSwitch, 0, kSwitchEdges);
    // The handler is set before the source joins the run loop, so no event can arrive without one.
    RunLoopEventSource::setHandler(&mMuteSwitch.base, onMuteSwitch, this);
    runLoop->addEventSource(&mMuteSwitch.base.source);
    mSwitchAttached = true;
}

void UlkaMuteControlDevice::watchMuteSwitch(bool on) {
    if (!mSwitchAttached) return;
    if (on) GpioRunLoopEventSource::arm(&mMuteSwitch);
    else GpioRunLoopEventSource::disarm(&mMuteSwitch);
}

// Runs from the run loop rather than from a request to the node, so it takes the node's lock
// itself before applyMute changes properties.
uint32_t UlkaMuteControlDevice::onMuteSwitch(void* self, RunLoopEventSource*) {
    auto* d = static_cast<UlkaMuteControlDevice*>(self);
    LockScope scope(d->nodeLock());
    d->applyMute();
    return 0;
}

// The switch pulls its pin low when engaged; a pin that cannot be read
// counts as high (open), as an unwatched one does.
void UlkaMuteControlDevice::applyMute() {
    uint8_t level = 1;
    if (mSwitchAttached && Qel_gpio_read(mMuteSwitch.pin, &level) != 0) level = 1;
    // Turns the pin level into the mute flag: low (0) gives 1, engaged, and high (1) gives 0.
    writeInline(kHardwareMute, (level & 1) ^ 1);
    bool muted = inlineValue(kHardwareMute) != 0 || inlineValue(kSoftwareMute) != 0;
    uint32_t ramp = muted ? kRampMuted : kRampOpen, gain = muted ? kGainMuted : kGainOpen;
    // Goes through the node's own register write, which expects a pointer to an 8-byte address and
    // takes the control's lock for each word.
    _writeRegister(8, &mRampAddress, 4, &ramp);
    _writeRegister(8, &mGainAddress, 4, &gain);
}

uint32_t UlkaMuteControlDevice::_performStateChange(uint32_t client, uint32_t code, bool* pending) {
    // Comes before the mute handling because the words go into DSP memory. If the active state is
    // kPowered, code 3 both starts the DSP and writes them, and they need it running.
    if (deviceSwitchesOn(code, mActive)) {
        if (uint32_t status = enableUlkas(true)) return AF_EXP_FAIL("_enableUlkas(true)", status);
    } else if (deviceSwitchesOff(code, mActive)) {
        if (uint32_t status = enableUlkas(false)) return AF_EXP_FAIL("_enableUlkas(false)", status);
    }
    if (code == 107) watchMuteSwitch(false);
    if (code == 3) {
        // Armed before the level is read, so a flip of the switch between the two still raises an
        // event.
        watchMuteSwitch(true);
        applyMute();
    }
    *pending = false;
    return AudioNode::_performStateChange(client, code, pending);
}

// The read-only properties are refused here, and other ids are accepted without further action.
// For the software mute just the first byte counts, and a non-zero value mutes. It is stored
// before the words are written, so code 3 applies the stored value again.
uint32_t UlkaMuteControlDevice::_setProperty(uint32_t id, const void* data, size_t size) {
    if (id == kUlkaConfigWord || id == kUlkaReserved || id == kHardwareMute) return kNotWritable;
    if (id != kSoftwareMute) return kOk;
    if (!data || size == 0) return AF_COND_FAIL(sizeof(bool) <= inPropertyDataSize, kBadArgument);
    writeInline(kSoftwareMute, *static_cast<const uint8_t*>(data));
    applyMute();
    return kOk;
}

uint32_t UlkaMuteControlDevice::_readRegister(size_t addressSize, const void* address, size_t size, void* out) {
    if (!address) return AF_NULL_FAIL("inAddress", kBadArgument);
    if (addressSize != sizeof(uint64_t)) return AF_COND_FAIL(inAddressSize == sizeof(uint64_t), kBadArgument);
    uint64_t offset;
    // Copied byte by byte because the caller's address need not be aligned for a 64-bit read.
    memcpy(&offset, address, sizeof offset);
    GuardLock guard(mControl.lock());
    uint32_t status = mControl.readRegister(offset, out, size);
    if (status) return AF_EXP_FAIL("mUlkaAudioControl.readRegister(offset, data, inDataSize)", status);
    return kOk;
}

// Mirrors the read, and also serves applyMute. The data length is left for the audio control to
// judge.
uint32_t UlkaMuteControlDevice::_writeRegister(size_t addressSize, const void* address, size_t size, const void* data) {
    if (!address) return AF_NULL_FAIL("inAddress", kBadArgument);
    if (addressSize != sizeof(uint64_t)) return AF_COND_FAIL(inAddressSize == sizeof(uint64_t), kBadArgument);
    uint64_t offset;
    memcpy(&offset, address, sizeof offset);
    GuardLock guard(mControl.lock());
    uint32_t status = mControl.writeRegister(offset, data, size);
    if (status) return AF_EXP_FAIL("mUlkaAudioControl.writeRegister(offset, data, inDataSize)", status);
    return kOk;
}

// The configuration is copied into the node, so the caller's may go away. The data control is a
// reference and must stay.
UlkaDataControlDevice::UlkaDataControlDevice(uint32_t id, ClientInfo* clients, UlkaDataControlZ5540& control,
                                             const UlkaDataControlConfig& config, uint32_t active)
    : AudioNode(&mStore, clients), mUlkaDataControl(control), mUlkaDataControlConfig(config), mActive(active) {
    setAudioIdentity(id, fourcc("audn"), 0);
}

// Switches on in the order power, configuration, enable, and off in reverse. Configuration and
// enable share one hold of the lock, so no other holder can come between them.
uint32_t UlkaDataControlDevice::enableUlkaData(bool on) {
    if (on) {
        if (uint32_t status = mUlkaDataControl.powerEnable(true))
            return AF_EXP_FAIL("mUlkaDataControl.powerEnable(true)", status);
        GuardLock guard(mUlkaDataControl.lock());
        if (uint32_t status = mUlkaDataControl.configure(mUlkaDataControlConfig))
            return AF_EXP_FAIL("mUlkaDataControl.configure(&mUlkaDataControlConfig)", status);
        if (uint32_t status = mUlkaDataControl.enable(true))
            return AF_EXP_FAIL("mUlkaDataControl.enable(true)", status);
        return kOk;
    }
    // If disabling fails, the function returns here and power stays on, so a path that is still
    // enabled does not lose its supply.
    if (uint32_t status = mUlkaDataControl.enable(false)) return AF_EXP_FAIL("mUlkaDataControl.enable(false)", status);
    if (uint32_t status = mUlkaDataControl.powerEnable(false))
        return AF_EXP_FAIL("mUlkaDataControl.powerEnable(false)", status);
    return kOk;
}

// Same pattern as the other nodes: hardware first, then the base class, which does not see a step
// whose switch failed.
uint32_t UlkaDataControlDevice::_performStateChange(uint32_t client, uint32_t code, bool* pending) {
    if (deviceSwitchesOn(code, mActive)) {
        if (uint32_t status = enableUlkaData(true)) return AF_EXP_FAIL("_enableUlkaData(true)", status);
    } else if (deviceSwitchesOff(code, mActive)) {
        if (uint32_t status = enableUlkaData(false)) return AF_EXP_FAIL("_enableUlkaData(false)", status);
    }
    *pending = false;
    return AudioNode::_performStateChange(client, code, pending);
}

}  // namespace af
