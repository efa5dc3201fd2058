// The link receivers: the serial link's shared helpers (iTrim tuning,
// polling, bit widths) and the simulation's dummy; the CSI-2 receiver's
// register writes, its recovery paths and its interrupt routine, over a
// plain register block whose soft reset clears itself.
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/tests/camera_rig.h"
#include "ziv/device.h"

namespace camtest {
namespace {

constexpr uint64_t kCsiOffset = 0x180000;  // a free stretch of the ISP window
constexpr uint64_t kCsiBase = sim::ZizazozBoard::kIspBase + kCsiOffset;
constexpr uint32_t kLimit = 0x40;

void* csiBase() { return reinterpret_cast<void*>(kCsiBase); }

struct Link : CLPDP {
    Link() : CLPDP("Lpdp", nullptr, nullptr, 7, kLimit) {}
};

TEST(CameraLink, ReceiverTuningAppliesValidTrimsAndKeepsTheRest) {
    struct Case {
        std::vector<uint32_t> values;
        uint32_t result, rx0, rx1;
        size_t illegal, warnings;
    };
    const Case cases[] = {
        {{0x12}, 0, 0x12, 0x12, 0, 0},              // one value serves both receivers
        {{kLimit}, 1, 7, 7, 2, 0},                  // the limit itself is out of range, logged per receiver
        {{0x11, 0x22, 0x33}, 0, 0x11, 0x22, 0, 1},  // the third is ignored with a warning
        {{0, 0x22}, 1, 7, 0x22, 1, 0},              // zero is never a trim
        {{}, 1, 7, 7, 0, 1},                        // no value at all
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t result = 0, rx0 = 0, rx1 = 0;
        c.run([&] {
            Link link;
            std::vector<uint32_t> v = k.values;
            v.push_back(0x13);  // past the count: never read
            result = link.ReceiverTuningSet(v.data(), static_cast<uint32_t>(k.values.size()));
            rx0 = link.ITrimGet(0);
            rx1 = link.ITrimGet(1);
        });
        SCOPED_TRACE(k.values.size());
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(rx0, k.rx0);
        EXPECT_EQ(rx1, k.rx1);
        EXPECT_EQ(Camera::count("Illegal LPDP iTrim value"), k.illegal);
        EXPECT_EQ(Camera::count("WRN: "), k.warnings);
    }
    uint32_t nullResult = 0;
    Camera c;
    c.run([&] {
        Link link;
        nullResult = link.ReceiverTuningSet(nullptr, 2);
    });
    EXPECT_EQ(nullResult, 1u);
    EXPECT_EQ(Camera::count("Lpdp: ReceiverTuningSet: Invalid NULL tuning param"), 1u);
}

TEST(CameraLink, TimeoutPollCountsReadsAndPauses) {
    Camera c;
    uint32_t miss = 0, missNow = 0, hit = 0;
    uint64_t missUs = 0, missNowUs = 0;
    c.board.isp().poke(kCsiOffset, 0x5);
    sim::Clock& clock = c.board.kernel().soc().clock();
    auto nowUs = [&] { return clock.ticks_to_us(clock.now()); };
    c.run([&] {
        uint64_t t0 = nowUs();
        missNow = CLPDP::TimeoutPoll(0, kCsiBase, 0xF, 0x4, 0);
        missNowUs = nowUs() - t0;
        t0 = nowUs();
        miss = CLPDP::TimeoutPoll(0, kCsiBase, 0xF, 0x4, 3);
        missUs = nowUs() - t0;
        hit = CLPDP::TimeoutPoll(0, kCsiBase, 0x4, 0x4, 0);
    });
    EXPECT_EQ(missNow, 2u);
    EXPECT_LT(missNowUs, 1000u);
    EXPECT_EQ(miss, 2u);
    EXPECT_GE(missUs, 3000u);
    EXPECT_LT(missUs, 4000u);
    EXPECT_EQ(hit, 0u);
    size_t reads = 0;
    for (const auto& a : c.board.isp().log()) reads += a.offset == kCsiOffset && !a.write;
    EXPECT_EQ(reads, 1u + 4u + 1u);
}

TEST(CameraLink, PixelFormatsMapToLinkBitWidths) {
    const std::pair<eFEPixelFormat, uint32_t> cases[] = {{kFEPixel8, 96},   {kFEPixel10, 128}, {kFEPixel12, 160},
                                                         {kFEPixel14, 192}, {kFEPixel16, 224}, {7, 128}};
    for (auto [format, width] : cases) EXPECT_EQ(CLPDP::MapSensorPixelFormatToLPDPBitWidth(format), width) << format;
}

TEST(CameraLink, DummyRecordsWhatItIsToldAndReadsTheChannelsSideBands) {
    Camera c;
    uint32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0, written = 0;
    bool filter0 = true, filter1 = false;
    int32_t primary = 0, alternate = 0, missing = 0, poll = 0;
    c.run([&] {
        auto* table = new CConnectivityTable("ConnectivityTable", nullptr);
        sVirtualChannel vc[2] = {EmptyVirtualChannel(0), EmptyVirtualChannel(1)};
        vc[1].connectivity.sideBand = 3;
        vc[1].connectivity.sideBandAlt = 4;
        table->ConnectivityTableUpdate(vc, sizeof vc, nullptr, 0);
        CLPDPDummy dummy("LPDP", nullptr, csiBase(), 0);
        w0 = dummy.Width();
        h0 = dummy.Height();
        filter0 = dummy.ExternalFilter();
        dummy.ResolSet(640, 480);
        dummy.PHYExternalFilterEnable(true);
        w1 = dummy.Width();
        h1 = dummy.Height();
        filter1 = dummy.ExternalFilter();
        primary = dummy.SidebandDMAConfig(1, eSideBandPrimary, 0, nullptr);
        alternate = dummy.SidebandDMAConfig(1, eSideBandAlternate, 0, nullptr);
        missing = dummy.SidebandDMAConfig(2, eSideBandPrimary, 0, nullptr);
        poll = static_cast<int32_t>(dummy.DPRXCLaneClockRecoveryDonePoll(0, 0, 0) + dummy.LinkTraining(0, kFEPixel10));
        const sLPDPLaneConfig list[] = {{0x40, 0xA}, {0x44, 0xB}};
        dummy.sendWR(2, list);
        written = ZIV_reg_read32(kCsiBase + 0x44);
        dummy.DPRXCPrintLaneStatus(0, "Lanes", 3);
        delete table;
    });
    EXPECT_EQ(w0, 1920u);
    EXPECT_EQ(h0, 1080u);
    EXPECT_FALSE(filter0);
    EXPECT_EQ(w1, 640u);
    EXPECT_EQ(h1, 480u);
    EXPECT_TRUE(filter1);
    EXPECT_EQ(primary, 3);
    EXPECT_EQ(alternate, 4);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(poll, 1);
    EXPECT_EQ(written, 0xBu);
    EXPECT_EQ(c.board.isp().writes(kCsiOffset + 0x40), (std::vector<uint32_t>{0xA}));
    EXPECT_EQ(Camera::count("DPRXCPrintLaneStatus: Lanes: L:3 Not Supported"), 1u);
}

// The CSI-2 receiver over the ISP window; the soft reset bit clears itself
// unless `stuckReset`, and the D-PHY word holds what is written unless
// `stuckPhy`.
struct Csi : Camera {
    explicit Csi(bool stuckReset = false, bool stuckPhy = false) {
        board.isp().set_on_write([this, stuckReset, stuckPhy](uint64_t offset, uint32_t value) {
            if (offset == kCsiOffset + csi2::kControl && !stuckReset) board.isp().poke(offset, value & ~0x10u);
            if (offset == kCsiOffset + csi2::kDphyControl && stuckPhy) board.isp().poke(offset, 0);
        });
    }
    std::vector<uint32_t> writes(uint64_t reg) { return board.isp().writes(kCsiOffset + reg); }
};

TEST(CameraLink, Csi2RegistersTakeTheirFields) {
    Csi c;
    c.board.isp().poke(kCsiOffset + csi2::kDataFormat, 0xFFFFFF00);
    c.board.isp().poke(kCsiOffset + csi2::kVersion, 0x0102);
    uint32_t version = 0;
    c.run([&] {
        CMipiCsi2 csi("Csi0", nullptr, csiBase(), 40);
        csi.DphyControl(true, eCSI2Lanes4, 0xFF, 0);
        csi.DphyControl(false, eCSI2Lanes2, 0, 0);
        csi.DphyControl(true, eCSI2Lanes1, 0x41, 0);
        csi.DataFormatSet(kFEPixel16);
        csi.DataFormatSet(kFEPixel12);
        csi.DataLaneCountSet(eCSI2Lanes3);
        csi.InterruptEnable(0x30);
        csi.InterruptEnable(0x1);
        csi.InterruptDisable(0x10);
        csi.InterruptEnable(0);
        csi.InterruptDisable(0);
        csi.ResolSet(0x12345, 0x10438);
        csi.AnalogControl(0x1234, 0x5678);
        csi.ClearAllInt();
        version = csi.VersionGet();
    });
    EXPECT_EQ(c.writes(csi2::kDphyControl),
              (std::vector<uint32_t>{0xFE00000F, 0xFE00000C, 0x0A000001 | 1u << 25, 0x12345678}));
    EXPECT_EQ(c.writes(csi2::kDataFormat),
              (std::vector<uint32_t>{0xFFFFFF00 | 0x2B << 2, 0xFFFFFF00 | 0x2C << 2, 0xFFFFFF00 | 0x2C << 2 | 2}));
    EXPECT_EQ(c.writes(csi2::kInterruptEnable), (std::vector<uint32_t>{0x30, 0x31, 0x21, 0xFFFFFFFF, 0}));
    EXPECT_EQ(c.writes(csi2::kFrameSize), (std::vector<uint32_t>{0x23450438}));
    EXPECT_EQ(c.writes(csi2::kInterruptStatus), (std::vector<uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(version, 0x0102u);
}

TEST(CameraLink, Csi2RecoverRestoresTheBlockInOrder) {
    Csi c;
    c.run([&] {
        CMipiCsi2 csi("Csi0", nullptr, csiBase(), 40);
        csi.DphyControl(true, eCSI2Lanes2, 0, 0);
        csi.DataFormatSet(kFEPixel10);
        csi.InterruptEnable(0x7);
        ZIV_reg_write32(kCsiBase + csi2::kLinkConfig, 0x99);
        csi.ResolSet(1920, 1080);
        c.board.isp().clear_log();
        csi.AllRegRecover();
    });
    std::vector<std::pair<uint64_t, uint32_t>> written;
    for (const auto& a : c.board.isp().log())
        if (a.write) written.emplace_back(a.offset - kCsiOffset, a.value);
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {csi2::kDphyControl, 0x2}, {csi2::kControl, 0x10},        {csi2::kFrameSize, 1920u << 16 | 1080},
        {csi2::kLinkConfig, 0x99}, {csi2::kInterruptEnable, 0x7}, {csi2::kDataFormat, 0x2B << 2},
        {csi2::kDphyControl, 0x3}, {csi2::kControl, 1u << 16},    {csi2::kControl, 1}};
    EXPECT_EQ(written, expected);
}

TEST(CameraLink, Csi2ErrorRecoverReportsAStuckResetOrHandshake) {
    const std::tuple<bool, bool, uint32_t> cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}};
    for (auto [stuckReset, stuckPhy, expected] : cases) {
        Csi c(stuckReset, stuckPhy);
        uint32_t result = 9;
        c.run([&] {
            CMipiCsi2 csi("Csi0", nullptr, csiBase(), 40);
            result = csi.ErrorRecover();
        });
        EXPECT_EQ(result, expected) << stuckReset << stuckPhy;
        const size_t handshakes = stuckReset ? 0 : stuckPhy ? csi2::kRecoverTries : 2;
        EXPECT_EQ(c.writes(csi2::kDphyControl).size(), handshakes);
        if (handshakes == 2) {
            EXPECT_EQ(c.writes(csi2::kDphyControl), (std::vector<uint32_t>{1, 0}));
        }
    }
}

struct Reported {
    int calls = 0;
    uint32_t source = 0, status = 0;
};

void record(void* context, uint32_t source, uint32_t status) {
    auto* r = static_cast<Reported*>(context);
    ++r->calls;
    r->source = source;
    r->status = status;
}

TEST(CameraLink, Csi2InterruptClearsWhatItSawAndReportsOnlyErrors) {
    Csi c;
    Reported reported;
    uint32_t errorsBefore = 0, errorsAfter = 0, last = 0;
    c.run([&] {
        CMipiCsi2 csi("Csi0", nullptr, csiBase(), 40);
        ZIV_reg_write32(kCsiBase + csi2::kInterruptStatus, 0x3);
        CMipiCsi2::ISR(&csi);  // no callback yet: acknowledged only
        csi.InstallCallback(&record, &reported);
        ZIV_reg_write32(kCsiBase + csi2::kInterruptStatus, 0xF0000000);
        CMipiCsi2::ISR(&csi);
        errorsBefore = csi.ErrorCountGet();
        ZIV_reg_write32(kCsiBase + csi2::kInterruptStatus, 0x10000004);
        CMipiCsi2::ISR(&csi);
        errorsAfter = csi.ErrorCountGet();
        last = csi.LastInterruptStatus();
        csi.ErrorReport();
    });
    EXPECT_EQ(c.writes(csi2::kInterruptStatus),
              (std::vector<uint32_t>{0x3, 0x3, 0xF0000000, 0xF0000000, 0x10000004, 0x10000004}));
    EXPECT_EQ(errorsBefore, 0u);
    EXPECT_EQ(errorsAfter, 1u);
    EXPECT_EQ(reported.calls, 1);
    EXPECT_EQ(reported.source, static_cast<uint32_t>(kCsiBase + csi2::kInterruptStatus));
    EXPECT_EQ(reported.status, 0x10000004u);
    EXPECT_EQ(last, 0x10000004u);
    EXPECT_EQ(Camera::count("Csi0: MIPI error (interrupt source = 0x10000004)"), 1u);
}

TEST(CameraLink, Csi2LineReachesTheRoutineThroughTheInterruptManager) {
    constexpr unsigned kLine = 40;
    Camera c;
    uint32_t pending = 0;
    auto raise = [&](uint32_t bits) {
        pending |= bits;
        c.board.isp().poke(kCsiOffset + csi2::kInterruptStatus, pending);
        c.board.kernel().intc().set_line(kLine, pending != 0);
    };
    // Write 1 to clear; the line follows the status.
    c.board.isp().set_on_write([&](uint64_t offset, uint32_t value) {
        if (offset != kCsiOffset + csi2::kInterruptStatus) return;
        pending &= ~value;
        c.board.isp().poke(offset, pending);
        c.board.kernel().intc().set_line(kLine, pending != 0);
    });
    Reported reported;
    uint32_t errors = 0, last = 0;
    bool maskedLive = true, maskedAfter = false;
    c.run([&] {
        auto* csi = new CMipiCsi2("Csi0", nullptr, csiBase(), kLine);
        csi->InstallCallback(&record, &reported);
        maskedLive = c.board.kernel().intc().line_masked(kLine);
        raise(0x5);
        ZIV_scheduler_pause(100);
        errors = csi->ErrorCountGet();
        last = csi->LastInterruptStatus();
        delete csi;
        // A receiver that still raises its line after tear-down finds it
        // masked: nobody is left to clear it.
        maskedAfter = c.board.kernel().intc().line_masked(kLine);
    });
    EXPECT_FALSE(maskedLive);
    EXPECT_TRUE(maskedAfter);
    EXPECT_EQ(reported.calls, 1);
    EXPECT_EQ(reported.status, 0x5u);
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(last, 0x5u);
    EXPECT_EQ(pending, 0u);
}

}  // namespace
}  // namespace camtest
