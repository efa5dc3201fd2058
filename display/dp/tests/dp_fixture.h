// The tests' DisplayPort port: a controller whose AUX channel and link
// operations talk straight to the simulated sink, a device and a service
// on it, all on one provider's workloop.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "display/dp/controller/lyx_dp_controller.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_service.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "sim/devices/glazon_dp_sink.h"

namespace dp_test {

using Reply = sim::GlazonDPSink::Reply;

// The transmitter of one port, as the sink sees it over AUX.
class SinkController : public LyxDPController {
public:
    sim::GlazonDPSink sink;
    // Plain fields behind the getters below: a test changes a limit by assigning it, before the
    // start if the value is read there.
    uint32_t minLanes = 1, maxLanes = 4, maxRate = kLyxDPRateHBR3, maxPattern = kLyxDPPatternTPS3;
    bool enhanced = true, downspread = true, fec = false;
    uint32_t location = 0;
    // Transmitter state.
    uint32_t rate = 0, lanes = 0, pattern = 0;
    bool linkEnabled = false, enhancedOn = false, downspreadOn = false;
    LyxDPDriveSetting drive[8] = {};
    // Counts attempts, not calls: a transaction deferred twice and then acknowledged adds three.
    uint32_t auxTransactions = 0;

    uint32_t getLocation() override { return location; }
    uint64_t unit = 0;
    uint64_t getUnit() override { return unit; }
    uint32_t getMinLaneCount() override { return minLanes; }
    uint32_t getMaxLaneCount() override { return maxLanes; }
    uint32_t getMaxLinkRate() override { return maxRate; }
    uint32_t getMaxLinkTrainingPattern() override { return maxPattern; }
    bool supportsEnhancedMode() override { return enhanced; }
    bool supportsDownspread() override { return downspread; }
    bool supportsFEC() override { return fec; }

    // Deferred transactions are retried, 1 ms apart, until the budget is spent.
    template <class F>
    uint32_t transact(uint32_t budgetMs, F f) {
        // An acknowledgement ends the loop with 0 and a NAK fails at once; any other reply is
        // tried again after 1 ms. A budget of 0 still allows one attempt, and a budget of 2 allows
        // three with two pauses between them.
        for (uint32_t spent = 0;; ++spent) {
            ++auxTransactions;
            Reply r = f();
            if (r == Reply::kAck) return 0;
            if (r == Reply::kNak || spent >= budgetMs) return 0xe00002bc;
            QumbSleepMilliseconds(1);
        }
    }
    uint32_t readDPCD(QumbService*, uint32_t address, void* buffer, uint32_t length, uint32_t budget) override {
        auto* out = static_cast<uint8_t*>(buffer);
        // An AUX transaction carries 16 bytes at most, so a read of 20 goes out as 16 and 4. Each
        // piece has the full budget to itself. On a failure the pieces already read stay in the
        // buffer, and a length of 0 succeeds without asking the sink.
        for (uint32_t done = 0; done < length; done += 16) {
            uint32_t n = length - done < 16 ? length - done : 16;
            uint32_t status = transact(budget, [&] { return sink.aux_read(address + done, out + done, n); });
            if (status) return status;
        }
        return 0;
    }
    uint32_t writeDPCD(QumbService*, uint32_t address, const void* buffer, uint32_t length, uint32_t budget) override {
        auto* in = static_cast<const uint8_t*>(buffer);
        // Split like the reads. The pieces are separate transactions, so a failure in a later one
        // leaves the earlier ones written in the sink.
        for (uint32_t done = 0; done < length; done += 16) {
            uint32_t n = length - done < 16 ? length - done : 16;
            uint32_t status = transact(budget, [&] { return sink.aux_write(address + done, in + done, n); });
            if (status) return status;
        }
        return 0;
    }
    uint32_t busyI2C = 0;  // reads answered "busy" (0xe0114000) before the sink is asked
    uint32_t readI2C(QumbService*, uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) override {
        // Answered before any AUX traffic, so auxTransactions doesn't move; each call uses up one
        // of the busy replies.
        if (busyI2C) {
            --busyI2C;
            return 0xe0114000;
        }
        // The offset is split into a 256-byte segment and a position in it: 0x180 is segment 1,
        // position 0x80.
        uint8_t segment = uint8_t(offset >> 8), low = uint8_t(offset);
        // For the EDID at 0x50, the segment pointer at 0x30 has to be written before the position.
        // Other addresses have no segment, and for them just the low byte of the offset counts.
        if (address == 0x50 && transact(500, [&] { return sink.i2c_write(0x30, &segment, 1); })) return 0xe00002bc;
        if (transact(500, [&] { return sink.i2c_write(uint8_t(address), &low, 1); })) return 0xe00002bc;
        // The position is sent once, ahead of the loop; the pieces rely on the sink to move on by
        // what was read.
        for (uint32_t done = 0; done < length; done += 16) {
            uint32_t n = length - done < 16 ? length - done : 16;
            if (transact(500, [&] { return sink.i2c_read(uint8_t(address), buffer + done, n); })) return 0xe00002bc;
        }
        return 0;
    }
    uint32_t writeI2C(QumbService*, uint32_t address, uint32_t offset, const uint8_t* buffer,
                      uint32_t length) override {
        // The offset byte and the data share one 16-byte transaction, which leaves 15 for the
        // data. The check also keeps the copy below within its array.
        if (length > 15) return 0xe00002c2;
        uint8_t bytes[16] = {uint8_t(offset)};
        memcpy(bytes + 1, buffer, length);
        return transact(500, [&] { return sink.i2c_write(uint8_t(address), bytes, length + 1); });
    }
    uint32_t getCurrentTrainingData(QumbService*, LyxDPLinkTrainingData* out) override {
        // A disabled link and an enabled one without lanes give different statuses. The caller's
        // record is untouched in both cases.
        if (!linkEnabled) return 0xe00002e3;
        if (lanes == 0) return 0xe00002d7;
        memset(out, 0, sizeof *out);
        out->laneCount = lanes;
        out->linkRate = uint8_t(rate);
        out->enhancedMode = enhancedOn;
        out->downspread = downspreadOn;
        // Copies the lanes in use and leaves the rest at the zeros set above. A test that assigns
        // the lane count directly must stay within the eight entries.
        memcpy(out->driveSettings, drive, lanes * sizeof drive[0]);
        return 0;
    }
    uint32_t setLinkRate(QumbService*, uint32_t r) override {
        rate = r;
        return 0;
    }
    uint32_t getLinkRate(QumbService*, uint32_t* out) override {
        *out = rate;
        return 0;
    }
    // A transmitter drives 1, 2 or 4 of its lanes, nothing else; one for a
    // panel with the maker's lane extension any count up to its maximum.
    bool anyLaneCount = false;
    bool supportsLaneCount(uint32_t c) override {
        return anyLaneCount ? c >= minLanes && c <= maxLanes : LyxDPController::supportsLaneCount(c);
    }
    uint32_t setLaneCount(QumbService*, uint32_t c) override {
        if ((!anyLaneCount && c != 1 && c != 2 && c != 4) || c > maxLanes) return 0xe00002c2;
        lanes = c;
        return 0;
    }
    // Reports 0 while the link is disabled even if a count has been set; getLinkRate, by contrast,
    // returns the last rate set in either state.
    uint32_t getLaneCount(QumbService*, uint32_t* out) override {
        *out = linkEnabled ? lanes : 0;
        return 0;
    }
    uint32_t setEnhancedMode(QumbService*, bool on) override {
        enhancedOn = on;
        return 0;
    }
    uint32_t setDownspread(QumbService*, bool on) override {
        downspreadOn = on;
        return 0;
    }
    uint32_t getDriveSettings(QumbService*, LyxDPDriveSetting* out, uint32_t count) override {
        memcpy(out, drive, count * sizeof *out);
        return 0;
    }
    // The two flag arrays tell the caller which lanes have reached the top level, 3, and cannot go
    // higher. The settings are stored as given, and the count must not exceed the eight entries.
    uint32_t applyDriveSettings(QumbService*, const LyxDPDriveSetting* in, uint32_t count, bool* swing,
                                bool* emphasis) override {
        memcpy(drive, in, count * sizeof *in);
        for (uint32_t i = 0; i < count; ++i) {
            swing[i] = in[i].voltageSwing == 3;
            emphasis[i] = in[i].preEmphasis == 3;
        }
        return 0;
    }
    // The link state follows from the order of patterns alone: TPS1 takes the link down, and going
    // from any pattern to 0 brings it up. With TPS1, TPS2, 0 it is enabled at the last step; a 0
    // after a 0 changes nothing. The old pattern is needed for that test, so the new one is stored
    // last.
    uint32_t setTrainingPattern(QumbService*, uint32_t p, bool) override {
        if (p == kLyxDPPatternTPS1) linkEnabled = false;
        if (p == 0 && pattern != 0) linkEnabled = true;
        pattern = p;
        return 0;
    }
    uint32_t setQualityPattern(QumbService*, uint32_t, bool) override { return 0; }

    // The stream side: a started link type stays active until it is stopped.
    uint32_t activeLinks = 0, streamStarts = 0, streamStops = 0;
    // Each link type has one bit in activeLinks. A second start of the same type is refused with
    // 0xe00002d5 and not counted, so streamStarts tells real starts apart from repeated calls.
    uint32_t startLink(QumbService* device, const LyxAVLinkRecord* link) override {
        if (!link || !supportsLinkType(device, link->LinkType)) return 0xe00002c7;
        if (activeLinks & (1u << link->LinkType)) return 0xe00002d5;
        activeLinks |= 1u << link->LinkType;
        ++streamStarts;
        return 0;
    }
    // The base class goes first, and its refusal leaves the mask as it was. Stopping a type that
    // isn't active succeeds without raising streamStops.
    uint32_t stopLink(QumbService* device, const LyxAVLinkRecord* link) override {
        if (uint32_t status = LyxDPController::stopLink(device, link)) return status;
        if (activeLinks & (1u << link->LinkType)) ++streamStops;
        activeLinks &= ~(1u << link->LinkType);
        return 0;
    }
    uint32_t getActiveLinkMask(QumbService*) override { return activeLinks; }
};

// A service that counts what it does to its interfaces.
class Service : public LyxDPService {
public:
    int removed = 0, added = 0;
    // 0 means no override: the service then reports the base class's lane count.
    uint32_t maxLanesOverride = 0;
    uint32_t getMaxLaneCount() override {
        return maxLanesOverride ? maxLanesOverride : LyxDPService::getMaxLaneCount();
    }

protected:
    // Both replacements just count and leave the real interfaces alone, so a test can tell how
    // often the service tore them down and built them up.
    void removeInterfaces() override { ++removed; }
    bool addInterfaces() override {
        ++added;
        return true;
    }
};

struct Port {
    QumbService* provider;
    SinkController* controller;
    LyxDPDevice* device = nullptr;
    Service* service = nullptr;
    bool deviceStarted = false, serviceStarted = false;

    // Creates the provider, its workloop and the controller but attaches nothing, so a test can
    // still program the sink or put in another controller.
    Port() {
        // Failures, warnings and notes are logged; debug traces are not.
        for (const char* key : {"VidraService", "VidraDevice", "VidraController"}) LyxAVLogSetLevel(key, 6);
        provider = qumb_create<QumbService>("provider");
        // The workloop has to be on the provider before the first attach, since the controller,
        // device and service share it.
        provider->setWorkloop(QumbWorkloop::create(nullptr, "dp", 16384));
        controller = new SinkController();
    }
    bool startController() { return provider->attachClient(controller, nullptr) != nullptr; }
    // Needs a started controller. The callback is installed even if the device was refused, and it
    // captures this port, so a port must not be copied or moved afterwards.
    bool startDevice() {
        device = new LyxDPDevice();
        device->init(nullptr);
        deviceStarted = controller->addDevice(device);
        // A short pulse is the sink's interrupt; the transmitter hands it to the device.
        controller->sink.on_hpd([this](bool longPulse) {
            // A long pulse isn't passed on; a test that needs its effect has to bring it about
            // itself.
            if (!longPulse && device) device->invokeRegisteredCallback();
        });
        return deviceStarted;
    }
    // The service, with the sink-count and interrupt actions run.
    bool startService() {
        service = new Service();
        serviceStarted = device->attachClient(service, nullptr) != nullptr;
        QumbSleepMilliseconds(50);
        return serviceStarted;
    }
    // Stops at the first step that fails, so a later step doesn't run on a missing parent.
    bool startAll() { return startController() && startDevice() && startService(); }
    // Another service class on the device, with its actions run.
    template <class S>
    S* startServiceOf() {
        S* s = new S();
        if (!device->attachClient(s, nullptr)) return nullptr;
        QumbSleepMilliseconds(50);
        return s;
    }
};

// The bytes written to one register, in order.
inline std::vector<uint8_t> writes(const sim::GlazonDPSink& sink, uint32_t address) { return sink.writes_to(address); }

}  // namespace dp_test
