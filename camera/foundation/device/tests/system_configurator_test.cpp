// The system configurator on the camera board: each board's construction
// (lines, buses, dummies), unlisted platforms, timers, shared GPIO lines,
// requests to the power processor, host device data, tunable modes and the
// host-given channels, streams and descriptors it must refuse.
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/bias_dac.h"
#include "camera/hardware/engine/isp_reg_config.h"
#include "camera/foundation/device/isp_timer.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/smbus_bridge.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/device/tunables.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/environment/environment.h"
#include "framework/platform/managers.h"
#include "sim/devices/camera_power_chips.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

// The power processor's request page and where the tests' descriptors
// point in it (from the board's layout).
constexpr uint64_t kZuraPage = 0x23BC00000ull;
constexpr uint64_t kScratch = kZuraPage + 0x100, kDoorbell = kZuraPage + 0x200, kWide = kZuraPage + 0x300;

// A configurator on `platform` with the given boot arguments.
struct Configured {
    explicit Configured(uint32_t platform, std::vector<std::pair<uint32_t, uint32_t>> args = {}) {
        env = new CEnvironment("env", 64, true);
        for (auto [n, v] : args) env->BootArgs()[n] = v;
        env->BootArgsCopied(64);
        FW_platformID = platform;
        sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
    }
    ~Configured() {
        delete sc;
        delete env;
    }
    CEnvironment* env;
    CSystemConfiguratorRidez* sc;
};

// A GPIO source that records its line levels.
class RecordingGpio : public CGPIODriver {
public:
    RecordingGpio() : CGPIODriver("TestGpio", nullptr, 0, 4) { self = this; }
    ~RecordingGpio() override { self = nullptr; }
    uint32_t GpioSet(uint32_t line, bool on) override {
        sets.push_back(static_cast<int>(line) * 10 + (on ? 1 : 0));
        level[line] = on;
        return 0;
    }
    uint32_t GpioRead(uint32_t line) override { return level[line]; }
    static CGPIODriver* get() { return self; }
    static RecordingGpio* self;
    std::vector<int> sets;
    bool level[4] = {};
};
RecordingGpio* RecordingGpio::self = nullptr;

// A strobe that records the LED kind it is given; the probes answer it
// only for the chip named in `present`.
class RecordingStrobe : public CStrobeDriver {
public:
    RecordingStrobe() : CStrobeDriver("TestStrobe", nullptr, nullptr, nullptr, 0) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void PowerOff() override {}
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    void SetLEDType(uint32_t type, uint16_t) override { ledType = type; }
    uint32_t ledType = 0;
};
RecordingStrobe* gStrobe = nullptr;
int gPresent = -1;
std::vector<int> gProbed;
template <int Probe>
CStrobeDriver* probe(CSMBusController*, const char*, CObject*, uint32_t) {
    gProbed.push_back(Probe);
    return Probe == gPresent ? gStrobe : nullptr;
}

TEST(SystemConfigurator, StrobeProbesBySensorId) {
    struct Case {
        uint32_t sensor;
        int present;
        std::vector<int> probed;
        uint32_t type;  // 0: no driver
    };
    using S = CSystemConfigurator;
    const Case cases[] = {
        {0x503, S::eLM3567, {S::eLM3566, S::eLM3567}, 10},
        {0x503, S::eLM3566, {S::eLM3566}, 10},
        {0x614, S::eDisplay, {S::eDisplay}, 11},
        {0x590, S::eDozire, {S::eDozire}, 12},
        {0xD56, S::eVozidi, {S::eVozidi}, 4},
        {0xD56, -1, {S::eVozidi}, 0},
        {0x354, S::eLM3566, {}, 0},
        {0x123, S::eLM3566, {}, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t type = 0;
        bool found = false;
        gProbed.clear();
        gPresent = k.present;
        c.run([&] {
            Configured cfg(0xE4);
            CSystemConfigurator::strobeArray[S::eVozidi] = &probe<S::eVozidi>;
            CSystemConfigurator::strobeArray[S::eLM3566] = &probe<S::eLM3566>;
            CSystemConfigurator::strobeArray[S::eDuvo] = &probe<S::eDuvo>;
            CSystemConfigurator::strobeArray[S::eDisplay] = &probe<S::eDisplay>;
            CSystemConfigurator::strobeArray[S::eDozire] = &probe<S::eDozire>;
            CSystemConfigurator::strobeArray[S::eLM3567] = &probe<S::eLM3567>;
            RecordingStrobe strobe;
            gStrobe = &strobe;
            found = cfg.sc->StrobeConfiguratorGet(nullptr, "Strobe", k.sensor, 0) == &strobe;
            type = strobe.ledType;
            for (auto& p : CSystemConfigurator::strobeArray) p = nullptr;
        });
        EXPECT_EQ(gProbed, k.probed) << std::hex << k.sensor;
        EXPECT_EQ(found, k.type != 0) << std::hex << k.sensor;
        EXPECT_EQ(type, k.type) << std::hex << k.sensor;
    }
}

TEST(SystemConfigurator, K71xBuildsItsBusesAndLines) {
    Camera c;
    bool built = false;
    uint32_t mask = 0, divider = 0, dummyRead = 1, dummyStatus = 1;
    bool real0 = false, real1 = false, none4 = false, tunables = false;
    c.run([&] {
        Configured k(0xE4);
        built = k.sc->Built();
        mask = k.sc->UsedSmbMask();
        real0 = k.sc->SMBInstanceGet(0) && k.sc->SMBInstanceGet(0) != k.sc->SMBInstanceGet(2);
        real1 = k.sc->SMBInstanceGet(1) != nullptr;
        divider = k.sc->SMBInstanceGet(1)->Divider();
        uint8_t sub[1] = {0}, data[2] = {0xAA, 0xBB};
        dummyStatus = k.sc->SMBInstanceGet(2)->Read(0x10, sub, 1, data, 2, 10);
        dummyRead = data[0] | data[1];
        none4 = k.sc->SMBInstanceGet(4) == nullptr && k.sc->SMBInstanceGet(16) == nullptr;
        tunables = TunableManager::GetInstance() == k.sc->TunableManagerGet();
    });
    EXPECT_TRUE(built);
    EXPECT_EQ(mask, 0x3u);
    EXPECT_TRUE(real0);
    EXPECT_TRUE(real1);
    EXPECT_EQ(divider, 2u);
    EXPECT_EQ(dummyStatus, 0u);
    EXPECT_EQ(dummyRead, 0u);
    EXPECT_TRUE(none4);
    EXPECT_TRUE(tunables);
    EXPECT_EQ(Camera::count("MSCSysConfigurator: boardRev 0 platform 0xe4\n"), 1u);
    EXPECT_EQ(Camera::count("ISP Config: ltm ver 0, cam msk 0x5, zuriri int type 0, pmu 4\n"), 1u);
}

TEST(SystemConfigurator, AnUnlistedPlatformStopsWithALineNamingIt) {
    Camera c;
    bool built = true;
    c.run([&] {
        Configured k(0x77);
        built = k.sc->Built();
        EXPECT_EQ(k.sc->SMBInstanceGet(0), nullptr);
    });
    EXPECT_FALSE(built);
    EXPECT_EQ(Camera::count("not built on platform 0x77"), 1u);
}

TEST(SystemConfigurator, AChipWithoutTunablesStopsConstruction) {
    Camera c;
    c.board.isp().poke(0, 7u << 16);  // a chip code no tunables exist for
    bool built = true, noTable = false;
    c.run([&] {
        Configured k(0xE4);
        built = k.sc->Built();
        noTable = k.sc->Table() == nullptr && k.sc->TunableManagerGet() == nullptr;
    });
    EXPECT_FALSE(built);
    EXPECT_TRUE(noTable);
    EXPECT_EQ(Camera::count("MSCSysConfigurator: Pre-Halde is not supported !!!"), 1u);
}

TEST(SystemConfigurator, SixTimersAreLentOneAtATime) {
    Camera c;
    std::vector<std::string> names;
    bool seventh = true, again = false;
    c.run([&] {
        Configured k(0xE4);
        CISPTimer* t[6] = {};
        for (auto*& x : t) {
            x = k.sc->ISPTimerGet();
            names.push_back(x ? x->Name() : "-");
        }
        seventh = k.sc->ISPTimerGet() != nullptr;
        k.sc->ISPTimerReturn(t[2]);
        k.sc->ISPTimerReturn(reinterpret_cast<CISPTimer*>(&k));  // not one of the six: ignored
        again = k.sc->ISPTimerGet() == t[2] && k.sc->ISPTimerGet() == nullptr;
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"ISPTimer0", "ISPTimer1", "ISPTimer2", "ISPTimer3", "ISPTimer4", "ISPTimer5"}));
    EXPECT_FALSE(seventh);
    EXPECT_TRUE(again);
    EXPECT_EQ(Camera::count("ISPTimerGet: NULL"), 2u);
}

TEST(SystemConfigurator, SharedLinesCountTheirUsers) {
    Camera c;
    std::vector<int> sets;
    uint32_t counts[4] = {};
    c.run([&] {
        Configured k(0x100E4);
        RecordingGpio gpio;
        static const sGpioMapEntry map[2] = {{&RecordingGpio::get, 1, {}, "SHARED"},
                                             {&RecordingGpio::get, 2, {}, "ALONE"}};
        static const uint32_t shared[1] = {0};
        CConnectivityTable* t = k.sc->Table();
        t->gpioMap = map;
        t->gpioCount = 2;
        t->sharedGpioList = shared;
        t->sharedGpioCount = 1;
        t->RefCntInit();
        k.sc->DbgLevelSet(kDbgLevelWarning);
        k.sc->GpioSet(0, true);
        k.sc->GpioSet(0, true);  // second user: no edge
        k.sc->GpioSet(0, false);
        counts[0] = k.sc->GpioRefCount(0);
        k.sc->GpioSet(0, false);  // last user: low
        k.sc->GpioSet(0, false);  // unbalanced: warns, still low
        k.sc->GpioSet(1, true);   // not shared: driven directly
        k.sc->GpioSet(1, true);
        k.sc->GpioForceSet(0, true);
        k.sc->GpioForceSet(0, true);
        counts[1] = k.sc->GpioRefCount(0);
        k.sc->GpioForceSet(CSystemConfigurator::kAllGpioCounts, false);
        counts[2] = k.sc->GpioRefCount(0);
        counts[3] = k.sc->GpioSet(7, true);  // beyond the map
        k.sc->SpecialFn(0, 9910, 1, 0);      // the debug function's off
        sets = gpio.sets;
        t->gpioMap = nullptr;
        t->gpioCount = 0;
    });
    EXPECT_EQ(sets, (std::vector<int>{11, 10, 10, 21, 21, 11, 11, 20}));
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(counts[2], 0u);
    EXPECT_EQ(counts[3], 1u);
    EXPECT_EQ(Camera::count("gpio 0 unbalanced ON/OFF"), 1u);
    EXPECT_EQ(Camera::count("gpio 7 not exist!"), 1u);
}

TEST(SystemConfigurator, ZuraRequestsRingOnceAndRefuseBadDescriptors) {
    Camera c;
    uint32_t refused = 0;
    c.run([&] {
        Configured k(0xE4);
        const sCIspZuraControlDescriptor bad[] = {
            {kScratch, kDoorbell, 32, 4, {}},     // a bit the register cannot hold
            {kScratch + 2, kDoorbell, 3, 4, {}},  // unaligned
            {0x08000000, kDoorbell, 3, 4, {}},    // firmware RAM
            {kScratch, 0, 3, 4, {}},              // no interrupt register
            {kWide + 4, 0, 0, 8, {}},             // a 64-bit store off its alignment
        };
        const sCIspZuraControlDescriptor bw = {kWide, 0, 0, 8, {}};
        for (const auto& d : bad) refused += k.sc->ZuraControlSetup(&d, &bw);
        refused += k.sc->ZuraControlSetup(&bw, nullptr);
        EXPECT_FALSE(k.sc->ZuraControlEnabled());
        const sCIspZuraControlDescriptor clock = {kScratch, kDoorbell, 5, 4, {}};
        EXPECT_EQ(k.sc->ZuraControlSetup(&clock, &bw), 0u);
        k.sc->ZuraFrequencyRequest(eISPClockVmin);  // unchanged: nothing
        k.sc->ZuraBandWidthRequest(100, 200);
        k.sc->ZuraBandWidthRequest(100, 200);  // unchanged: nothing
        EXPECT_EQ(k.sc->ZuraBandWidthTotalGet(), 300u);
        k.sc->FreqDitherModeSet(7);
        k.sc->ZuraFrequencyRequest(300u);  // the dither changed
    });
    EXPECT_EQ(refused, 6u);
    EXPECT_EQ(c.board.zura().writes(0x100), (std::vector<uint32_t>{300, 300 | 7u << 16}));
    EXPECT_EQ(c.board.zura().writes(0x200), (std::vector<uint32_t>{1u << 5, 1u << 5}));
    EXPECT_EQ(c.board.zura().writes(0x300), (std::vector<uint32_t>{100 | 200u << 16}));
    EXPECT_EQ(c.board.zura().writes(0x304), (std::vector<uint32_t>{0}));  // the high half of the 64-bit store
    EXPECT_EQ(Camera::count("Requested Vmin (300MHz) to Zura"), 1u);
    EXPECT_EQ(Camera::count("Requested 300 MHz to Zura with dither period 7 us"), 1u);
}

// The drivers' clock helpers reach the sensor clocks through the
// configurator, and do nothing before one exists.
TEST(SystemConfigurator, ClockHelpersGoThroughTheConfigurator) {
    Camera c;
    uint32_t before = 1, got = 1;
    c.run([&] {
        before = IspSensorInputClockInit(2, 18, false);
        Configured k(0xE4);
        got = IspSensorInputClockInit(2, 18, false);
        IspSensorInputClockOff(2);
        IspClockOff();
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(c.board.control().writes(0x4198), (std::vector<uint32_t>{0}));  // clock 2 on, once
}

// A sensor interface's input clock is the first one a channel on it names
// (Y61A's channel 3 names 12 MHz, channel 5 on the same interface none);
// an interface no channel names a clock for, or none at all, answers 0.
TEST(SystemConfigurator, ASensorInterfacesClockIsTheOneItsChannelsName) {
    struct Case {
        uint32_t platform, sif, hz;
    } cases[] = {{224, 0, 24000000}, {224, 2, 12000000}, {224, 3, 12000000},  {224, 1, 0},
                 {224, 5, 0},        {0x100E3, 0, 0},    {224, 0xFFFFFFFF, 0}};
    for (const Case& k : cases) {
        Camera c;
        uint32_t hz = 1;
        c.run([&] {
            Configured sc(k.platform);
            hz = SensorInputClockGet(k.sif);
        });
        EXPECT_EQ(hz, k.hz) << std::hex << k.platform << " sif " << k.sif;
    }
}

TEST(SystemConfigurator, DefaultClockLatchAndTunableModes) {
    Camera c;
    uint32_t clock[3] = {}, modes[5] = {};
    c.run([&] {
        Configured k(0xE4);
        k.sc->DefaultISPClkControlSet(2, 0, true);
        k.sc->DefaultISPClkControlSet(1, 0, false);  // latched: no change
        clock[0] = k.sc->DefaultISPClkControlGet();
        k.sc->DefaultISPClkControlSet(0, 400, true);
        clock[1] = k.sc->DefaultISPClkControlGet();
        clock[2] = k.sc->DefaultISPClkInMHzGet();
        TunableManager* m = k.sc->TunableManagerGet();
        k.sc->MultiCamSet(15);
        k.sc->IspHPerfBlockInit(0, false, 0u, false);
        modes[0] = m->TunableMode();
        k.sc->MultiCamSet(11);
        k.sc->IspHPerfBlockInit(0, false, 0u, false);
        modes[1] = m->TunableMode();
        k.sc->IspHPerfBlockInit(0, false, 0u, true);
        modes[2] = m->TunableMode();
        k.sc->MultiCamSet(1);
        k.sc->IspHPerfBlockInit(3, false, 1u, false);
        modes[3] = m->TunableMode();
        k.sc->IspHPerfBlockInit(0, true, false, false);
        modes[4] = m->TunableMode();
    });
    EXPECT_EQ(clock[0], 2u);
    EXPECT_EQ(clock[1], 0u);
    EXPECT_EQ(clock[2], 400u);
    EXPECT_EQ(std::vector<uint32_t>(modes, modes + 5), (std::vector<uint32_t>{5, 4, 6, 2, 8}));
}

TEST(SystemConfigurator, ASessionsStatisticsModesPickTheTunableMode) {
    Camera c;
    std::vector<uint32_t> modes;
    c.run([&] {
        Configured k(0xE4);
        CIspRTResourceManagerRidez rt("MSCResourceMgr", nullptr);
        struct Session {
            uint16_t mask;
            int m2m;
        };
        // Banks' modes: {0, 0}, {1, 0} (a requester among three), {1, 1} (four alternating).
        for (const Session s : {Session{0x3, -1}, Session{0x7, 1}, Session{0xF, -1}}) {
            sCIspCmdMultiCamSessionCreate cmd{};
            cmd.chMask = s.mask;
            if (s.m2m >= 0) cmd.m2mRequest[s.m2m] = 1;
            rt.CreateSession(&cmd, nullptr);
            k.sc->IspHPerfBlockInit(0, false, 0u, false);
            modes.push_back(k.sc->TunableManagerGet()->TunableMode());
            rt.DestroySession(nullptr);
        }
    });
    EXPECT_EQ(modes, (std::vector<uint32_t>{0, 7, 1}));
}

TEST(SystemConfigurator, HostChannelsStreamsAndBlocksAreRefused) {
    Camera c;
    uint32_t aux = 0, stride = 0, check = 9, set = 0;
    int32_t auxAfter = 0;
    std::vector<uint8_t> dsIds;
    c.run([&] {
        Configured k(0xE4);
        aux = static_cast<uint32_t>(k.sc->SpecialFn(0, 1010, 6, 3) + k.sc->SpecialFn(0, 1010, 0xFFFFFFFF, 3));
        k.sc->SpecialFn(0, 1010, 2, 3);
        auxAfter = k.sc->ConnectivitiesGet(2)->AUX;
        k.sc->ConnectivitiesGet(6);
        EXPECT_EQ(k.sc->MasterChannelSet(6, 1), 1u);
        EXPECT_EQ(k.sc->MasterChannelSet(1, 5), 0u);  // channel 1 is in no group: nothing changes
        EXPECT_EQ(k.sc->Table()->mcList[0].master, -1);
        EXPECT_EQ(k.sc->MasterChannelGet(1), 1);
        EXPECT_EQ(k.sc->MasterChannelGet(0), 0);
        k.sc->MasterChannelSet(0, 2);
        EXPECT_EQ(k.sc->MasterChannelGet(2), 2);  // channels 0 and 2 share a group
        stride = k.sc->ClrBeTileBufferStrideGet(100, 18, false);
        set = k.sc->DsIdClearBlockSet(0, 0x08000000) + k.sc->DsIdClearBlockSet(1, kZuraPage + 0x1001) +
              k.sc->DsIdClearBlockSet(4, kZuraPage);
        c.board.zura().poke(0x1000 + 8, 3);  // both bits set before the clear
        EXPECT_EQ(k.sc->DsIdClearBlockSet(0, kZuraPage + 0x1000), 0u);
        EXPECT_EQ(k.sc->DsIdClearBlockSet(1, kZuraPage + 0x2000), 0u);
        k.sc->DsIdClrRegClear(3, 2);
        k.sc->DsIdClrRegClear(0, 3);    // no stream 0
        k.sc->DsIdClrRegClear(256, 3);  // past the blocks
        check = k.sc->DsIdClrRegCheck(3) << 4 | k.sc->DsIdClrRegCheck(256);
        for (uint32_t stream = 0; stream < 5; ++stream) {
            k.sc->MCacheStreamReset(stream);
            const auto& s = k.sc->MCacheStream(stream);
            dsIds.insert(dsIds.end(), s.dsId, s.dsId + 4);
        }
    });
    EXPECT_EQ(aux, 2u);
    EXPECT_EQ(auxAfter, 3);
    EXPECT_EQ(Camera::count("vc 6 INVALID"), 2u);
    EXPECT_EQ(stride, 8192u);
    EXPECT_EQ(set, 3u);
    EXPECT_EQ(check, 0x20u);
    EXPECT_EQ(c.board.zura().writes(0x1000 + 8), (std::vector<uint32_t>{2}));
    EXPECT_EQ(c.board.zura().writes(0x2000 + 8), (std::vector<uint32_t>{2}));
    EXPECT_EQ(dsIds, (std::vector<uint8_t>{1, 4, 0, 0, 3, 10, 11, 12, 1, 4, 0, 0, 1, 4, 0, 0, 1, 13, 0, 0}));
}

TEST(SystemConfigurator, SocSpmiDescriptorBothOrNeitherIsAnError) {
    Camera c;
    bool none[2] = {false, false};
    c.run([&] {
        {
            Configured k(0xE0);  // a bridge board without the descriptor
            none[0] = k.sc->SpmiInstanceGet(0) == nullptr && k.sc->SpmiInstanceGet(1) == nullptr;
        }
        {
            Configured k(0xE0, {{15, 0x0E000000}, {20, 0x0E000100}});
            none[1] = k.sc->SpmiInstanceGet(0) == nullptr && k.sc->SpmiInstanceGet(1) == nullptr;
        }
    });
    EXPECT_TRUE(none[0]);
    EXPECT_TRUE(none[1]);
    EXPECT_EQ(Camera::count("Fail to get SOC_SPMI boot arg"), 1u);
    EXPECT_EQ(Camera::count("should not exist at the same time"), 1u);
}

void deviceBlock(sim::ZizazozBoard& b, uint64_t at, uint32_t length) {
    uint8_t header[36] = {};
    memcpy(header + 32, &length, 4);
    b.kernel().soc().dram().write(at, header, sizeof header);
}

TEST(SystemConfigurator, DeviceDataIsTakenOnlyInsideTheSharedRegion) {
    Camera c;
    struct Slot {
        uint32_t arg;     // boot argument
        uint64_t at;      // block address, 0 none
        uint32_t length;  // payload bytes in its header
        bool taken;
    };
    const Slot slots[8] = {
        {3, kShared + 0x100, 64, true},              // a block like the host's
        {4, kShared + kSharedBytes - 36, 0, true},   // a bare header at the region's end
        {6, kShared + kSharedBytes - 40, 5, false},  // one byte past it
        {7, kShared + 0x200, 0xFFFFFFFF, false},     // a length that wraps 32 bits
        {8, kShared - 36, 0, false},                 // before the region
        {9, 0, 0, false},                            // not given
        {10, kShared + kSharedBytes - 8, 0, false},  // a header across the end
        {11, 0xFFFFFFF0, 0, false},                  // the top of the 32-bit space
    };
    uint64_t got[8] = {};
    uint32_t size0 = 0;
    c.run([&] {
        mapShared();
        std::vector<std::pair<uint32_t, uint32_t>> args;
        for (const Slot& s : slots) {
            if (s.at && s.at >= kShared && s.at + 36 <= kShared + kSharedBytes) deviceBlock(c.board, s.at, s.length);
            args.push_back({s.arg, static_cast<uint32_t>(s.at)});
        }
        Configured k(0xE4, args);
        for (uint32_t i = 0; i < 8; ++i) got[i] = k.sc->SensorModuleDeviceData(i);
        size0 = k.sc->SensorModuleDeviceDataSize(0);
        EXPECT_EQ(k.sc->SensorModuleDeviceData(8), 0u);
    });
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], slots[i].taken ? slots[i].at : 0) << "slot " << i;
    EXPECT_EQ(size0, 36u + 64u);
    EXPECT_EQ(Camera::count("outside the shared region"), 3u);
    EXPECT_EQ(Camera::count("past the shared region"), 2u);
}

// The environment's general-purpose registers, recorded.
class RecordingGpr : public CGPIOManager {
public:
    RecordingGpr() : CGPIOManager("GPR", nullptr, 8) {}
    uint32_t Read(uint32_t) override { return 0; }
    void Write(uint32_t index, uint32_t value) override {
        if (index == 6) codes.push_back(value);
    }
    std::vector<uint32_t> codes;
};

TEST(SystemConfigurator, GpioResetReportsItsProgressOnRegisterSix) {
    Camera c;
    std::vector<uint32_t> k71x, k9x;
    c.run(
        [&] {
            RecordingGpr gpr;
            mapShared();
            {
                Configured k(0xE4);
                k.sc->GpioReset();
                k.sc->GpioResetWait();
                k71x = gpr.codes;
            }
            gpr.codes.clear();
            const uint32_t d[5] = {0xD2400000u, 0, 0xD2410000u, 0xD2420000u, 0};
            c.board.kernel().soc().dram().write(kShared + 0x400, d, sizeof d);
            Configured k(0x54, {{15, static_cast<uint32_t>(kShared + 0x400)}});
            k.sc->GpioReset();
            k.sc->GpioResetWait();
            k9x = gpr.codes;
        },
        2000000);
    EXPECT_EQ(k71x, (std::vector<uint32_t>{0x5A060280u, 0x5A060500u}));
    EXPECT_EQ(k9x, (std::vector<uint32_t>{0x5A060280u, 0x5A060200u, 0x5A060201u, 0x5A060500u}));
    EXPECT_EQ(Camera::count("Gpio Reset Task run more than 1 second"), 0u);
}

// K9x (both SPMI buses described) made in a run, with `body` given it.
template <typename F>
void onK9x(Camera& c, F body, uint64_t runUs = 4000000) {
    c.run(
        [&] {
            mapShared();
            const uint32_t d[5] = {0xD2400000u, 0, 0xD2410000u, 0xD2420000u, 0};
            c.board.kernel().soc().dram().write(kShared + 0x400, d, sizeof d);
            Configured y(0x54, {{15, static_cast<uint32_t>(kShared + 0x400)}});
            body(y);
        },
        runUs);
}

TEST(SystemConfigurator, BridgeRevisionPicksTheSmbusClass) {
    struct Case {
        uint8_t revision;
        bool made, b0;
    };
    for (const Case k : {Case{0x81, true, false}, Case{0x00, true, false}, Case{0xC9, true, true},
                         Case{0x10, true, true}, Case{0x20, false, false}}) {
        Camera c;
        c.board.vorod(0).set_reg(0x0000, k.revision);
        bool made = false;
        uint32_t mask = 0;
        onK9x(
            c,
            [&](Configured& y) {
                CSMBusController* smb = nullptr;
                for (uint32_t ch = 4; ch < 8 && !smb; ++ch)
                    smb = y.sc->SMBInstanceGet(ch);  // the board's first on bus 0
                made = smb != nullptr;
                if (smb) mask = static_cast<CSMBusControllerVorodBridge*>(smb)->CommandIdMask();
            },
            2000000);
        EXPECT_EQ(made, k.made) << std::hex << int(k.revision);
        if (k.made) {
            EXPECT_EQ(mask, k.b0 ? 63u : 15u) << std::hex << int(k.revision);
        }
        EXPECT_EQ(Camera::count("Unsupported chip revision 0x20") > 0, !k.made);
    }
}

// The board's first bridged master on SPMI bus 0 with the bridge at
// `revision`, with `body` run on it; answers its SIB.
template <typename F>
unsigned onBridgedBus(Camera& c, uint8_t revision, F body) {
    unsigned sib = 0;
    c.board.vorod(0).set_reg(0x0000, revision);
    onK9x(c, [&](Configured& y) {
        CSMBusController* smb = nullptr;
        for (sib = 0; sib < 4 && !smb; ++sib) smb = y.sc->SMBInstanceGet(4 + sib);
        --sib;
        ASSERT_NE(smb, nullptr);
        body(*smb, c.board.vorod(0).sib(sib));
    });
    return sib;
}

// `t` at `address` on every SIB of SPMI bus 0's bridge.
void behindTheBridge(Camera& c, uint8_t address, sim::SmbusTarget* t) {
    for (unsigned n = 0; n < 4; ++n) c.board.vorod(0).sib(n).add_target(address, t);
}

TEST(BridgedSmbus, TransfersReachTheChipsBehindTheBridgeInBothFormats) {
    struct Case {
        uint8_t revision;
        std::vector<uint8_t> firstCommand;  // the write of 0x12 to 0x1E at 0x40, id 1
        size_t longSent;                    // 65 bytes: B0 sends them as chunks of 63 and 1 data bytes
    };
    for (const Case& k :
         {Case{0x81, {0x13, 0x02, 0x80, 0x1E, 0x12}, 68}, Case{0xC9, {0x07, 0x01, 0x80, 0x1E, 0x12}, 72}}) {
        Camera c;
        sim::Cd3710Chip dac;
        sim::QuavChip buck;
        behindTheBridge(c, sim::Cd3710Chip::kAddress, &dac);
        behindTheBridge(c, sim::QuavChip::kAddress, &buck);
        uint32_t st[6] = {9, 9, 9, 9, 9, 9};
        uint8_t id[2] = {}, code = 0;
        size_t sent = 0;
        uint32_t wide[2] = {9, 9}, fits[5] = {9, 9, 9, 9, 9};
        const unsigned n = onBridgedBus(c, k.revision, [&](CSMBusController& smb, sim::VorodSib& sib) {
            const uint8_t limit = 0x1E, value = 0x12, identity = 0x00;
            st[0] = smb.Write(sim::Cd3710Chip::kAddress, &limit, 1, &value, 1, kSMBDefaultTimeout);
            st[1] = smb.Read(sim::Cd3710Chip::kAddress, &identity, 1, id, 2, kSMBDefaultTimeout);
            st[2] = smb.Write(sim::QuavChip::kAddress, uint16_t{0x2000}, uint8_t{0x5C}, 1);  // high priority
            const uint8_t reg[2] = {0x20, 0x02};
            st[3] = smb.ReadWithPriority(sim::QuavChip::kAddress, reg, 2, &code, 1, kSMBDefaultTimeout, 1);
            uint8_t big[65] = {};
            const size_t before = sib.commands(0).size();
            st[4] = smb.Write(0x41, &limit, 1, big, sizeof big - 1, kSMBDefaultTimeout);  // 65 with its sub-address
            sent = sib.commands(0).size() - before;
            st[5] = smb.Read(sim::Cd3710Chip::kAddress, &identity, 1, big, 129, kSMBDefaultTimeout);
            // Wider values go most significant byte first.
            wide[0] = smb.Write(sim::QuavChip::kAddress, uint16_t{0x2100}, uint16_t{0xA1B2}, 0);
            wide[1] = smb.Write(sim::QuavChip::kAddress, uint16_t{0x2200}, uint32_t{0xC1C2C3C4}, 0);
            // A command must leave room in its FIFO (192 LP, 64 HP bytes):
            // a full one never finds room; sub-addresses are at most 4 bytes.
            uint8_t fill[188] = {};
            const uint8_t at[5] = {0x60, 0, 0, 0, 0};
            fits[0] = smb.Write(sim::Cd3710Chip::kAddress, at, 1, fill, 187, kSMBDefaultTimeout);
            fits[1] = smb.Write(sim::Cd3710Chip::kAddress, at, 1, fill, 188, kSMBDefaultTimeout);
            fits[2] = smb.WriteWithPriority(sim::Cd3710Chip::kAddress, at, 1, fill, 59, kSMBDefaultTimeout, 1);
            fits[3] = smb.WriteWithPriority(sim::Cd3710Chip::kAddress, at, 1, fill, 60, kSMBDefaultTimeout, 1);
            fits[4] = smb.Write(sim::QuavChip::kAddress, at, 5, fill, 1, kSMBDefaultTimeout);
        });
        const auto& lp = c.board.vorod(0).sib(n).commands(0);
        ASSERT_GE(lp.size(), k.firstCommand.size());
        EXPECT_EQ(std::vector<uint8_t>(lp.begin(), lp.begin() + 5), k.firstCommand);
        EXPECT_EQ(st[0], 0u);
        EXPECT_EQ(dac.reg(0x1E), 0x12);
        EXPECT_EQ(st[1], 0u);
        EXPECT_EQ(id[0], 0x37);
        EXPECT_EQ(id[1], 0x10);
        EXPECT_EQ(st[2], 0u);
        EXPECT_FALSE(c.board.vorod(0).sib(n).commands(1).empty());
        EXPECT_EQ(buck.reg(0x2000), 0x5C);
        EXPECT_EQ(st[3], 0u);
        EXPECT_EQ(code, buck.reg(0x2002));
        EXPECT_EQ(st[4], 1u);  // nobody at 0x41 (base) or refused (B0)
        EXPECT_EQ(sent, k.longSent);
        EXPECT_EQ(wide[0], 0u);
        EXPECT_EQ(wide[1], 0u);
        EXPECT_EQ(buck.reg(0x2100), 0xA1);
        EXPECT_EQ(buck.reg(0x2101), 0xB2);
        EXPECT_EQ(buck.reg(0x2200), 0xC1);
        EXPECT_EQ(buck.reg(0x2203), 0xC4);
        if (k.revision == 0x81) {  // the base format sends a write as one command
            EXPECT_EQ(fits[0], 0u);
            EXPECT_EQ(fits[1], 3u);
            EXPECT_EQ(fits[2], 0u);
            EXPECT_EQ(fits[3], 3u);
        }
        EXPECT_EQ(fits[4], 1u);
        EXPECT_EQ(st[5], 1u);
    }
}

TEST(BridgedSmbus, ANackIsSkippedAndAStalledBlockFlushedAndRetried) {
    Camera c;
    sim::Cd3710Chip dac;
    behindTheBridge(c, sim::Cd3710Chip::kAddress, &dac);
    uint32_t st[5] = {9, 9, 9, 9, 9};
    uint8_t id[2] = {}, hp[2] = {};
    onBridgedBus(c, 0x81, [&](CSMBusController& smb, sim::VorodSib& sib) {
        const uint8_t identity = 0x00, limit = 0x1E, value = 0x21;
        st[0] = smb.Read(0x33, &identity, 1, id, 2, kSMBDefaultTimeout);  // nobody answers
        st[1] = smb.Read(sim::Cd3710Chip::kAddress, &identity, 1, id, 2, kSMBDefaultTimeout);
        st[3] = smb.ReadWithPriority(0x33, &identity, 1, hp, 2, kSMBDefaultTimeout, 1);
        st[4] = smb.ReadWithPriority(sim::Cd3710Chip::kAddress, &identity, 1, hp, 2, kSMBDefaultTimeout, 1);
        sib.write(0x00, 3);  // the block stops running
        st[2] = smb.Write(sim::Cd3710Chip::kAddress, &limit, 1, &value, 1, 5);
    });
    EXPECT_EQ(st[0], 1u);
    EXPECT_EQ(st[1], 0u);  // the NACKed command was skipped, the FIFO goes on
    EXPECT_EQ(id[0], 0x37);
    EXPECT_EQ(c.board.vorod(0).read(0x3400), 0u);  // the event was cleared
    EXPECT_EQ(st[3], 1u);                          // the same on the high-priority FIFO
    EXPECT_EQ(st[4], 0u);
    EXPECT_EQ(hp[1], 0x10);
    EXPECT_EQ(st[2], 0u);  // the first attempt timed out, was flushed; the retry went through
    EXPECT_EQ(dac.reg(0x1E), 0x21);
    EXPECT_EQ(Camera::count("ms TO\n"), 1u);
}

TEST(BridgedSmbus, K9xFindsItsBiasDacBehindTheSecondBridge) {
    Camera c;
    c.board.vorod(1).set_reg(0x0000, 0xC9);
    bool found = false, level = false;
    onK9x(c, [&](Configured& y) {
        CSMBusController* smb = y.sc->SMBInstanceGet(10);
        ASSERT_NE(smb, nullptr);
        CCD3710 dac("BiasDac", nullptr, smb);
        found = Camera::count("CD3710 VOVO BiasDac 3710") == 1;
        level = dac.SetVoutLevel(CCD3710::eVPOS, 6800.0f);
    });
    EXPECT_TRUE(found) << fwtest::gPrinted;
    EXPECT_TRUE(level);
    EXPECT_EQ(c.board.cd3710(1).reg(0x1F), 41);  // 6800 mV
    EXPECT_EQ(c.board.cd3710(0).stores().size(), 0u);
}

TEST(SystemConfigurator, TheEngineIsSizedForItsPlatform) {
    struct Case {
        uint32_t platform, slots;
    };
    for (const Case k : {Case{245, 64}, Case{0xE4, 68}}) {
        Camera c;
        uint32_t hw = 0, fd = 0, shared = 0, slots = CDSControllerRidez::EngineSlots(k.platform);
        c.run([&] {
            Configured y(k.platform);
            y.sc->CreateISPEngine(slots, CDSControllerRidez::kEngineReserved);
            hw = static_cast<uint32_t>(
                Camera::count("packRegCount[" + std::to_string(slots) + "] vs unpackRegCount[0]"));
            fd = CIspFDRegConfigRidez::configSize;
            shared = CIspEngineClientRidez::nbrOfReq;
            y.sc->DeleteISPEngine();
        });
        EXPECT_EQ(slots, k.slots) << k.platform;
        EXPECT_EQ(hw, 1u) << k.platform;  // every image of the engine is packed
        EXPECT_EQ(fd, k.slots) << k.platform;
        EXPECT_EQ(shared, k.slots - 20) << k.platform;
    }
}

TEST(SystemConfigurator, ADescriptorInTheLastBytesOfTheRegionIsTaken) {
    Camera c;
    bool made[2] = {false, true};
    c.run(
        [&] {
            mapShared();
            const uint32_t d[5] = {0xD2400000u, 0, 0xD2410000u, 0xD2420000u, 0};
            const uint64_t last = kShared + kSharedBytes - sizeof d;  // its 20 bytes end the region
            c.board.kernel().soc().dram().write(last, d, sizeof d);
            {
                Configured y(0x54, {{15, static_cast<uint32_t>(last)}});
                made[0] = y.sc->SpmiInstanceGet(0) != nullptr;
            }
            Configured y(0x54, {{15, static_cast<uint32_t>(last + 4)}});  // one word past it
            made[1] = y.sc->SpmiInstanceGet(0) != nullptr;
        },
        3000000);
    EXPECT_TRUE(made[0]);
    EXPECT_FALSE(made[1]);
    EXPECT_EQ(Camera::count("Fail to wire shared SOC_SPMI boot arg"), 1u);
}

TEST(SystemConfigurator, ZuririEventIsClearedThroughSpmiBusZero) {
    Camera c;
    c.board.vorod(0).set_reg(0x1DC0, 0x42);
    uint32_t cleared = 0, registered = 0;
    c.run(
        [&] {
            mapShared();
            const uint32_t d[5] = {0xD2400000u, 0, 0xD2410000u, 0xD2420000u, 0};
            c.board.kernel().soc().dram().write(kShared + 0x400, d, sizeof d);
            Configured y(0x54, {{15, static_cast<uint32_t>(kShared + 0x400)}});
            volatile unsigned long sem = 0;
            registered = y.sc->ZuririInterruptCtrl(true, &sem);
            cleared = y.sc->ZuririIntEventClear();
            y.sc->ZuririInterruptCtrl(false, &sem);
        },
        2000000);
    EXPECT_EQ(registered, 1u);
    EXPECT_EQ(cleared, 1u);
    EXPECT_EQ(c.board.vorod(0).written(0x1DC0), (std::vector<uint8_t>{0x42}));  // the byte written back
}

TEST(SystemConfigurator, ABridgedBusWithoutItsSpmiControllerIsSkipped) {
    Camera c;
    uint32_t st = 0, zuriri = 9;
    bool none = false;
    c.run(
        [&] {
            mapShared();
            const uint32_t d[5] = {0xD2400000u, 0, 0, 0xD2420000u, 0};  // no base for bus 0
            c.board.kernel().soc().dram().write(kShared + 0x400, d, sizeof d);
            Configured y(0x54, {{15, static_cast<uint32_t>(kShared + 0x400)}});
            none = y.sc->SpmiInstanceGet(0) == nullptr && y.sc->SMBInstanceGet(6) == nullptr;
            st = y.sc->SmbBridgeControllerInit(6, nullptr) + y.sc->SmbBridgeControllerInit(16, nullptr);
            volatile unsigned long sem = 0;
            zuriri = y.sc->ZuririInterruptCtrl(true, &sem) + y.sc->ZuririIntEventClear() +
                     static_cast<uint32_t>(y.sc->ZuririIntTimeStamp());
        },
        2000000);
    EXPECT_TRUE(none);
    EXPECT_EQ(st, 2u);
    EXPECT_EQ(zuriri, 0u);
    EXPECT_EQ(Camera::count("SOC_SPMI bus 0 base 0 refused"), 1u);
    EXPECT_EQ(Camera::count("SPMI_0 missing, skip bus 6"), 1u);
    EXPECT_EQ(Camera::count("Invalid I2C bus 16"), 1u);
}

}  // namespace
}  // namespace camtest
