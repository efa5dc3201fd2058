#include "images/glazon/stand_ins.h"

#include "display/framebuffer/driver/glassboard.h"
#include "display/runtime/link/ap_link.h"

#define GLAZON_STAND_IN_START(Name, Base) \
    QUMB_DEFINE_CLASS(Name, Base)         \
    bool Name::start(QumbService* provider) { return Base::start(provider); }

GLAZON_STAND_IN_START(LyxDSBService, GlazonStandInNode)
GLAZON_STAND_IN_START(BrightnessLCD, GlazonStandInNode)
GLAZON_STAND_IN_START(TransportSPMI, GlazonStandInNode)
GLAZON_STAND_IN_START(ControllerPMU, GlazonStandInNode)
GLAZON_STAND_IN_START(TransportI2C, GlazonStandInNode)
GLAZON_STAND_IN_START(ControllerLP8549, GlazonStandInNode)
GLAZON_STAND_IN_START(TransportSPI, GlazonStandInNode)
GLAZON_STAND_IN_START(ControllerRT4541, GlazonStandInNode)
GLAZON_STAND_IN_START(TransportDWSPI, GlazonStandInNode)
GLAZON_STAND_IN_START(BrqAPToLyxService, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxDPTXRootNub, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxZ554XLPDPTX, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxDPTXNub, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxDPDisplaySACController, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxCIODPTX, GlazonStandInNode)
GLAZON_STAND_IN_START(LyxDSBServiceClient, QumbEndpointInterfaceClientBase)
GLAZON_STAND_IN_START(LyxAVControllerEPClient, QumbEndpointInterfaceClientBase)
GLAZON_STAND_IN_START(CorvaneLyxDisplayServiceEPClient, QumbEndpointInterfaceClientBase)

QUMB_DEFINE_CLASS(CorvaneLyxDisplayService, GlazonStandInNode)

namespace {
// "A001" answers its one byte 1; "A500" quiesces the link for a power-down.
uint32_t answer_one(LinkState*, const void*, uint32_t, void* output, uint32_t output_size) {
    if (output_size) static_cast<uint8_t*>(output)[0] = 1;
    return 0;
}
}  // namespace

namespace {
constexpr uint32_t kDriverPriority = 16, kDriverStack = 16384;

// Framebuffer 0 on "glb_driver", started as the boot loader leaves it; with
// no pipe behind it the display stays inactive.
bool start_framebuffer() {
    auto* workloop = new GLB::UPWorkloop();
    if (!workloop->init("glb_driver", nullptr, kDriverStack, kDriverPriority)) return false;
    GLB::registerFramebufferCallees();
    GLB::Glassboard* driver = GLB::Glassboard::withInstance(0, workloop);
    workloop->release();  // the driver holds it
    if (!driver) return false;
    link_set_power_sources(driver->local_power_source()->kernelEventSource(),
                           driver->remote_power_source()->kernelEventSource());
    return driver->start_velbo();
}
}  // namespace

// The display service's link set-up, on the global queue: it waits for the
// host's acknowledgement. The framebuffer driver is there before the host
// can call it.
bool CorvaneLyxDisplayService::start(QumbService* provider) {
    if (!GlazonStandInNode::start(provider)) return false;
    link_register_callee(link_selector("A001"), answer_one);
    link_register_callee(link_selector("A500"), link_quiesce);
    if (!start_framebuffer()) QUMB_LOG(kQumbLogError, "glb", "GLB: framebuffer 0 did not start");
    getGlobalQueue()->dispatchAsync([] {
        uint32_t status = link_setup();
        QUMB_LOG(status ? kQumbLogError : kQumbLogNote, "ap_link", "ap_link: set-up: 0x%x", status);
        return true;
    });
    return true;
}

const GlazonStandInDriver kGlazonStandInDrivers[] = {
    {"lyxav-edp-core0-nub", "CorvaneLyxDPTXController", false},
    {"lyxav-edp-port0-nub", "CorvaneLyxLPDPTXPort", false},
    {"lyxav-dpext-port1-nub", "CorvaneLyxDPTXController", false},
    {"lyxav-dpext-port1-nub", "CorvaneLyxDPTXRemotePort", false},
    {nullptr, "CorvaneLyxDPDisplay", true},
    {nullptr, "CorvaneLyxAgileDPDisplay", true},
    {nullptr, "LyxDP13Service", true},
    {nullptr, "LyxDPService", true},
    {nullptr, "LyxAVSplitDisplay", false},
    {nullptr, "CorvaneLyxDP2HDMI", true},
    {nullptr, "CorvaneLyxMCDP2900", true},
    {nullptr, "CorvaneLyxMCDP29XX", true},
    {nullptr, "CorvaneLyxPS186", true},
    {nullptr, "LyxDPLegacyDualDVIService", true},
};
const size_t kGlazonStandInDriverCount = sizeof kGlazonStandInDrivers / sizeof kGlazonStandInDrivers[0];

uint32_t glazon_stand_in_match(QumbService*, void*) { return 0; }
QumbService* glazon_stand_in_start(QumbService*, void*) { return nullptr; }
