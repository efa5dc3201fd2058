// Sink interrupts: the status refresh, the device-service vector, the
// automated test requests and the sink-count processing. Everything runs
// as event-source actions on the service's workloop.
#include <string.h>

#include "display/av/event/lyx_av_async_event_source.h"
#include "display/dp/controller/lyx_dp_controller.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_service.h"
#include "display/runtime/object/qumb_values.h"

namespace {
constexpr uint32_t kTraceIrq = 0x20000, kTraceSink = 0x8;
constexpr uint32_t kDeviceServiceIrq = 0x201, kTestRequest = 0x218, kTestLinkRate = 0x219, kTestLaneCount = 0x220;
constexpr uint32_t kTestPattern = 0x221, kPhyTestPattern = 0x248, kTestResponse = 0x260, kTestEdidChecksum = 0x261;
// The 20 bytes cover registers 0x221 to 0x234, so t[i] in the pattern code is register 0x221 + i;
// t[17] is 0x232.
constexpr uint32_t kTestPatternBytes = 20;

// The high byte comes first: 0x08, 0x98 reads as 0x0898 = 2200.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
}  // namespace

void LyxDPService::deviceInterrupt() {
    // This only signals the source, and the handling runs later as its action. An interrupt that
    // arrives while dispatch is suspended is dropped here, not remembered.
    if (!irqDispatchSuspended_ && dpIrq_) dpIrq_->signalNow();
}

void LyxDPService::handleIRQ() {
    gated([&]() -> uint32_t {
        // The refresh comes first, and when it fails the pass ends before a bit is acknowledged or
        // a follow-up source is signalled.
        uint32_t status = dpDevice_->updateLinkSinkDeviceStatus();
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to read IRQ Status ret=0x%08x", status);
            return status;
        }
        handleDeviceServiceIRQ();
        handleIRQStatusUpdated();
        return 0;
    });
}

void LyxDPService::handleDeviceServiceIRQ() {
    // The vector starts at 0, so a failed read that leaves it untouched dispatches nothing. The
    // bits are tested independently: 0x42 runs the automated test and then the sink-specific
    // handler.
    uint8_t vector = 0;
    uint32_t status = dpDevice_->getDeviceServiceIRQVector(&vector);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    if (vector & 0x01) handleIRQRemoteCommand();
    if (vector & 0x02) handleIRQAutomatedTest();
    if (vector & 0x40) handleIRQSinkSpecific();
}

void LyxDPService::handleIRQStatusUpdated() {
    updateVideoLinkStatus();
    // Sink count and link status are signalled rather than processed here, so each runs as an
    // action of its own after this pass. Either source may be absent.
    if (sinkCountSource_) sinkCountSource_->signalNow();
    if (linkStatusSource_) linkStatusSource_->signalNow();
}

void LyxDPService::acknowledgeIRQ(uint8_t bits) {
    // The sink clears the bits that are written as 1, so callers pass just the bit they handle and
    // the others stay pending.
    uint32_t status = writeDPCD(kDeviceServiceIrq, &bits, 1);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to clear DEVICE_SERVICE_IRQ_VECTOR ret=0x%08x", status);
}

void LyxDPService::handleIRQRemoteCommand() {
    acknowledgeIRQ(0x01);
    LYX_AV_DEBUG(log_, kTraceIrq, this, "Command Interrupt received: Ignored.");
}

void LyxDPService::handleIRQSinkSpecific() {
    acknowledgeIRQ(0x40);
    LYX_AV_DEBUG(log_, kTraceIrq, this, "Sink-specific Interrupt received.");
}

void LyxDPService::handleIRQAutomatedTest() {
    // Refusal is the starting answer, so a failed read or an unknown request is still answered
    // with a NAK.
    uint8_t response = kLyxDPTestNak, checksum = 0xee, request = 0;
    uint32_t readStatus = readDPCD(kTestRequest, &request, 1);
    // The bit is cleared after the request was read but before the test runs. A test can take
    // long, and clearing afterwards could wipe out a new request raised meanwhile.
    acknowledgeIRQ(0x02);
    uint32_t checksumStatus = 0, responseStatus = 0;
    if (readStatus == 0) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Automated test interrupt received: TEST_REQUEST=0x%02x", request);
        uint32_t status = 0;
        // The whole byte is compared, not its bits, so a request that combines tests, such as
        // 0x05, counts as invalid and gets a NAK.
        switch (request) {
            case 0x00:
                LYX_AV_LOG(log_, kLyxAVLogInfo, this, "No automated tests requested.");
                response = kLyxDPTestAck;
                break;
            case 0x01: status = handleTestRequestLink(&response); break;
            case 0x02: status = handleTestRequestPattern(&response); break;
            case 0x04: status = handleTestRequestEDID(&response, &checksum); break;
            case 0x08: status = handleTestRequestPhy(&response); break;
            default:
                LYX_AV_LOG(log_, kLyxAVLogError, this, "Invalid automated test request.");
                status = 0xe0000001;
                break;
        }
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Test handler returned 0x%08x", status);
    }
    // The checksum goes out before the response, so it is already in place when the tester sees
    // the answer. An EDID test that worked answers 1 | 4 = 5.
    if (response & kLyxDPTestEdidChecksumWrite) {
        checksumStatus = writeDPCD(kTestEdidChecksum, &checksum, 1);
        if (checksumStatus)
            LYX_AV_LOG(log_, kLyxAVLogError, this, "TEST_EDID_CHECKSUM write returned 0x%02x", checksumStatus);
    }
    responseStatus = writeDPCD(kTestResponse, &response, 1);
    if (readStatus || checksumStatus || responseStatus)
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x, retChecksum=0x%08x, retResponse=0x%08x", readStatus,
                   checksumStatus, responseStatus);
}

uint32_t LyxDPService::handleTestRequestLink(uint8_t* response) {
    if (!response) return kQumbBadArgument;
    LyxDPLinkTrainingData data{};
    uint8_t rate = 0, lanes = 0;
    uint32_t status = readDPCD(kTestLinkRate, &rate, 1);
    if (status == 0) status = readDPCD(kTestLaneCount, &lanes, 1);
    if (status) {
        *response = kLyxDPTestNak;
        return status;
    }
    // The sink names the link it wants tested: only one a link can be.
    if (!LyxDPIsStandardLinkRate(rate) || (lanes != 1 && lanes != 2 && lanes != 4)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this,
                   "Automated link test request refused: testLaneCount=%d testLinkRate=0x%02x", int(lanes),
                   unsigned(rate));
        *response = kLyxDPTestNak;
        return kQumbBadArgument;
    }
    data.linkRate = rate;
    data.laneCount = lanes;
    // The request names just rate and lanes; enhanced framing follows what the link supports, and
    // the other fields stay zero.
    data.enhancedMode = dpDevice_->supportsEnhancedMode(kLyxDPScopeLink);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this,
               "Automated link test request received: testLaneCount=%d testLinkRate=%llu bps", int(lanes),
               (unsigned long long)(rate * kLyxDPLinkRateUnit));
    status = retrainLink(&data);
    *response = uint8_t(status == 0 ? kLyxDPTestAck : kLyxDPTestNak);
    return status;
}

// Besides refusing what cannot be shown, these checks keep the table lookups of
// buildTestPatternLink in range: pattern below 4, depth index below 5, colour format below 3. Bit
// 0 of misc0 must also match whether the controller reports stream clock mode 1. A new table entry
// there needs its limit changed here.
uint32_t LyxDPService::handleTestRequestPatternChecks(const uint8_t* t) {
    uint32_t misc0 = t[17];
    uint32_t requested = misc0 & 1;
    uint32_t actual = dpDevice_->dpController()->getStreamClockMode(dpDevice_, 1) == 1 ? 1 : 0;
    if (requested != actual) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Stream clock mismatch! requested=%d, actual=%d", int(requested),
                   int(actual));
    } else if (t[0] >= 4) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unsupported video test pattern: %d", int(t[0]));
    } else if ((misc0 >> 5) >= 5) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unsupported video test bit depth: %d", int(misc0 >> 5));
    } else if (((misc0 >> 1) & 3) == 3) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unsupported video test color format: %d", int((misc0 >> 1) & 3));
    } else {
        return 0;
    }
    LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", kQumbUnsupported);
    return kQumbUnsupported;
}

void LyxDPService::buildTestPatternLink(const uint8_t* t, LyxAVLinkRecord* link) {
    memset(link, 0, sizeof *link);
    link->LinkType = kLyxAVLinkTypeVideo;
    LyxAVVideoLinkData& v = link->data.video;
    static constexpr uint32_t kTestModes[] = {0, 3, 4, 5};
    static constexpr uint32_t kDepths[] = {6, 8, 10, 12, 16};
    static constexpr uint32_t kEncodings[] = {0, 2, 3};
    uint32_t misc0 = t[17], misc1 = t[18], numerator = t[19];
    v.testMode = kTestModes[t[0] & 3];
    // The depth index is not masked, so the checks must have passed first. A misc0 of 0x20 gives
    // index 1, 8 bits, with encoding 0.
    v.color.Depth = kDepths[misc0 >> 5];
    v.color.PixelEncoding = kEncodings[(misc0 >> 1) & 3];
    v.color.DynamicRange = (misc0 >> 3) & 1;
    v.color.Colorimetry = (misc0 >> 4) & 1;
    LyxAVVideoTimingData& timing = v.timing;
    bool interlaced = (misc1 >> 1) & 1;
    timing.flags = interlaced ? uint32_t(kLyxAVTimingInterlaced) : 0u;
    LyxAVTimingAttributes* axes[2] = {&timing.horizontal, &timing.vertical};
    for (uint32_t axis = 0; axis < 2; ++axis) {
        // Horizontal and vertical values alternate in pairs of bytes: axis 0 reads from t[1],
        // t[5], t[9] and t[13], axis 1 from t[3], t[7], t[11] and t[15].
        uint32_t total = be16(t + 1 + 2 * axis), start = be16(t + 5 + 2 * axis), sync = be16(t + 9 + 2 * axis);
        uint32_t active = be16(t + 13 + 2 * axis);
        LyxAVTimingAttributes& a = *axes[axis];
        a.Total = total;
        a.Active = active;
        // The top bit of the sync word is the polarity and the low 15 bits are the width; start
        // counts from the beginning of sync. With total 2200, start 192, sync 0x802c and active
        // 1920, the width is 44, the back porch 148, the front porch 88 and the polarity 0.
        a.SyncWidth = sync & 0x7fff;
        a.BackPorch = start - a.SyncWidth;
        a.FrontPorch = total - start - active;
        a.SyncPolarity = 1 - (sync >> 15);
    }
    // The rate is 16.16 fixed point, and bit 0 of misc1 scales it by 1000/1001 with rounding: 60
    // becomes 3928232, about 59.94 Hz. The 64-bit product is needed because a numerator of 66 or
    // more would overflow 32 bits.
    timing.vertical.SyncRate =
        (misc1 & 1) ? uint32_t((uint64_t(numerator) * 1000 * 65536 + 500) / 1001) : numerator * 65536;
    // This is the pixel rate, still in 16.16. Interlaced timing halves it, since the refresh rate
    // then counts fields and two of them make up the total lines.
    uint64_t h = uint64_t(timing.horizontal.Total) * timing.vertical.Total * timing.vertical.SyncRate;
    if (interlaced) h /= 2;
    // Adding 32768 rounds to the nearest hertz: 2200 x 1125 at 60 Hz gives 148500000.
    timing.pixelClock = uint32_t((h + 32768) / 65536);
    // The line rate is in kHz as 16.16, so the same timing gives 67.5 * 65536 = 4423680. A zero
    // total would divide by zero and yields 0 instead.
    timing.horizontal.SyncRate = timing.horizontal.Total ? uint32_t(h / (uint64_t(timing.horizontal.Total) * 1000)) : 0;
    timing.scanInformation = 2;
}

uint32_t LyxDPService::handleTestRequestPattern(uint8_t* response) {
    if (!response) return kQumbBadArgument;
    *response = kLyxDPTestNak;
    uint8_t t[kTestPatternBytes];
    uint32_t status = readDPCD(kTestPattern, t, sizeof t);
    if (status) return status;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Automated pattern test request received: Test pattern %u.", t[0]);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "   hTotal=%5u vTotal =%4u hStart=%3u vStart =%3u hSync=%3u vSync=%3u",
               be16(t + 1), be16(t + 3), be16(t + 5), be16(t + 7), be16(t + 9), be16(t + 11));
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "   hWidth=%5u vHeight=%4u misc1=0x%02x misc2=0x%02x numerator=%3u",
               be16(t + 13), be16(t + 15), t[17], t[18], t[19]);
    // The checks come before the interfaces are removed, so a refused pattern leaves the running
    // display setup alone.
    status = handleTestRequestPatternChecks(t);
    if (status) return status;
    LyxAVLinkRecord link;
    buildTestPatternLink(t, &link);
    removeInterfaces();
    // The link is prepared before it is started, and a failed prepare returns with the NAK set at
    // the top.
    status = prepareLink(&link, 0, 0);
    if (status) return status;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Starting link in requested mode");
    status = startLink(&link, 0, 0);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    *response = uint8_t(status == 0 ? kLyxDPTestAck : kLyxDPTestNak);
    return status;
}

uint32_t LyxDPService::handleTestRequestEDID(uint8_t* response, uint8_t* checksum) {
    if (!response || !checksum) return kQumbBadArgument;
    *response = kLyxDPTestNak;
    *checksum = 0xee;
    QumbData* block = nullptr;
    // The block is read from the sink directly, not through getEDIDBlock, so a virtual EDID never
    // influences the reported checksum.
    uint32_t status = readEDIDBlock(0, &block);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Read of EDID block 0 returned 0x%08x", status);
        return status;
    }
    if (!block || block->getLength() < 128) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ptr to EDID block is null");
        qumb_release(block);
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(block->getBytesNoCopy());
    // Subtracting the full sum from the last byte cancels that byte and leaves the checksum the
    // block ought to carry. If the first 127 bytes add up to 0x30 and the last is 0xd1, the sum is
    // 0x01 and the answer 0xd0.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < 128; ++i) sum = uint8_t(sum + bytes[i]);
    *checksum = uint8_t(bytes[127] - sum);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this,
               "EDID block 0: calculated checksum = 0x%02x, EDID byte 128 = 0x%02x, response checksum = 0x%02x", sum,
               bytes[127], *checksum);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this,
               "Automated EDID test request received.  %s calculated checksum=0x%02x, response checksum=0x%02x",
               sum == 0 ? "Good" : "Bad", sum, *checksum);
    *response = kLyxDPTestAck | kLyxDPTestEdidChecksumWrite;
    block->release();
    return 0;
}

uint32_t LyxDPService::handleTestRequestPhy(uint8_t* response) {
    if (!response) return kQumbBadArgument;
    *response = kLyxDPTestNak;
    uint8_t selection = 0;
    uint32_t status = readDPCD(kPhyTestPattern, &selection, 1);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Reading DPCD_ADDR_TEST_PHY reg=0x%02x", selection);
    // With no pattern selected there is nothing to run: the status is 0, but the response stays a
    // NAK.
    if (status || selection == 0) return status;
    // The refresh comes before the drive levels are fetched, so that the sink's present request is
    // used and not one from an earlier pass.
    status = dpDevice_->updateLinkSinkDeviceStatus();
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "updateLinkSinkDeviceStatus returned 0x%08x", status);
    if (status) return status;
    uint32_t lanes = getMaxLaneCount();
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "maxLaneCount = %ud", lanes);
    LyxDPDriveSetting drive[kLyxDPMaxLanes] = {};
    status = dpDevice_->getRequestedDriveSettings(drive, lanes);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Requested adjustment levels. ret=0x%08x", status);
    if (status) return status;
    // The requested levels are applied with no training pattern, so the lanes already drive at
    // them when the quality pattern is switched on.
    status = setTrainingPattern(kLyxDPPatternNone, drive, lanes);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Setting drive settings. ret=0x%08x", status);
    if (status) return status;
    status = dpDevice_->setQualityPatternAutoScramble(selection);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Setting quality pattern. ret=0x%08x", status);
    *response = kLyxDPTestAck;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Automated phy test request with SEL: %d, ret=0x%08x", int(selection),
               status);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret = 0x%08x", status);
    return status;
}

void LyxDPService::processSinkCountOccurred() {
    uint32_t count = sinkCount_;
    // A failed read changes nothing: the old count stays and no sink is reported as gone.
    if (dpDevice_->getSinkCount(&count)) return;
    if (count != sinkCount_) handleSinkCountChanged(sinkCount_, count);
    // The handler has stored the new count by now, so an override must store it too. The signal is
    // repeated on every pass that finds the count at 0, not just on the change.
    if (sinkCount_ == 0) {
        LYX_AV_LOG(log_, 5, this, "detected SINK_COUNT=0, calling inactiveSinkDetected()...");
        dpDevice_->signalInactiveSinkDetected();
    }
}

void LyxDPService::handleSinkCountChanged(uint32_t oldCount, uint32_t newCount) {
    // Only crossing zero adds or removes anything: a change from 1 to 2 updates the count and the
    // CEC plug status but leaves elements and interfaces alone.
    bool add = oldCount == 0 && newCount != 0, remove = oldCount != 0 && newCount == 0;
    LYX_AV_DEBUG(log_, kTraceSink, this, "oldCount=%d newCount=%d add=%d remove=%d", int(oldCount), int(newCount),
                 int(add), int(remove));
    sinkCount_ = newCount;
    if (isCECAvailable()) {
        setCECHPDStatus(newCount != 0);
        // 0xffff is the CEC address f.f.f.f, which means that no valid physical address is known.
        if (newCount == 0) setPhysicalAddress(0xffff);
    }
    if (add) {
        // A new sink has not been trained yet, so the flag is reset and validateElements forces
        // training again.
        linkRetrained_ = false;
        // Elements are enumerated before the interfaces appear, and removal runs in the opposite
        // order, so no interface is published without its elements.
        enumerateElements();
        addInterfaces();
    }
    if (remove) {
        removeInterfaces();
        clearElements();
    }
}
