// The IMX414's second engineering sample against the IMX414 model set up
// as one: its module type from the reference bytes, the certificate
// stream of its fuse type, provisioning from the unique id, its shorter
// mode lists with the charge pump, and its two extra test patterns.
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "camera/hardware/sensors/imx414/image_sensor_imx414es2.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx414_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx414Sensor;
using Es2 = CImageSensorIMX414ES2;
constexpr uint16_t kLinkPatternReg = 0x099C;  // the sample's link patterns: 1 PRBS7, 2 D10.2

struct Rig : SensorRig<Chip> {
    Rig(Camera& c, uint8_t fuse, uint8_t frev0, uint8_t frev1)
        : SensorRig(c, imx414::kAddress, [](sConnectivity& k) {
              k.hsOutputVoltage = 300;
              k.inputClock = 1;
          }) {
        chip.set_identity({0x04, 0x14, 0, 0, 0, 0, 0, 0});
        chip.set_es2(fuse, frev0, frev1);
    }
};

Es2* attach(CSMBusController* bus, const void* module = nullptr) {
    CImageSensorIMX414* s = CImageSensorIMX414::IsAttached(bus, "IMX414", nullptr, module, 0, 0);
    return static_cast<Es2*>(s);
}

// The type from the reference bytes (frev1 must be 1), the stream from the
// fuse type: 2086 writes for fuse 4, 2157 for fuse 8, each from its first
// register and closed by 0x1103 and 0x1113; another fuse type has none.
TEST(Imx414Es2, ReferenceBytesPickTheTypeAndTheFusePicksTheStream) {
    struct Case {
        uint8_t fuse, frev0, frev1;
        bool tn;
        uint32_t certs;
        uint16_t first, lastBelow;
        const char* line;
    };
    const Case cases[] = {{4, 0x22, 1, true, 2086, 0x1200, 0x2824, "IMX414ES2: fuse 04 ref 2201 TN, non-Provisioned"},
                          {4, 0xEA, 1, false, 2086, 0x1204, 0x2824, "IMX414ES2: fuse 04 ref ea01 TY, non-Provisioned"},
                          {8, 0x32, 1, true, 2157, 0x1201, 0x2868, "IMX414ES2: fuse 08 ref 3201 TN, non-Provisioned"},
                          {8, 0xF2, 1, false, 2157, 0x1207, 0x2868, "IMX414ES2: fuse 08 ref f201 TY, non-Provisioned"},
                          {6, 0x22, 1, true, 0, 0, 0, "IMX414ES2: fuse 06 ref 2201 TN, non-Provisioned"},
                          // Reference byte 1 is identity byte 7: made directly, a 0 there
                          // is no known type, and the type stays TY.
                          {4, 0x1A, 0, false, 2086, 0x1204, 0x2824, "IMX414ES2: fuse 04 ref 1a00 TY, non-Provisioned"}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c, k.fuse, k.frev0, k.frev1);
        bool es2 = false, tn = !k.tn;
        uint32_t certs = 9;
        std::vector<sSensorRegister> cert;
        r.run([&](CSMBusController* bus) {
            if (k.frev1 != 1) r.chip.set_powered(true);
            Es2* s = k.frev1 == 1 ? attach(bus) : new Es2("IMX414", nullptr, bus, nullptr);
            ASSERT_NE(s, nullptr);
            es2 = s->FuseType() == k.fuse && s->Frev0() == k.frev0 && s->Frev1() == k.frev1;
            tn = s->ModuleTypeTN();
            certs = s->CertCount();
            if (s->CertList()) cert.assign(s->CertList(), s->CertList() + s->CertCount());
            delete s;
        });
        EXPECT_TRUE(es2);
        EXPECT_EQ(tn, k.tn) << int{k.frev0};
        EXPECT_EQ(certs, k.certs) << int{k.fuse};
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        EXPECT_EQ(Camera::count("unrecognized fuse type 6"), k.fuse == 6 ? 1u : 0u);
        EXPECT_EQ(Camera::count("IMX414ES2: ERROR fref 1a00 TN"), k.frev1 == 0 ? 1u : 0u);
        if (!k.certs) continue;
        ASSERT_EQ(cert.size(), k.certs);
        EXPECT_EQ(cert.front().reg, k.first);
        EXPECT_LT(cert[k.certs - 3].reg, k.lastBelow);
        EXPECT_EQ(cert[k.certs - 2].reg, 0x1103);
        EXPECT_EQ(cert[k.certs - 1].reg, 0x1113);
        EXPECT_EQ(cert[k.certs - 1].value, 1);
    }
}

// Without a host record the clock list runs and the id is read at 0x1013;
// a host record's id (bytes 5120-5135 of its image) is taken without a read.
TEST(Imx414Es2, TheUniqueIdDecidesProvisioning) {
    struct Case {
        bool record, id;
        const char* line;
    };
    const Case cases[] = {{false, true, "Provisioned"}, {false, false, "non-Provisioned"}, {true, true, "Provisioned"}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c, 4, 0x22, 1);
        std::array<uint8_t, 16> uid{};
        if (k.id && !k.record) uid[5] = 0x5A;
        r.chip.set_unique_id(uid);
        std::vector<uint8_t> module(36 + 5136, 0);
        const uint32_t size = 5136;
        memcpy(module.data() + 32, &size, 4);
        if (k.record) module[36 + 5120 + 15] = 0x77;
        bool required = !k.id;
        r.run([&](CSMBusController* bus) {
            Es2* s = attach(bus, k.record ? module.data() : nullptr);
            ASSERT_NE(s, nullptr);
            required = s->IsBootRequired();
            delete s;
        });
        EXPECT_EQ(required, k.id);
        const std::string line = std::string("IMX414ES2: fuse 04 ref 2201 TN, ") + k.line;
        EXPECT_EQ(Camera::count(line.c_str()), 1u) << line;
        EXPECT_EQ(r.chip.written_to(0x1210).empty(), k.record);  // the clock list only without a record
    }
}

// The 80-write list, the charge pump's divider and the link after the
// boot (skipped: the part reports itself booted); no reset before, no
// input clock after. A boot after power-up sends the clock list and the
// certificate stream.
TEST(Imx414Es2, SettingsBootThenSendTheShortListAndTheChargePump) {
    Camera c;
    Rig r(c, 4, 0x22, 1);
    uint32_t answer = 9;
    size_t writes = 0, certs = 0;
    std::string lines;
    r.run([&](CSMBusController* bus) {
        Es2* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        const size_t before = r.chip.bytes_written();
        const std::string linesBefore = r.lineLog;
        answer = s->InitSettingsSet(3u);
        writes = r.chip.bytes_written() - before;
        lines = r.lineLog.substr(linesBefore.size());
        s->PowerOff();
        s->PowerOn();
        EXPECT_EQ(s->Boot(), 1u);
        certs = r.chip.certificate_writes();
        delete s;
    });
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(Camera::count("YO ES2 Sensor C0000 Config FW Ver: 0.1.2, Cfg#: 3"), 1u);
    EXPECT_EQ(certs, 2u + 2084u);  // 0x1210-0x1211, then the stream's
    EXPECT_EQ(Camera::count("Fail to"), 0u);
    // The list, the charge pump's two bytes, the swing's two, ALPM and the rate's two.
    EXPECT_EQ(writes, 80u + 2u + 2u + 1u + 2u);
    EXPECT_EQ(r.chip.reg(0x060D), 9);
    EXPECT_EQ(r.chip.reg(0x0611), 9);
    EXPECT_EQ(r.chip.written_to(imx414::kInputClock).size(), 1u);  // the ES2 list's own only
    EXPECT_EQ(r.chip.word(imx414::kOutputWidth), 3392u);
    EXPECT_TRUE(lines.empty()) << lines;  // no power cycle
}

// Patterns 7 and 8 wait for the stream: held while not streaming and set
// 320 ms into the next start; pattern 3 is the IMX414's green.
TEST(Imx414Es2, TheLinkPatternsWaitForTheStream) {
    Camera c;
    Rig r(c, 4, 0x22, 1);
    uint16_t pending = 0, after = 0;
    size_t heldWrites = 9;
    uint64_t took = 0;
    r.run([&](CSMBusController* bus) {
        Es2* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        const size_t before = r.chip.bytes_written();
        s->TestPatternSet(8, true);
        heldWrites = r.chip.bytes_written() - before;
        pending = s->PendingTestPattern();
        const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        s->StreamingStart();
        took = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
        after = s->PendingTestPattern();
        s->TestPatternSet(3, true);
        s->StreamingStop();
        delete s;
    });
    EXPECT_EQ(pending, 8);
    EXPECT_EQ(heldWrites, 0u);
    EXPECT_EQ(after, Es2::kNoPattern);
    EXPECT_EQ(r.chip.written_to(kLinkPatternReg), std::vector<uint8_t>{2});
    EXPECT_GE(took, 320000u);
    EXPECT_EQ(r.chip.word(imx414::kTestPattern), 1u);
    EXPECT_EQ(r.chip.word(imx414::kTestGreenR), 0x3FFu);
    EXPECT_EQ(Camera::count("IMX414 ES2: TestPatternSet idx 8 - 1"), 2u);  // held, then applied
}

// A provisioned sample without the host's sequence boots nothing.
TEST(Imx414Es2, AProvisionedSampleNeedsTheHostsSequence) {
    Camera c;
    Rig r(c, 8, 0xEA, 1);
    std::array<uint8_t, 16> uid{};
    uid[0] = 1;
    r.chip.set_unique_id(uid);
    uint32_t booted = 9;
    size_t certs = 9;
    r.run([&](CSMBusController* bus) {
        Es2* s = attach(bus);
        ASSERT_NE(s, nullptr);
        booted = s->Boot();
        certs = r.chip.certificate_writes();
        delete s;
    });
    EXPECT_EQ(booted, 0u);
    EXPECT_EQ(Camera::count("IMX414: no boot sequence available!"), 1u);
    EXPECT_EQ(certs, 2u);  // the constructor's clock list only
}

}  // namespace
}  // namespace camtest
