// The connectivity table base: the single instance, copying a board's
// records within the six channels and three groups, the camera mask, the
// group marks, GPIO entries and the "info" text the host reads.
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

std::vector<sVirtualChannel> channels(size_t n) {
    std::vector<sVirtualChannel> list;
    for (size_t i = 0; i < n; ++i) {
        sVirtualChannel vc = EmptyVirtualChannel(static_cast<int32_t>(i));
        vc.connectivity.sensorBus = static_cast<int32_t>(i % 4);
        list.push_back(vc);
    }
    return list;
}

TEST(ConnectivityTable, MasksGroupsAndASecondTableLeavesTheFirst) {
    Camera c;
    uint32_t bits = 0;
    int32_t marks[6] = {};
    bool firstStays = false, secondBlank = false;
    c.run([&] {
        auto* table = new CConnectivityTable("ConnectivityTable", nullptr);
        auto list = channels(6);
        list[3].connectivity.sensorBus = -1;
        const sMultiChannel group = {-1, -1, 2, {0, 4, 0}, 0};
        table->ConnectivityTableUpdate(list.data(), list.size() * sizeof(sVirtualChannel), &group, sizeof group);
        bits = table->GetCameraEnableBits();
        table->AssignMultiChannelToVC();
        for (int i = 0; i < 6; ++i) marks[i] = table->vcList[i].multiChannel;
        auto* second = new CConnectivityTable("Second", nullptr);
        firstStays = CConnectivityTable::instance == table;
        secondBlank = second->vcCount == 0;
        delete second;
        firstStays = firstStays && CConnectivityTable::instance == table;
        delete table;
    });
    EXPECT_EQ(bits, 0x37u);
    EXPECT_EQ(std::vector<int32_t>(marks, marks + 6), (std::vector<int32_t>{0, -1, -1, -1, 0, -1}));
    EXPECT_TRUE(firstStays);
    EXPECT_TRUE(secondBlank);
    EXPECT_EQ(Camera::count("ERR: system spec already exists!"), 1u);
    EXPECT_EQ(CConnectivityTable::instance, nullptr);
}

TEST(ConnectivityTable, FourteenRecordsKeepSixAndGroupsKeepThree) {
    Camera c;
    uint64_t vcs = 0, mcs = 0;
    int32_t sentinel = 0;
    c.run([&] {
        auto* table = new CConnectivityTable("ConnectivityTable", nullptr);
        auto list = channels(14);
        // Counts past the three members a group holds; the word after them is not a member.
        std::vector<sMultiChannel> groups(5, sMultiChannel{-1, -1, 5, {7, 8, 9}, 1});
        table->ConnectivityTableUpdate(list.data(), list.size() * sizeof(sVirtualChannel), groups.data(),
                                       groups.size() * sizeof(sMultiChannel));
        vcs = table->vcCount;
        mcs = table->mcCount;
        table->AssignMultiChannelToVC();  // members 7..9 name no channel
        sentinel = table->vcList[5].channel + 10 * table->vcList[1].multiChannel;
        delete table;
    });
    EXPECT_EQ(vcs, 6u);
    EXPECT_EQ(mcs, 3u);
    EXPECT_EQ(sentinel, 5 - 10);  // channel 1 stays in no group
}

TEST(ConnectivityTable, GpioEntryBeyondTheMapIsNull) {
    Camera c;
    const sGpioMapEntry map[2] = {{nullptr, 1, {}, "A"}, {nullptr, 2, {}, "B"}};
    const sGpioMapEntry* inside = nullptr;
    const sGpioMapEntry* beyond = &map[0];
    c.run([&] {
        CConnectivityTable table("ConnectivityTable", nullptr);
        table.gpioMap = map;
        table.gpioCount = 2;
        inside = table.GpioEntryGet(1);
        beyond = table.GpioEntryGet(2);
    });
    EXPECT_EQ(inside, &map[1]);
    EXPECT_EQ(beyond, nullptr);
    EXPECT_EQ(Camera::count("gpio 2 not exist!"), 1u);
}

TEST(ConnectivityTable, InfoPrintsChannelsGroupsAndTheSystemRecord) {
    Camera c;
    c.run([&] {
        CConnectivityTable table("ConnectivityTable", nullptr);
        auto list = channels(2);
        strcpy(list[0].connectivity.name, "BackWide");
        list[0].connectivity.focusBus = 1;
        list[0].connectivity.sif = 0;
        list[1].connectivity.sensorBus = -1;
        const sMultiChannel group = {-1, -1, 2, {0, 2, 0}, 0};
        table.ConnectivityTableUpdate(list.data(), 2 * sizeof(sVirtualChannel), &group, sizeof group);
        table.GetCameraEnableBits();
        table.AssignMultiChannelToVC();
        table.sysConfig.pmuType = 4;
        table.Info();
    });
    EXPECT_EQ(Camera::count(
                  "   VC (0) BackWide    I2C(sensor  0 focus  1 strobeA -1 strobeB -1), MultiC  0, SIF  0, MIPI -1\n"),
              1u);
    EXPECT_EQ(Camera::count(
                  "   VC (1)             I2C(sensor -1 focus -1 strobeA -1 strobeB -1), MultiC -1, SIF -1, MIPI -1\n"),
              1u);
    EXPECT_EQ(Camera::count("   MultiC (#0): tot 2, Master -1 Master3A -1 ( 0, 2, )\n"), 1u);
    EXPECT_EQ(Camera::count("    cameraEnableBits:       1\n"), 1u);
    EXPECT_EQ(Camera::count("    pmuType:                4\n"), 1u);
    EXPECT_EQ(Camera::count("    bMultiCamExtra:         1\n"), 1u);
}

// A GPIO source with an ADC on line 1 (voltage channel 0, no current).
class AdcGpio : public CGPIODriver {
public:
    AdcGpio() : CGPIODriver("AdcGpio", nullptr, 0, 4) { self = this; }
    ~AdcGpio() override { self = nullptr; }
    uint32_t GpioSet(uint32_t, bool) override { return 0; }
    uint32_t GpioRead(uint32_t line) override { return line == 1; }
    uint32_t GetAdcChannel(uint32_t line, int& v, int& i) override {
        if (line != 1) return 0;
        v = 0;
        i = -1;
        return 1;
    }
    float GetOutputs(uint32_t channel, bool) override { return channel == 0 ? 1800.0f : 0.0f; }
    static CGPIODriver* get() { return self; }
    static AdcGpio* self;
};
AdcGpio* AdcGpio::self = nullptr;
CGPIODriver* none() { return nullptr; }

TEST(ConnectivityTable, GpioInfoShowsLevelsSharingAndAdcReadings) {
    Camera c;
    static const sGpioMapEntry map[3] = {
        {&AdcGpio::get, 0, {}, "PLAIN"}, {&AdcGpio::get, 1, {}, "MEASURED"}, {&none, 2, {}, "ABSENT"}};
    static const uint32_t shared[1] = {1};
    c.run([&] {
        AdcGpio gpio;
        CConnectivityTable table("ConnectivityTable", nullptr);
        table.gpioMap = map;
        table.gpioCount = 3;
        table.sharedGpioList = shared;
        table.sharedGpioCount = 1;
        table.GpioInfo();
        table.gpioMap = nullptr;
    });
    EXPECT_EQ(Camera::count("00: {AdcGpio.00 alone }, "), 1u);
    EXPECT_EQ(Camera::count("MEASURED   1    <1800 mV, -1 uA>"), 1u);
    EXPECT_EQ(Camera::count("01: {AdcGpio.01 shared}"), 1u);
    EXPECT_EQ(Camera::count("ABSENT"), 0u);
}

}  // namespace
}  // namespace camtest
