// The 1.3 service's interrupts from the event-status-indicator area.
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_cec.h"
#include "display/dp/service/lyx_dp_service_variants.h"

namespace {
constexpr uint32_t kTraceIrq = 0x20000;
constexpr uint32_t kEsi0 = 0x2003, kLinkServiceEsi0 = 0x2005;
}  // namespace

// The base start has to come first: it retains the device that the register calls use and, through
// identifySource(), runs checkStartConditions(), which reads the capability flags. A CEC enable
// that fails ends the start.
bool LyxDP13Service::start(QumbService* provider) {
    if (!LyxDPService::start(provider)) return false;
    if (isCECAvailable()) {
        uint8_t enable = 0x01;
        uint32_t status = writeDPCD(kLyxDPCECControl, &enable, 1);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "could not enable CEC ret=0x%08x", status);
            return false;
        }
    }
    LyxDPDevice* d = dpDevice();
    // Set before the converter is initialised. It also gates the forced-scrambling calls and the
    // output-mode write in devicePrepareLink().
    isProtocolConverter_ = d->isBranchDevice() && d->getDownstreamPortType(0) == kLyxAVTransportHDMI;
    if (isProtocolConverter_ && initializeProtocolConverter() != 0) return false;
    for (uint32_t source = 0; source < 3; ++source) {
        linkData_[source] = {};
        linkDataValid_[source] = false;
    }
    return true;
}

void LyxDP13Service::willTerminate(QumbService* provider) {
    // Only a sink that went: a capability change terminates this service
    // with the device still there, and the sender's result still comes.
    LyxDPDevice* d = dpDevice();
    if (getWorkloop() && (!d || (d->getState() & 1)))
        gated([this]() -> uint32_t {
            // The status is stored before the wakeup and under the gate, so a sender waiting on it
            // finds the no-device status when it runs again.
            cecTXStatus_ = kLyxAVStatusNoDevice;
            if (cecTXWaiting_) getWorkloop()->wakeup(&cecTXStatus_, 0);
            return 0;
        });
    LyxDPService::willTerminate(provider);
}

// Gathers all the status first and dispatches afterwards. The first step that fails names itself
// in failure and skips the rest, and then no handler runs, so a handler never works from a
// half-read set.
void LyxDP13Service::handleDeviceServiceIRQ() {
    LyxDPDevice* d = dpDevice();
    uint32_t status = d->updateESIStatus();
    uint8_t lower = 0, linkService = 0, dsc = 0;
    uint16_t esi = 0;
    const char* failure = nullptr;
    if (status) failure = "Unabled to update ESI values";
    else if ((status = d->getDeviceServiceIRQVector(&lower)) != 0) failure = "Unabled to read lower IRQs";
    else if ((status = d->getDeviceServiceIRQVectorESI(&esi)) != 0) failure = "Unable to read ESI IRQ status";
    else if ((status = d->getLinkServiceIRQVectorESI(&linkService)) != 0)
        failure = "Unable to read ESI Link Service status";
    else if ((status = d->getDSCStatus(&dsc)) != 0) failure = "Unable to read DSC status";
    if (failure) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "%s", failure);
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return;
    }
    // ESI0 is the low byte and ESI1 the high one: 0x0402 splits into 0x02 and 0x04, which runs the
    // automated-test and the CEC handlers.
    uint8_t esi0 = uint8_t(esi), esi1 = uint8_t(esi >> 8);
    LYX_AV_DEBUG(log_, kTraceIrq, this, "lowerIRQs=0x%02x", lower);
    LYX_AV_DEBUG(log_, kTraceIrq, this, "ESI0=0x%02x, ESI1=0x%02x, LSESI0=0x%02x", esi0, esi1, linkService);
    if (esi0 != lower)
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ESI0 does not match Device Service IRQ reg ESI=0x%02x, dev=0x%02x",
                   esi0, lower);
    // A mismatch is logged but does not stop the dispatch. The union keeps an interrupt that shows
    // in just one of the two registers: ESI0 0x00 with lower 0x02 still gives 0x02.
    uint8_t vector = uint8_t(esi0 | lower);
    if (vector & 0x01) handleIRQRemoteCommand();
    if (vector & 0x02) handleIRQAutomatedTest();
    if (vector & 0x40) handleIRQSinkSpecific();
    if (esi1 & 0x04) handleIRQCEC();
    if (linkService) handleLinkServiceIRQ(linkService);
    if (dsc) handleDSCStatusChanged(dsc);
}

// The same interrupt shows in two registers, so both are acknowledged: ESI0 here, the other by the
// base class, which is called even when the ESI0 write failed.
void LyxDP13Service::acknowledgeIRQ(uint8_t bits) {
    uint32_t status = writeDPCD(kEsi0, &bits, 1);
    if (status)
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to clear DEVICE_SERVICE_IRQ_VECTOR_ESI0 ret=0x%08x", status);
    LyxDPService::acknowledgeIRQ(bits);
}

// DisplayPort clears these bits by writing ones, so passing just the handled bits leaves other
// pending interrupts standing.
uint32_t LyxDP13Service::acknowledgeLinkServiceIRQ(uint8_t bits) {
    uint32_t status = writeDPCD(kLinkServiceEsi0, &bits, 1);
    if (status)
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to clear LINK_SERVICE_IRQ_VECTOR_ESI0 ret=0x%08x", status);
    return status;
}

void LyxDP13Service::handleIRQStatusUpdated() {
    acknowledgeLinkServiceIRQ(0x02);
    LyxDPService::handleIRQStatusUpdated();
}

// The bits are independent and several can be served in one call, lowest first. Bit 0x08 is
// acknowledged inside its handler, the other two here.
uint32_t LyxDP13Service::handleLinkServiceIRQ(uint8_t bits) {
    uint32_t status = 0;
    if (bits & 0x01) {
        status = acknowledgeLinkServiceIRQ(0x01);
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "RX_CAP_CHANGED IRQ");
        // Marks what the device has cached as out of date; the base stop() later has the device
        // read its capabilities again if needed.
        dpDevice()->invalidateCapabilities();
    }
    if (bits & 0x08) status = handleIRQHDMILinkStatusChanged();
    if (bits & 0x10) status = acknowledgeLinkServiceIRQ(0x10);
    return status;
}

// Reports only, without touching the link. The bits are tested separately, so 0x05 logs both the
// underrun and the chunk length error.
void LyxDP13Service::handleDSCStatusChanged(uint8_t status) {
    if (status & 0x01) LYX_AV_LOG(log_, kLyxAVLogWarning, this, "DSC RC BUFFER UNDERRUN");
    if (status & 0x02) LYX_AV_LOG(log_, kLyxAVLogWarning, this, "DSC RC BUFFER OVERFLOW");
    if (status & 0x04) LYX_AV_LOG(log_, kLyxAVLogWarning, this, "DSC CHUNK LENGTH ERROR");
}
