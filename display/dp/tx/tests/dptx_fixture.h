// The transmitter's tests: the expert and the power manager over their
// block models, the root nub, the wrap, a core nub and a port nub, the
// controller the driver table would create, and a port that reports what
// the controller asks of it. The core's registers are the simulated core,
// whose AUX engine answers from the simulated sink.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/av/service/lyx_av_service.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_root_nub.h"
#include "display/dp/tx/port/corvane_lyx_lpdptx_port.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx.h"
#include "display/runtime/platform/lyx_comms.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/platform/tests/platform_fixture.h"
#include "display/runtime/startup/boot_args.h"
#include "sim/devices/glazon_dptx.h"
#include "sim/devices/glazon_pmgr.h"

namespace dptx_test {

using namespace platform_test;

constexpr uint64_t kCoreBase = 0x2B2000000ull;
constexpr uint64_t kWrapBase = 0x2B2010000ull;
constexpr uint64_t kPhyBase = 0x2B2100000ull;
constexpr unsigned kLine = 12;
constexpr uint32_t kInterrupt = 0x10000 + kLine;
// A chip whose cores are powered when their port attaches.
constexpr uint32_t kQuirkChip = 0x01100000;

// A port with no PHY of its own: activation succeeds and is counted.
class TestPort : public LyxDPTXPort {
public:
    explicit TestPort(QumbDictionary* p = nullptr) : LyxDPTXPort(p) {}
    bool hotPlugOwner = false, laneMapping = false;
    uint32_t activations = 0, preconfiguredActivations = 0, deactivations = 0, inactive = 0;
    uint32_t rate = 0x14, lanes = 0, maxLanes = 4, maxRate = 0x1E;
    uint8_t map[8] = {};
    uint32_t activate(bool preconfigured) override {
        ++activations;
        if (preconfigured) ++preconfiguredActivations;
        return 0;
    }
    uint32_t deactivate() override { return ++deactivations, 0u; }
    bool handlesHotPlug() override { return hotPlugOwner; }
    void inactiveSinkDetected() override { ++inactive; }
    uint32_t getMaxLaneCount() override { return maxLanes; }
    uint32_t getMaxLinkRate() override { return maxRate; }
    uint32_t getLinkRate(uint32_t* out) override { return *out = rate, 0u; }
    uint32_t setLinkRate(uint32_t code) override { return code ? (rate = code, 0u) : 0u; }
    uint32_t setLaneCount(uint32_t count) override { return lanes = count, 0u; }
    LyxDPDriveSetting drive[8] = {};
    uint32_t setDriveSettings(const LyxDPDriveSetting* d, uint32_t n) override {
        memcpy(drive, d, (n < 8 ? n : 8) * sizeof *d);
        return 0;
    }
    uint32_t driveReadStatus = 0;  // what a drive-level read answers
    uint32_t getDriveSettings(LyxDPDriveSetting* d, uint32_t n) override {
        memcpy(d, drive, (n < 8 ? n : 8) * sizeof *d);
        return driveReadStatus;
    }
    bool supportsLaneMapping() override { return laneMapping; }
    uint32_t setLaneMapping(const uint8_t* m) override {
        memcpy(map, m, 8);
        return 0;
    }
};

// The controller with a hook to drop its power flag while a device stays
// attached, the window in which the transmitter is unpowered for a caller.
class TestController : public CorvaneLyxDPTXController {
public:
    void setPoweredFlag(bool on) { _powered = on; }
    // The device gone as a hot-plug loss leaves it, before the AV model closes.
    void forgetDevice() { setDevice(nullptr); }
    LyxAVEventLog* log() { return eventLog(); }
};

struct Options {
    bool internal = false;
    bool powerAtAttach = true;
    bool sharedInterrupt = false;
    uint32_t instance = 0;
    std::function<CorvaneLyxDPTX*()> makeWrap;
    bool lowPowerPort = false;  // the PHY's own port in place of the test port
    uint32_t chip = kQuirkChip;
    bool remotePort = false;                       // the host-driven port: the caller makes it on `portNub`
    QumbDictionary* timing = nullptr;              // the panel's display timing (taken), or none
    std::function<void(PMGRService*)> bootLoader;  // what the boot loader left, before the block starts
    std::vector<std::pair<const char*, std::vector<uint8_t>>> coreProperties;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> rootProperties;
};

inline QumbData* bytes(const std::vector<uint8_t>& b) { return QumbData::withBytes(b.data(), uint32_t(b.size())); }
inline std::vector<uint8_t> word(uint32_t w) {
    return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

class DPTXTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        h.soc().bus().map(kDisplayPmgrBase, sim::GlazonPmgrBlock::kWindowBytes, &pm_);
        h.soc().bus().map(kDisplayClockBase, sim::GlazonClockBlock::kWindowBytes, &clk_);
        h.soc().bus().map(kCoreBase, sim::GlazonDPTXCore::kWindowBytes, &core_);
        h.soc().bus().map(kWrapBase, sim::GlazonDPTXWrap::kWindowBytes, &wrapRegs_);
        h.soc().bus().map(kPhyBase, sim::GlazonLPDPPhy::kWindowBytes, &phy_);
        core_.attach_sink(&sink_);
        boot_args_set("", 0);
    }
    void TearDown() override {
        h.soc().bus().unmap(&pm_);
        h.soc().bus().unmap(&clk_);
        h.soc().bus().unmap(&core_);
        h.soc().bus().unmap(&wrapRegs_);
        h.soc().bus().unmap(&phy_);
        PlatformTest::TearDown();
    }

    // Bodies sleep through debounce delays: virtual time must run past them.
    void run(std::function<void()> body, uint64_t us = 20000000) { QumbTest::run(std::move(body), us); }

    // Builds the tree on the core; the controller is bound to its port (and
    // powered, unless the options say not) when this returns.
    void build(const Options& o = {}) {
        Identity id;
        id.role = o.internal ? 0x00100000u : 0x02100000u;
        patch(id);
        _ziv_patch_ZIV_soc.value = o.chip;
        auto* provider = new Provider();
        provider->init(nullptr);
        QumbDictionary* d = named("lyxexpert-service");
        d->setObject("power_enable", QumbFalseValue());
        d->setObject("register_local_power", QumbFalseValue());
        d->setObject("register_remote_power", QumbFalseValue());
        if (o.timing) {
            QumbDictionary* targets = QumbDictionary::create();
            QumbData* blob = blob_of(o.timing);
            targets->setObject(id.tag, blob);
            blob->release();
            o.timing->release();
            d->setObject("DisplayTargets", targets);
            targets->release();
        }
        expert = new LyxExpertZ5540(d, lyx_comms_table());
        ASSERT_TRUE(provider->attachClient(expert, nullptr));
        pmgr = new PMGRServiceZ5540(named("pmgr-service"));
        ASSERT_TRUE(expert->attachClient(pmgr, nullptr));

        if (o.bootLoader) o.bootLoader(pmgr);
        QumbDictionary* rootProps = named("lyxav-root-nub");
        set_word(rootProps, "power-gates", 125);
        set_word(rootProps, "clock-ids", 0);
        set_word(rootProps, "device-reset-id", 5);
        for (const auto& [key, value] : o.rootProperties) {
            QumbData* data = bytes(value);
            rootProps->setObject(key, data);
            data->release();
        }
        root = new CorvaneLyxDPTXRootNub(
            rootProps,
            {o.instance, 1, {kWrapBase, sim::GlazonDPTXWrap::kWindowBytes}, kInterrupt, uint8_t(o.sharedInterrupt)});
        rootStarted = expert->attachClient(root, nullptr) != nullptr;
        if (!rootStarted) return;
        wrap = o.makeWrap ? o.makeWrap() : new CorvaneLyxDPTX(named("lyxav-root-service"));
        ASSERT_TRUE(root->attachClient(wrap, nullptr));

        QumbDictionary* coreProps = named("lyxav-core0-nub");
        if (!o.powerAtAttach) set_word(coreProps, "default-power-state", 0);
        for (const auto& [key, value] : o.coreProperties) {
            QumbData* data = bytes(value);
            coreProps->setObject(key, data);
            data->release();
        }
        coreNub = new CorvaneLyxDPTXNub(
            coreProps, {{kCoreBase, sim::GlazonDPTXCore::kWindowBytes}, 0, kCorvaneDPTXKindController, kInterrupt, 0});
        ASSERT_TRUE(wrap->attachClient(coreNub, nullptr));
        ASSERT_TRUE(CorvaneLyxDPTXController::controllerMatch(coreNub));
        controller = new TestController();
        ASSERT_TRUE(coreNub->attachClient(controller, nullptr));
        portNub = new CorvaneLyxDPTXNub(named("lyxav-port0-nub"),
                                        {{kPhyBase, sim::GlazonLPDPPhy::kWindowBytes},
                                         0,
                                         o.remotePort ? kCorvaneDPTXKindRemotePort : kCorvaneDPTXKindLowPowerPort,
                                         0,
                                         0});
        ASSERT_TRUE(wrap->attachClient(portNub, nullptr));
        if (o.remotePort) return;
        if (o.lowPowerPort) {
            ASSERT_TRUE(CorvaneLyxLPDPTXPort::portMatch(portNub));
            lpPort = static_cast<CorvaneLyxLPDPTXPort*>(CorvaneLyxLPDPTXPort::portCreate(portNub));
            ASSERT_NE(lpPort, nullptr);
            return;
        }
        port = new TestPort(named("port"));
        port->hotPlugOwner = hotPlugOwner;
        port->laneMapping = laneMapping;
        ASSERT_TRUE(portNub->attachClient(port, nullptr));
    }

    // Plugs the sink and lets the debounce run out.
    void plug(bool level, uint64_t waitUs) {
        core_.set_hot_plug(level);
        QumbSleepMilliseconds(waitUs / 1000 + 1);
    }

    // A video link run through a service: start and did-start, the link's
    // status and the core's stream bit, then stop and both again.
    struct LinkRun {
        uint32_t started = 1, stopped = 1;
        bool active = false, streamOn = false, inactive = false, streamOff = false;
    };
    LinkRun runVideoLink(LyxAVService* service, LyxAVLinkRecord link) {
        LinkRun r;
        r.started = service->startLink(&link, 0, 0);
        if (r.started == 0) r.started = service->didStartLink(&link, 0, 0);
        r.active = service->getLinkStatus(kLyxAVLinkTypeVideo, 0);
        r.streamOn = (core_.reg(0x20) >> 7) & 1;
        r.stopped = service->stopLink(&link, 0, 0);
        r.inactive = !service->getLinkStatus(kLyxAVLinkTypeVideo, 0);
        r.streamOff = !((core_.reg(0x20) >> 7) & 1);
        return r;
    }
    static void expectRanAndStopped(const LinkRun& r) {
        EXPECT_EQ(r.started, 0u);
        EXPECT_TRUE(r.active);
        EXPECT_TRUE(r.streamOn);
        EXPECT_EQ(r.stopped, 0u);
        EXPECT_TRUE(r.inactive);
        EXPECT_TRUE(r.streamOff);
    }

    // A powered core with the sink found by hot plug.
    LyxDPDevice* attach() {
        build();
        plug(true, 600000);
        EXPECT_NE(controller->device(), nullptr);
        return controller->device();
    }

    sim::GlazonPmgrBlock pm_{std::set<uint64_t>{0x10000, 0x10008, 0x10010, 0x10018, 0x10020, 0x10028, 0x10030, 0x10038,
                                                0x10040, 0x10048, 0x370, 0x380, 0x388, 0x390, 0x398, 0x3A0}};
    sim::GlazonClockBlock clk_;
    sim::GlazonDPTXWrap wrapRegs_;
    sim::GlazonLPDPPhy phy_;
    sim::GlazonDPSink sink_;
    sim::GlazonDPTXCore core_{h.soc().clock(), [this](bool level) { h.board().intc().set_line(kLine, level); }};

    bool hotPlugOwner = false, laneMapping = false, rootStarted = false;
    LyxExpert* expert = nullptr;
    PMGRService* pmgr = nullptr;
    CorvaneLyxDPTXRootNub* root = nullptr;
    CorvaneLyxDPTX* wrap = nullptr;
    CorvaneLyxDPTXNub* coreNub = nullptr;
    CorvaneLyxDPTXNub* portNub = nullptr;
    TestController* controller = nullptr;
    TestPort* port = nullptr;
    CorvaneLyxLPDPTXPort* lpPort = nullptr;
};

}  // namespace dptx_test
