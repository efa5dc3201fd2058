// The IMX590 driver against its chip model: the probe by device id and
// module record, the modes and their refusal, the temperature table, the
// frame-rate cap, streaming's frame trigger, and the banks: the CRC-16,
// the spot checks, the differential writes in bursts, the sensor's checksum
// verdict and a bounded busy wait that forgets the bank; the global
// registers, the VBD monitor, spot shifts, the module image's calibration
// and test patterns.
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx590_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;
using S = CImageSensorIMX590;

struct Rig {
    Camera& camera;
    sim::Imx590Sensor chip;
    explicit Rig(Camera& c) : camera(c) { c.board.smbus(kBus).add_target(sim::Imx590Sensor::kAddress, &chip); }
    template <class Body>
    void run(Body body, uint64_t us = 3000000) {
        camera.run(
            [&] {
                CSMBusController* smb = Camera::bus(kBus);
                S* s = S::IsAttached(smb, "IMX590", nullptr, nullptr, 0, 5);
                ASSERT_NE(s, nullptr);
                body(s);
                delete s;
                ZIV_scheduler_pause(3000);
                delete smb;
            },
            us);
    }
};

// A bank image whose spots keep every range and spacing: column c at X
// 7c (+ row parity), row r at Y 9r + 10, both reference spots at X 100.
std::vector<uint8_t> validBank() {
    std::vector<uint8_t> b(S::kBankBytes, 0);
    S::sSpotConfig sp{};
    for (uint32_t n = 0; n < S::kSpots; ++n) {
        const uint32_t r = n / 12, c = n % 12;
        sp.spx[n] = static_cast<uint8_t>(7 * c + 14);
        sp.spy[n] = static_cast<uint8_t>(9 * r + 10);
    }
    sp.refX[0] = sp.refX[1] = 100;
    memcpy(b.data() + 2, &sp, sizeof sp);
    for (uint32_t i = 0x1B4; i < S::kBankBytes; ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}
const S::sSpotConfig& spotsOf(const std::vector<uint8_t>& b) {
    return *reinterpret_cast<const S::sSpotConfig*>(b.data() + 2);
}

TEST(Imx590, ProbeByDeviceIdAndModuleRecord) {
    struct Case {
        uint16_t id;
        uint32_t module;  // 0: none
        bool found, traffic;
    };
    for (const Case& k : {Case{0x0590, 0, true, true}, Case{0x0592, 0, true, true}, Case{0x0591, 0, false, true},
                          Case{0x0590, 0x591, false, false}, Case{0x0590, 0x590, true, true}}) {
        Camera c;
        Rig r(c);
        r.chip.set_device_id(k.id);
        bool found = false;
        c.run([&] {
            CSMBusController* smb = Camera::bus(kBus);
            const uint32_t module[16] = {k.module};
            S* s = S::IsAttached(smb, "IMX590", nullptr, k.module ? module : nullptr, 0, 5);
            found = s != nullptr;
            delete s;
            delete smb;
        });
        EXPECT_EQ(found, k.found) << k.id << " " << k.module;
        EXPECT_EQ(!r.chip.writes().empty(), k.traffic) << k.id << " " << k.module;
        EXPECT_EQ(Camera::count("IMX590: UNRECOGNIZED DID 0591"), k.id == 0x0591 ? 1u : 0u);
    }
}

// The capture's information record: the fixed words, the module record,
// 0xFFFF after it and the last word 2, which names the module's emitter
// (the capture gives the frames' host metadata a projector section for it).
TEST(Imx590, TheInformationRecordEndsWithItsEmitterWord) {
    Camera c;
    Rig r(c);
    uint8_t info[196];
    memset(info, 0xA5, sizeof info);
    r.run([&](S* s) { EXPECT_EQ(s->InfoGet(info), 0u); });
    uint32_t head[4] = {}, last = 0, rate = 9;
    uint16_t nvm = 0, after = 0;
    memcpy(head, info, sizeof head);
    memcpy(&nvm, info + 16, 2);
    memcpy(&rate, info + 20, 4);
    memcpy(&after, info + 188, 2);
    memcpy(&last, info + 192, 4);
    EXPECT_EQ(head[0], 0x10u);
    EXPECT_EQ(head[1], 25000u);
    EXPECT_EQ(head[2], 9u);
    EXPECT_EQ(head[3], 2u);
    EXPECT_EQ(nvm, 2048u);
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(after, 0xFFFFu);
    EXPECT_EQ(last, 2u);
}

TEST(Imx590, ModesRatesAndTemperatures) {
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(12), -10.0f);
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(255), 90.0f);
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(0), -15.0f);
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(6), -12.5f);
    Camera c;
    Rig r(c);
    r.chip.set_temperature_code(24);
    r.chip.set_reg(0x0122, 0x01);  // a VT-PLL of 300, not the nominal 800
    r.chip.set_reg(0x0123, 0x2C);
    uint32_t rate = 0, set13 = 9, set15 = 0, size = 0, width = 0, revision = 9, vtPll = 0;
    int16_t kept = -1;
    float t = 0;
    r.run([&](S* s) {
        revision = s->RevisionIndex();
        vtPll = s->TofPllVtMpyGet();
        set13 = s->ConfigSet(13);
        size = s->FrameDataSize();
        width = s->OutputWidth();
        set15 = s->ConfigSet(15);
        kept = s->CurrentConfigGet();
        rate = s->FrameRateSet(200 * 256);
        t = s->SensorTemperatureReadTrigger();
    });
    EXPECT_EQ(revision, 3u);    // ES3
    EXPECT_EQ(vtPll, 0x012Cu);  // read big-endian from 0x0122 at construction
    EXPECT_EQ(set13, 0u);
    EXPECT_EQ(S::InitIndexOf(13), 12u);
    EXPECT_EQ(size, 126208u);
    EXPECT_EQ(width, 1728u);
    EXPECT_EQ(set15, 1u);
    EXPECT_EQ(kept, 13);
    EXPECT_EQ(rate, 120u * 256u);
    EXPECT_FLOAT_EQ(t, -5.0f);
    EXPECT_EQ(Camera::count("CImageSensorIMX590::ConfigSet 13 12 126208 1728"), 1u);
}

// Data bytes the chip took for registers lo..hi-1, over all its writes.
unsigned bytesTo(const sim::Imx590Sensor& chip, uint16_t lo, uint32_t hi) {
    unsigned n = 0;
    for (const auto& w : chip.writes()) {
        if (w.size() < 3) continue;
        const uint32_t at = uint32_t{w[0]} << 8 | w[1];
        for (uint32_t k = 0; k + 2 < w.size(); ++k) n += at + k >= lo && at + k < hi ? 1 : 0;
    }
    return n;
}

// What each init index sends, as the chip saw it: the bank images inside
// their transfer bracket (a grid the bank check takes), each index's own
// tail, and the revision streams and ES3 entries by chip revision.
TEST(Imx590, InitStreamsByIndexAndRevision) {
    struct Case {
        int16_t mode;
        uint8_t revisionBits;  // 1 ES1, 2 ES2, 3 ES2.1, 4 ES3
        unsigned bankBytes, revisionBytes, es3Bytes, pattern5Bytes, index1Bytes, startFields;
    };
    const Case cases[] = {
        {0, 4, 483, 0, 0, 3, 0, 26},
        {1, 4, 483, 0, 0, 0, 4, 26},
        {2, 4, 483, 0, 0, 0, 0, 26},
        {3, 4, 451, 0, 0, 0, 0, 28},
        {4, 1, 42, 0, 0, 0, 0, 0},
        {4, 2, 42, 1578, 0, 0, 0, 0},
        {4, 3, 42, 1578, 0, 0, 0, 0},
        {4, 4, 42, 1763, 7, 0, 0, 0},
        {12, 4, 42, 1763, 7, 0, 0, 0},
        // Index 7's bit fields write 0x4920 and 0x492C as well.
        {7, 4, 42, 0, 8, 0, 1, 0},
        {7, 2, 42, 0, 1, 0, 1, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_revision(k.revisionBits);
        uint32_t spots = 9;
        r.run([&](S* s) {
            s->ConfigSet(k.mode);
            spots = s->TofValidateBankConfig(reinterpret_cast<const S::sSpotConfig*>(r.chip.bank(0).data() + 2));
        });
        const std::string what = "mode " + std::to_string(k.mode) + " revision " + std::to_string(k.revisionBits);
        EXPECT_EQ(r.chip.bank_bytes_written(), k.bankBytes) << what;
        EXPECT_EQ(r.chip.transfers_ended(), 1u) << what;
        EXPECT_EQ(r.chip.reg(sim::Imx590Sensor::kError), 0u) << what;
        if (k.bankBytes > 50) {
            EXPECT_EQ(spots, 0u) << what;
            EXPECT_EQ(r.chip.bank(0)[0x1B2], 100u) << what;
        }
        EXPECT_EQ(bytesTo(r.chip, 0x3E24, 0x4000) + bytesTo(r.chip, 0x6000, 0x7000), k.revisionBytes) << what;
        if (k.revisionBytes) {
            EXPECT_EQ(r.chip.reg(0x3E25), 0x18u) << what;
        }
        const unsigned es3 = bytesTo(r.chip, 0x492C, 0x492D) + bytesTo(r.chip, 0x4933, 0x4934) +
                             bytesTo(r.chip, 0x40D1, 0x40D2) + bytesTo(r.chip, 0x4408, 0x440C);
        EXPECT_EQ(es3, k.es3Bytes) << what;
        if (k.es3Bytes) {
            EXPECT_EQ(r.chip.reg(0x492C), 6u) << what;
        }
        EXPECT_EQ(bytesTo(r.chip, 0xB901, 0xB904), k.pattern5Bytes) << what;
        EXPECT_EQ(bytesTo(r.chip, 0x4844, 0x4921), k.index1Bytes) << what;
        EXPECT_EQ(bytesTo(r.chip, 0xD200, 0xD220), k.startFields) << what;
        // Every index first sets the link frequency: 2.7 GHz in 200 kHz units.
        EXPECT_EQ(r.chip.reg(0x0228) << 8 | r.chip.reg(0x0229), 13500u) << what;
    }
}

// The init settings' link frequency: the override as a 32-bit value, none
// once ALPM is switched off (0xFFFF), the table's 13500 again after 0.
TEST(Imx590, InitSettingsLinkFrequency) {
    struct Case {
        std::vector<uint32_t> sets;
        std::vector<uint8_t> at0228;  // empty: never written
    };
    const Case cases[] = {{{0x12345678u}, {0x12, 0x34, 0x56, 0x78}}, {{0xFFFFu}, {}}, {{0xFFFFu, 0}, {0x34, 0xBC}}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.run([&](S* s) {
            for (uint32_t f : k.sets) s->MipiFreqConfigSet(f);
            s->ConfigSet(2);
        });
        const std::string what = std::to_string(k.sets.back());
        EXPECT_EQ(bytesTo(r.chip, 0x0228, 0x022C), k.at0228.size()) << what;
        for (size_t i = 0; i < k.at0228.size(); ++i)
            EXPECT_EQ(r.chip.reg(static_cast<uint16_t>(0x0228 + i)), k.at0228[i]) << what;
    }
}

TEST(Imx590, SelfSyncStartTriggersAFrameOutsideModesFourAndFive) {
    for (int16_t mode : {0, 4}) {
        Camera c;
        Rig r(c);
        r.run([&](S* s) {
            s->ConfigSet(mode);
            s->SetSyncMode(4);
            s->StreamingStart();
        });
        EXPECT_EQ(r.chip.reg(0x01F8), mode == 4 ? 0u : 1u) << mode;
        EXPECT_EQ(r.chip.reg(0x4004), 1u);
    }
}

// A spacing refusal's second line: both spots of the pair and their values.
std::string spotPair(const char* axis, uint32_t n, uint32_t v, uint32_t m, uint32_t w) {
    return std::string("spCfg->") + axis + "[" + std::to_string(n) + "] = " + std::to_string(v) + ", spCfg->" + axis +
           "[" + std::to_string(m) + "] = " + std::to_string(w);
}

TEST(Imx590, CrcAndSpotChecks) {
    const char* digits = "123456789";
    EXPECT_EQ(S::BankCrc(reinterpret_cast<const uint8_t*>(digits), 9), 0x4287u);
    EXPECT_EQ(sim::Imx590Sensor::crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x4287u);
    // Each refusal's second line names what the spot failed against: its
    // column's or row's range, or the neighbour it is too close to.
    using Detail = std::string (*)(const S::sSpotConfig&);
    struct Case {
        const char* what;
        void (*edit)(S::sSpotConfig&);
        uint32_t result;
        Detail detail;
    };
    const Case cases[] = {
        {"valid", [](S::sSpotConfig&) {}, 0, nullptr},
        {"spacing 13", [](S::sSpotConfig& s) { s.spx[2] = static_cast<uint8_t>(s.spx[0] + 13); }, 1,
         [](const S::sSpotConfig& s) { return spotPair("spx", 0, s.spx[0], 2, s.spx[2]); }},
        {"spacing 14", [](S::sSpotConfig& s) { s.spx[2] = static_cast<uint8_t>(s.spx[0] + 14); }, 0, nullptr},
        {"reference 140", [](S::sSpotConfig& s) { s.refX[1] = 140; }, 1, nullptr},
        {"reference 139", [](S::sSpotConfig& s) { s.refX[1] = 139; }, 0, nullptr},
        {"spx out of column 2", [](S::sSpotConfig& s) { s.spx[2] = 84; }, 1,
         [](const S::sSpotConfig&) { return std::string("spx:84, spXAddressRanges[2]={14, 83}"); }},
        {"spy out of row 0", [](S::sSpotConfig& s) { s.spy[0] = 0; }, 1,
         [](const S::sSpotConfig&) { return std::string("spy:0, spXAddressRanges[0]={1, 81}"); }},
        {"vertical 8", [](S::sSpotConfig& s) { s.spy[12] = static_cast<uint8_t>(s.spy[0] + 8); }, 1,
         [](const S::sSpotConfig& s) { return spotPair("spy", 0, s.spy[0], 12, s.spy[12]); }},
    };
    Camera c;
    Rig r(c);
    r.run([&](S* s) {
        for (const Case& k : cases) {
            auto b = validBank();
            S::sSpotConfig sp = spotsOf(b);
            k.edit(sp);
            EXPECT_EQ(s->TofValidateBankConfig(&sp), k.result) << k.what;
            if (k.detail) {
                EXPECT_EQ(Camera::count(k.detail(sp)), 1u) << k.what << ": " << k.detail(sp);
            }
        }
    });
}

TEST(Imx590, BankWritesAreWholeThenDifferentialAndCheckedBySensor) {
    Camera c;
    Rig r(c);
    const auto image = validBank();
    auto changed = image;
    changed[0x300] ^= 0xFF;  // one word
    auto badSpots = image;
    badSpots[2 + 2] = static_cast<uint8_t>(badSpots[2] + 13);
    const S::sBankCommand cmd{1, 4, 1, 0, 0};
    uint32_t first = 9, again = 9, refused = 9, one = 9;
    bool w1 = false, w2 = true, w3 = true, w4 = false;
    unsigned bytesFirst = 0, bytesOne = 0;
    r.run([&](S* s) {
        first = s->TofBankConfigSet(&cmd, &w1, image.data());
        bytesFirst = r.chip.bank_bytes_written();
        again = s->TofBankConfigSet(&cmd, &w2, image.data());
        refused = s->TofBankConfigSet(&cmd, &w3, badSpots.data());
        one = s->TofBankConfigSet(&cmd, &w4, changed.data());
        bytesOne = r.chip.bank_bytes_written() - bytesFirst;
    });
    EXPECT_EQ(first, 0u);
    EXPECT_TRUE(w1);
    EXPECT_EQ(bytesFirst, S::kBankBytes);  // all 409 words
    EXPECT_EQ(again, 0u);
    EXPECT_FALSE(w2);
    EXPECT_EQ(refused, 1u);
    EXPECT_FALSE(w3);
    EXPECT_EQ(one, 0u);
    EXPECT_TRUE(w4);
    EXPECT_EQ(bytesOne, 4u);
    EXPECT_EQ(r.chip.transfers_ended(), 2u);
    EXPECT_EQ(r.chip.reg(sim::Imx590Sensor::kError), 0u);
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), r.chip.bank(1).begin()));
    // Every burst carries at most 14 words behind its 2-byte register.
    size_t longest = 0;
    for (const auto& w : r.chip.writes()) longest = std::max(longest, w.size());
    EXPECT_EQ(longest, 2u + 4u * S::kBurstWords);
}

// A set naming another source bank: the sensor opens the target as the
// source's copy, so the target ends as the image asked, not as the source
// with the words that differ from the target's last image.
TEST(Imx590, ASetFromAnotherSourceBankLeavesTheTargetAsAsked) {
    Camera c;
    Rig r(c);
    const auto a = validBank();
    auto b = a, asked = a;
    b[0x300] ^= 0xFF;      // bank 1's last image differs from bank 0 here
    asked[0x400] ^= 0x5A;  // and the image asked differs from both here
    asked[0x300] = b[0x300];
    uint32_t result = 9;
    r.run([&](S* s) {
        const S::sBankCommand zero{0, 4, 0, 0, 0}, one{1, 4, 0, 0, 0}, fromZero{1, 0, 1, 0, 0};
        s->TofBankConfigSet(&zero, nullptr, a.data());
        s->TofBankConfigSet(&one, nullptr, b.data());
        result = s->TofBankConfigSet(&fromZero, nullptr, asked.data());
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(r.chip.reg(sim::Imx590Sensor::kError), 0u);
    EXPECT_TRUE(std::equal(asked.begin(), asked.end(), r.chip.bank(1).begin()));
}

// A burst the sensor refuses (every try) fails the set and forgets the
// bank: the same image sent again reaches the sensor whole.
TEST(Imx590, ARefusedBurstFailsTheSetAndTheRetryReachesTheSensor) {
    Camera c;
    Rig r(c);
    const auto image = validBank();
    auto changed = image;
    changed[0x300] ^= 0xFF;
    const S::sBankCommand cmd{2, 4, 0, 0, 0};
    uint32_t first = 9, refused = 0, retry = 9;
    bool written = false;
    r.run([&](S* s) {
        first = s->TofBankConfigSet(&cmd, nullptr, image.data());
        r.chip.set_bank_writes_refused(5);  // the bus controller's five tries
        refused = s->TofBankConfigSet(&cmd, nullptr, changed.data());
        retry = s->TofBankConfigSet(&cmd, &written, changed.data());
    });
    EXPECT_EQ(first, 0u);
    EXPECT_NE(refused, 0u);
    EXPECT_EQ(retry, 0u);
    EXPECT_TRUE(written);
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), r.chip.bank(2).begin()));
}

TEST(Imx590, AChecksumRejectionOrAStuckTransferForgetsTheBank) {
    const auto image = validBank();
    {
        Camera c;
        Rig r(c);
        r.chip.set_reg(sim::Imx590Sensor::kError, 1);  // the sensor's verdict on the first end command
        const S::sBankCommand cmd{0, 4, 1, 0, 0};
        uint32_t first = 0, retry = 9;
        unsigned resent = 0;
        r.run([&](S* s) {
            first = s->TofBankConfigSet(&cmd, nullptr, image.data());
            const unsigned before = r.chip.bank_bytes_written();
            retry = s->TofBankConfigSet(&cmd, nullptr, image.data());
            resent = r.chip.bank_bytes_written() - before;
        });
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(Camera::count("Checksum verification failed"), 1u);
        EXPECT_EQ(retry, 0u);
        EXPECT_EQ(resent, S::kBankBytes);  // the whole image again
    }
    Camera c;
    Rig r(c);
    r.chip.set_busy_stuck(true);
    const S::sBankCommand cmd{0, 4, 0, 0, 0};
    uint32_t result = 0, copy = 9, badCopy = 0, badBank = 0;
    r.run([&](S* s) {
        result = s->TofBankConfigSet(&cmd, nullptr, image.data());
        copy = s->TofBankConfigCopy(0, 1);
        badCopy = s->TofBankConfigCopy(4, 1);
        const S::sBankCommand far{4, 4, 0, 0, 0};
        badBank = s->TofBankConfigSet(&far, nullptr, image.data());
    });
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(copy, 2u);
    EXPECT_EQ(badCopy, 1u);
    EXPECT_EQ(badBank, 1u);
    EXPECT_GE(Camera::count("TBCBSY still set after 100 polls"), 2u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(Imx590Link, OutputLevelsFrequencyAndHealth) {
    Camera c;
    Rig r(c);
    uint32_t bad = 0, good = 9, freq = 0, healthy = 9, noAux = 0, idle = 9, vbd = 0, few = 9, dnl = 0;
    uint32_t level = 0;
    uint8_t codeA = 0, codeB = 0;
    r.run([&](S* s) {
        bad = s->SensorHsOutputLevelSet(410);
        good = s->SensorHsOutputLevelSet(425);
        level = s->HsOutputLevel();
        s->SetHSOutputReg(425);
        codeA = r.chip.reg(0x0218);
        codeB = r.chip.reg(0x0219);
        freq = s->MipiFreqConfigSet(0x800);
        idle = s->ValidateConfig();  // not streaming: no state checks
        s->ConfigSet(0);
        s->StreamingStart();
        r.chip.set_reg(0x02C4, 'M');
        healthy = s->ValidateConfig();
        r.chip.set_reg(0x0110, 2);
        noAux = s->ValidateConfig();
        r.chip.set_reg(0x0110, 3);
        for (int i = 0; i < 29; ++i) s->SpecialFn(2, 1, 1100, 0);
        few = s->ValidateConfig();  // 30 samples counted: too few for the check
        s->SpecialFn(2, 1, 1100, 0);
        vbd = s->ValidateConfig();
        dnl = s->SpecialFn(4, 3, 0, 0);
    });
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(good, 0u);
    EXPECT_EQ(level, 425u);
    EXPECT_EQ(codeA, 3u);
    EXPECT_EQ(codeB, 3u);
    EXPECT_EQ(freq, 1u);
    EXPECT_EQ(idle, 0u);
    EXPECT_EQ(healthy, 0u);
    EXPECT_EQ(noAux, 0x100000u);
    EXPECT_EQ(Camera::count("IMX590 Fault Decode 0x110: No Aux"), 1u);
    EXPECT_EQ(few, 0u);
    EXPECT_EQ(vbd, 0x200000u);
    EXPECT_EQ(dnl, 1u);
}

TEST(Imx590Link, TrainingResults) {
    struct Case {
        const char* what;
        uint8_t state, code;
        bool dnl, full;
        uint32_t result;
        const char* line;
    };
    const Case cases[] = {
        {"full, ALPM", 'A', 0, false, true, 0, "IMX590 Full Link Training Passed: 0x41"},
        {"full, maintenance", 'M', 0, false, true, 1, "FWDBG05_0 0x4d"},
        {"full, code", 'A', 0x11, false, true, 1, "FWDBG04_0 0x11"},
        {"fast, link training outside DNL", 'L', 0, false, false, 0, "IMX590 Fast Link Training Passed: 0x4c"},
        {"fast, link training in DNL", 'L', 0, true, false, 1, "fast link training has failed: FWDBG05_0 0x4c"},
        {"fast, maintenance in DNL", 'M', 0, true, false, 0, "IMX590 Fast Link Training Passed: 0x4d"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_reg(0x02C4, k.state);
        r.chip.set_reg(0x02C7, k.code);
        uint32_t result = 9;
        r.run([&](S* s) {
            s->DnlBistSet(k.dnl);
            result = k.full ? s->FullLinkTraining() : s->FastLinkTraining(nullptr);
        });
        EXPECT_EQ(result, k.result) << k.what;
        EXPECT_EQ(Camera::count(k.line), 1u) << k.what;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(Imx590Otp, PagesReadWhenReadyAndABoundedWaitOtherwise) {
    for (bool ready : {true, false}) {
        Camera c;
        Rig r(c);
        std::array<uint8_t, 2048> otp{};
        for (size_t i = 0; i < otp.size(); ++i) otp[i] = static_cast<uint8_t>(i + 1);
        r.chip.set_otp(otp);
        r.chip.set_otp_stuck(!ready);
        uint32_t result = 9, odd = 0;
        bool loaded = !ready;
        uint8_t last = 0;
        r.run([&](S* s) {
            odd = s->NVMDataLoadFromSensor(0, 100);
            result = s->NVMDataLoadFromSensor(0, 2048);
            loaded = s->OtpLoaded();
            last = s->Otp()[127];
        });
        EXPECT_EQ(odd, 1u);
        EXPECT_EQ(result, ready ? 0u : 2u);
        EXPECT_EQ(loaded, ready);
        EXPECT_EQ(last, ready ? 128u : 0u);
        EXPECT_EQ(r.chip.reg(0x3202), ready ? 31u : 0u);  // each page asked for only after the one before
        EXPECT_EQ(Camera::count("IMX590: OTP page 0 not ready after 100 polls"), ready ? 0u : 1u);
    }
}

}  // namespace
}  // namespace camtest

#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "sim/devices/vd56g0_sensor.h"

namespace camtest {
namespace {

// A probe that refuses the part lowers every rail it raised.
bool balanced(const std::string& log) {
    const auto up = std::count(log.begin(), log.end(), '+'), down = std::count(log.begin(), log.end(), '-');
    return up > 0 && up == down && log.rfind('-') > log.rfind('+');
}

TEST(DepthSensorProbes, RefusalsLowerTheRails) {
    {
        Camera c;
        SensorRig<sim::Imx590Sensor> r(c, sim::Imx590Sensor::kAddress);
        r.chip.set_device_id(0x0591);
        bool none = false;
        r.run([&](CSMBusController* bus) { none = S::IsAttached(bus, "IMX590", nullptr, nullptr, 0, 0) == nullptr; });
        EXPECT_TRUE(none);
        EXPECT_TRUE(balanced(r.lineLog)) << r.lineLog;
    }
    Camera c;
    SensorRig<sim::Vd56g0Sensor> r(c, sim::Vd56g0Sensor::kAddress);
    r.chip.set_identity(0x5061, 0x0B, 0xB0);
    bool none = false;
    r.run([&](CSMBusController* bus) {
        none = CImageSensorVD56G0::IsAttached(bus, "VD56G0", nullptr, nullptr, 0, 0) == nullptr;
    });
    EXPECT_TRUE(none);
    EXPECT_TRUE(balanced(r.lineLog)) << r.lineLog;
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(Imx590Sequencer, TriggerSequenceCutoffAndPause) {
    Camera c;
    Rig r(c);
    uint32_t probed = 9, unpowered = 0, missed = 0, taken = 9, dnl = 9, cutoff = 9, forced = 9, clear = 9;
    size_t seqWrites = 0, seqAgain = 1;
    uint8_t pausedStandby = 0, pausedOutput = 1, probedCount = 0;
    r.run([&](S* s) {
        probed = s->TriggerManualSync();  // the probe left the part on
        probedCount = r.chip.reg(0x01D1);
        r.chip.set_reg(0x01D1, 0);
        s->PowerOff();
        unpowered = s->TriggerManualSync();
        s->PowerOn();
        r.chip.set_trigger_missed(true);
        missed = s->TriggerManualSync();  // the counter stays 0
        r.chip.set_reg(0x01D1, 1);
        taken = s->TriggerManualSync();
        s->DnlBistSet(true);
        r.chip.set_reg(0x01F8, 0);
        dnl = s->TriggerManualSync();
        s->DnlBistSet(false);
        const uint8_t seq[5] = {1, 2, 3, 0, 1};
        const size_t before = r.chip.writes().size();
        s->TofTbcSeqSet(seq);
        seqWrites = r.chip.writes().size() - before;
        const size_t mid = r.chip.writes().size();
        s->TofTbcSeqSet(seq);
        seqAgain = r.chip.writes().size() - mid;
        r.chip.set_reg(0xD2A0, 1);
        cutoff = s->TofI2CCutoffDetectionVerify();
        clear = r.chip.reg(0xD2A0);
        forced = s->TofForceI2CCutoff();
        s->TofPauseStreaming(true);
        pausedStandby = r.chip.reg(0x0022);
        pausedOutput = r.chip.reg(0x4004);
        s->TofPllVtMpySet(0x0140, true);
    });
    EXPECT_EQ(probed, 0u);
    EXPECT_EQ(probedCount, 1u);
    EXPECT_EQ(unpowered, 1u);
    EXPECT_EQ(missed, 1u);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(dnl, 0u);
    EXPECT_EQ(r.chip.reg(0x01F8), 0u);  // no trigger in the self-test mode
    EXPECT_EQ(seqWrites, 1u);
    EXPECT_EQ(seqAgain, 0u);
    EXPECT_EQ(r.chip.reg(0x01CC), 1u);
    EXPECT_EQ(r.chip.reg(0x01D0), 1u);
    EXPECT_EQ(cutoff, 4u);
    EXPECT_EQ(clear, 0u);
    EXPECT_EQ(forced, 1u);
    EXPECT_EQ(r.chip.reg(0x0070), 1u);
    EXPECT_EQ(pausedStandby, 1u);
    EXPECT_EQ(pausedOutput, 0u);
    EXPECT_EQ(r.chip.reg(0x0122), 0x01u);
    EXPECT_EQ(r.chip.reg(0x0123), 0x40u);
}

// A controller whose trigger fails as a real one does when the bus has no
// time left: the queued writes are dropped, none reaches the sensor.
struct NoTimeBus : CSMBusController {
    NoTimeBus()
        : CSMBusController("SmbN", nullptr, reinterpret_cast<void*>(ispsmb::kBase + kBus * ispsmb::kStride),
                           ispsmb::kLine0 + kBus, 22) {
        SetSMBRegisters(kBus, false);
        RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) -> uint32_t { return 0; }, nullptr);
    }
    uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type, volatile unsigned long* c, uint32_t* w,
                     uint32_t t) override {
        return CSMBusController::Trigger(checkTime || fail, type, c, w, t);
    }
    bool fail = false;
};

// A frame trigger the bus never sent is not taken, whatever the transmit
// counter still holds: the bus's error comes back.
TEST(Imx590Sequencer, ATriggerTheBusDroppedIsItsError) {
    Camera c;
    sim::Imx590Sensor chip;
    c.board.smbus(kBus).add_target(sim::Imx590Sensor::kAddress, &chip);
    uint32_t failed = 0, taken = 9;
    uint8_t sent = 9;
    c.run(
        [&] {
            auto* bus = new NoTimeBus;
            S* s = S::IsAttached(bus, "IMX590", nullptr, nullptr, 0, 5);
            ASSERT_NE(s, nullptr);
            chip.set_reg(0x01D1, 1);
            chip.set_reg(0x01F8, 0);
            bus->fail = true;
            failed = s->TriggerManualSync();
            ZIV_scheduler_pause(2000);
            sent = chip.reg(0x01F8);
            bus->fail = false;
            taken = s->TriggerManualSync();
            delete s;
            ZIV_scheduler_pause(3000);
            delete bus;
        },
        3000000);
    EXPECT_EQ(failed, static_cast<uint32_t>(CSMBusController::eNoTime));
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(taken, 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The global block's fields go out once each (the 16-bit number most
// significant byte first, a dithering count of 0 as one entry); a count
// past the tables' 16 entries is refused with nothing sent.
TEST(Imx590Config, GlobalFieldsSentOnceAndTablesBounded) {
    Camera c;
    Rig r(c);
    uint8_t g[153] = {};
    g[0] = 1;  // two transmit entries: 9 bytes
    for (uint32_t i = 1; i < 9; ++i) g[i] = static_cast<uint8_t>(0x10 + i);
    g[0x41] = 0;  // one dithering entry
    for (uint32_t i = 0; i < 8; ++i) g[0x42 + i] = static_cast<uint8_t>(0xA0 + i);
    g[0x84] = 0x34, g[0x85] = 0x12;  // the number 0x1234
    g[0x89] = 7, g[0x94] = 5;
    g[0x97] = 0xCD, g[0x98] = 0xAB;  // the dithering word 0xABCD
    uint32_t first = 9, again = 9, tooMany = 0;
    bool w1 = false, w2 = true, w3 = true;
    size_t sentAgain = 1, sentRefused = 1;
    r.run([&](S* s) {
        first = s->TofGlobalConfigSet(g, &w1, 0xFFFFFFFFu);
        size_t before = r.chip.writes().size();
        again = s->TofGlobalConfigSet(g, &w2, 0xFFFFFFFFu);
        sentAgain = r.chip.writes().size() - before;
        uint8_t bad[153];
        memcpy(bad, g, sizeof bad);
        bad[0] = 16;
        bad[0x89] = 8;
        before = r.chip.writes().size();
        tooMany = s->TofGlobalConfigSet(bad, &w3, 0xFFFFFFFFu);
        sentRefused = r.chip.writes().size() - before;
    });
    EXPECT_EQ(first, 0u);
    EXPECT_TRUE(w1);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(r.chip.reg(static_cast<uint16_t>(0x012F + i)), g[i]) << i;
    EXPECT_EQ(r.chip.reg(0x017B), 0u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.chip.reg(static_cast<uint16_t>(0x017C + i)), 0xA0u + i);
    EXPECT_EQ(r.chip.reg(0x0180), 0u);  // the second entry is not sent
    EXPECT_EQ(r.chip.reg(0x0064), 0xCDu);
    EXPECT_EQ(r.chip.reg(0x0065), 0xABu);
    EXPECT_EQ(r.chip.reg(0x01F4), 0x12u);
    EXPECT_EQ(r.chip.reg(0x01F5), 0x34u);
    EXPECT_EQ(r.chip.reg(0x01E0), 7u);
    EXPECT_EQ(r.chip.reg(0x485F), 5u);
    EXPECT_EQ(again, 0u);
    EXPECT_FALSE(w2);
    EXPECT_EQ(sentAgain, 0u);
    EXPECT_EQ(tooMany, 1u);
    EXPECT_FALSE(w3);
    EXPECT_EQ(sentRefused, 0u);
    EXPECT_EQ(r.chip.reg(0x01E0), 7u);
}

// The monitor's timing from the period and the least PRI; the recharge
// word on ES2 and ES2.1 only; nothing again for the same values.
TEST(Imx590Config, VbdMonitorTiming) {
    struct Case {
        uint8_t revisionBits;
        bool recharge;
    };
    for (const Case& k : {Case{4, false}, Case{2, true}}) {
        Camera c;
        Rig r(c);
        r.chip.set_revision(k.revisionBits);
        uint8_t mod[66] = {};
        mod[0] = 1;  // two entries: PRIs 120 and 96
        mod[2] = 120, mod[6] = 96;
        uint32_t none = 0, first = 9, again = 9;
        size_t sentAgain = 1;
        r.run([&](S* s) {
            none = s->TofVbdMonitorParamsSet(0, nullptr);
            first = s->TofVbdMonitorParamsSet(100000, mod);
            const size_t before = r.chip.writes().size();
            again = s->TofVbdMonitorParamsSet(100000, mod);
            sentAgain = r.chip.writes().size() - before;
        });
        auto word = [&](uint16_t reg) {
            return uint32_t{r.chip.reg(reg)} << 24 | uint32_t{r.chip.reg(reg + 1)} << 16 |
                   uint32_t{r.chip.reg(reg + 2)} << 8 | r.chip.reg(reg + 3);
        };
        EXPECT_EQ(none, 1u);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(word(0x011C), 14500u);  // q = 96 / 48
        EXPECT_EQ(word(0x0038), 83999u);
        EXPECT_EQ(word(0x0030), 99999u);
        EXPECT_EQ(word(0x4408), k.recharge ? 15000u : 0u);
        EXPECT_EQ(again, 0u);
        EXPECT_EQ(sentAgain, 0u);
    }
}

// A shift frame moves the sensor's spots and the cache's only once the
// sensor took it; a reference spot of 140 is refused, 139 written. The
// derived outputs read the cache.
TEST(Imx590Config, SpotShiftReferenceSpotsAndDerivedOutputs) {
    Camera c;
    Rig r(c);
    auto image = validBank();
    image[0x641] = 20;
    const S::sBankCommand cmd{1, 4, 0, 0, 0};
    const S::sXyShift shift{2, 3};
    const uint8_t far[2] = {140, 10}, near[2] = {139, 10};
    uint32_t set = 9, refused = 0, shifted = 9;
    bool written = false, wRefused = true;
    float code = -1, none = -1, raw = -1;
    uint32_t got = 0, gotNone = 9, gotRaw = 0;
    r.chip.set_reg(0x01E7, 0x5A);  // the part's raw output code
    r.chip.set_reg(0x0122, 0x01);  // a VT-PLL of 300, not the nominal 800
    r.chip.set_reg(0x0123, 0x2C);
    r.run([&](S* s) {
        gotRaw = s->MiscOutputParamGet(0, &raw, 0);
        set = s->TofBankConfigSet(&cmd, nullptr, image.data());
        refused = s->TofBankXyShiftSet(&cmd, &wRefused, &shift, far, 0x10000, 3, nullptr);
        shifted = s->TofBankXyShiftSet(&cmd, &written, &shift, near, 0x10000, 3, nullptr);
        got = s->MiscOutputParamGet(2, &code, 1);
        gotNone = s->MiscOutputParamGet(2, &none, 4);
    });
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(refused, 1u);
    EXPECT_FALSE(wRefused);
    EXPECT_EQ(shifted, 0u);
    EXPECT_TRUE(written);
    const S::sSpotConfig& before = spotsOf(image);
    EXPECT_EQ(r.chip.bank(1)[2], static_cast<uint8_t>(before.spx[0] + 2));
    EXPECT_EQ(r.chip.bank(1)[2 + S::kSpots + 143], static_cast<uint8_t>(before.spy[143] + 3));
    EXPECT_EQ(r.chip.bank(1)[0x1B2], 139u);
    EXPECT_EQ(got, 1u);
    EXPECT_FLOAT_EQ(code, 24 * 0.104166664f * (800.0f / 300.0f));  // VT-PLL 0x012C
    EXPECT_EQ(gotNone, 0u);
    EXPECT_EQ(none, -1.0f);
    EXPECT_EQ(gotRaw, 1u);
    EXPECT_EQ(raw, 90.0f);
}

std::vector<uint8_t> nvmImage(uint8_t version) {
    std::vector<uint8_t> e(S::kExternalNvmBytes, 0);
    e[4] = version;
    auto put = [&](uint32_t at, float v) { memcpy(e.data() + at, &v, sizeof v); };
    if (version >= 0x90) {
        put(0xA7E, 20.0f), put(0xA82, 0.05f), put(0xA86, 1.5f);
        e[0xA8A] = 0x10;  // an old coefficient revision
        e[8] = 0x34;
        e[0xA78] = 0x12, e[0xA79] = 0x34;
        e[0xA7A] = 30, e[0xA7B] = 40;
    } else {
        put(0x156, 0.0f), put(0x15A, 1.0f);  // not programmed
        e[0x155] = 9;
        e[0x164] = 0xFF;  // nor its spots
    }
    return e;
}

// The module image's calibration by layout, the defaults for unprogrammed
// coefficients, and the VBD spots the start writes (none from an image
// whose spot 0 reads 0xFF).
TEST(Imx590Config, ModuleImageCalibrationAndVbdSpots) {
    const auto newer = nvmImage(0x90), older = nvmImage(0x80);
    struct Seen {
        uint32_t result;
        S::sTofCalData cal;
        uint8_t spot0, spot0X, bitmapHigh;
        size_t spotsLine, unprogrammedLine, noImageLine, identityLine;
    };
    auto session = [](const std::vector<uint8_t>* image) {
        Camera c;
        Rig r(c);
        Seen seen{};
        r.run([&](S* s) {
            if (image) s->TofSetExternalNVM(reinterpret_cast<uintptr_t>(image->data()));
            seen.result = s->TofCalDataGet(&seen.cal);
            s->StreamingStart();
        });
        seen.spot0 = r.chip.reg(0x0050);
        seen.spot0X = r.chip.reg(0x4121);
        seen.bitmapHigh = r.chip.reg(0x0060);
        seen.spotsLine = Camera::count("VBD-SPX SP0:X=30,SP1:X=40,BM=0x1234");
        seen.unprogrammedLine = Camera::count("VBD-SPX: NVM not programmed, using defaults...");
        seen.noImageLine = Camera::count("VBD-SPX: NO NVM, using defaults...");
        seen.identityLine = Camera::count("IMX590 C9000 EEPROM=00");
        return seen;
    };
    const Seen n = session(&newer), o = session(&older), none = session(nullptr);
    EXPECT_EQ(n.result, 0u);
    EXPECT_FLOAT_EQ(n.cal.hp[0], 20.6f);  // the 0.6 V offset
    EXPECT_FLOAT_EQ(n.cal.hp[1], 0.05f);
    EXPECT_EQ(n.cal.lowTrans, 0xFFu);
    EXPECT_FLOAT_EQ(n.cal.scale, 1.25f);
    EXPECT_EQ(n.cal.revision, 3u);  // ES3
    EXPECT_EQ(n.spot0, 30u);
    EXPECT_EQ(n.spot0X, 30u);
    EXPECT_EQ(n.bitmapHigh, 0x12u);
    EXPECT_EQ(o.result, 0u);
    EXPECT_FLOAT_EQ(o.cal.hp[0], 19.0f);
    EXPECT_FLOAT_EQ(o.cal.hp[1], 0.025f);
    EXPECT_EQ(o.cal.lowTrans, 9u);
    EXPECT_FLOAT_EQ(o.cal.scale, 1.0f);
    EXPECT_EQ(o.spot0, 0u);
    EXPECT_EQ(o.spot0X, 0u);
    EXPECT_EQ(none.result, 1u);
    EXPECT_FLOAT_EQ(none.cal.scale, 1.0f);
    EXPECT_EQ(n.spotsLine, 1u);
    EXPECT_EQ(n.identityLine, 1u);
    EXPECT_EQ(o.unprogrammedLine, 1u);
    EXPECT_EQ(none.noImageLine, 1u);
}

// Test patterns 5, 7 and 8 and a refusal; the frame-sync timer's
// reconfiguration from the counter and the cached sync register.
TEST(Imx590Config, TestPatternsAndTheFrameSyncQuestion) {
    Camera c;
    Rig r(c);
    uint32_t idleAndFree = 9, countedAndFree = 9, countedAndSynced = 9;
    r.run([&](S* s) {
        s->TestPatternSet(5, true);
        s->TestPatternSet(8, true);
        s->TestPatternSet(9, true);
        idleAndFree = s->shouldReconfigureFSyncTimer();  // TBCCNT 0, 0x01E0 0
        r.chip.set_reg(0x01D1, 1);
        countedAndFree = s->shouldReconfigureFSyncTimer();
        uint8_t g[153] = {};
        g[0x89] = 1;
        s->TofGlobalConfigSet(g, nullptr, 1u << 9);
        countedAndSynced = s->shouldReconfigureFSyncTimer();
    });
    EXPECT_EQ(r.chip.reg(0xB902), 2u);
    EXPECT_EQ(r.chip.reg(0xA543), 1u);  // pattern 8's, after 7's would be 6
    EXPECT_EQ(r.chip.reg(0xA509), 0u);
    EXPECT_EQ(Camera::count("ERR: Unsupported TestPattern"), 1u);
    EXPECT_EQ(idleAndFree, 1u);
    EXPECT_EQ(countedAndFree, 0u);
    EXPECT_EQ(countedAndSynced, 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The DNL frame selection by mode and mode word, and the test-mode
// question; a step past mode 11 keeps the mode. The part holds the frame
// table of the mode in force (8 + k in 0x0300/0x0301 for table k, the
// number its frames carry; mode 6 sends none until it becomes mode 8;
// 0: not a self-test mode, its bank streams own those registers).
TEST(Imx590Config, DnlFrameSelection) {
    struct Case {
        int16_t mode;
        unsigned long long word, a, result;
        int16_t after;
        unsigned long long testMode;
        unsigned table;
    };
    const Case cases[] = {
        {6, 0, 2, 0, 8, 1, 8},    {8, 1, 2, 2, 10, 1, 10}, {9, 0, 2, 1, 9, 1, 9}, {11, 1, 7, 3, 11, 1, 11},
        {14, 1, 2, 4, 14, 1, 12}, {12, 1, 5, 5, 12, 0, 0}, {7, 0, 1, 1, 7, 0, 0}, {9, 1, 3, 3, 11, 1, 11},
    };
    Camera c;
    Rig r(c);
    std::vector<std::array<unsigned long long, 4>> seen;
    std::vector<unsigned> tables;
    r.run([&](S* s) {
        for (const Case& k : cases) {
            s->ConfigSet(k.mode);
            s->SpecialFn(9, k.word, 0, 0);
            const unsigned long long test = s->SpecialFn(7, 0, 0, 0);
            const unsigned long long got = s->SpecialFn(6, k.a, 0, 0);
            seen.push_back(
                {got, static_cast<unsigned long long>(s->CurrentConfigGet()), test, s->SpecialFn(10, 0, 0, 0)});
            tables.push_back(r.chip.reg(0x0300) << 8 | r.chip.reg(0x0301));
        }
    });
    ASSERT_EQ(tables.size(), std::size(cases));
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].mode);
        EXPECT_EQ(seen[i][0], cases[i].result);
        EXPECT_EQ(seen[i][1], static_cast<unsigned long long>(cases[i].after));
        EXPECT_EQ(seen[i][2], cases[i].testMode);
        EXPECT_EQ(seen[i][3], cases[i].word);
        if (cases[i].table != 0) {
            EXPECT_EQ(tables[i], cases[i].table);
        }
    }
}

// The configuration index's row patches the 0x0950 fields of every frame
// table; the frame images are built from the patched tables and the mode's
// own table reaches the sensor field by field.
TEST(Imx590Dnl, FrameImagesFollowTheConfigurationRow) {
    struct Case {
        uint32_t row;
        int16_t mode;
        uint32_t frame;
        uint8_t field;  // image byte 0x654 and register 0x0950
    };
    const Case cases[] = {{0, 8, 0, 0xD1}, {1, 9, 1, 0x21}, {2, 14, 4, 0x13}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Camera c;
        Rig r(c);
        r.chip.set_reg(0x0950, 0xFF);
        std::vector<uint8_t> image;
        bool bist = false, afterwards = true;
        uint8_t started = 0;
        r.run([&](S* s) {
            s->SpecialFn(4, k.row, 0, 0);
            s->ConfigSet(k.mode);
            bist = s->DnlBist();
            const uint8_t* im = S::DnlFrameImage(k.frame);
            image.assign(im, im + S::kDnlFrameBytes);
            s->StreamingStart();
            started = r.chip.reg(0x4005);
            s->ConfigSet(12);
            afterwards = s->DnlBist();
        });
        EXPECT_TRUE(bist);
        EXPECT_FALSE(afterwards);
        EXPECT_EQ(image[0x654], k.field);
        EXPECT_EQ(r.chip.reg(0x0950), k.field);
        const S::sBitField* t = S::DnlFrameTable(k.frame);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(r.chip.reg(t[S::kDnlTableEntries - 1].reg), t[S::kDnlTableEntries - 1].value);
        // The frame number 0x0300/0x0301 little-endian at 4, the spot words
        // from 0xD2A8/0xD2A9 over all 144 spots, the word at 0x6FF.
        EXPECT_EQ(image[4], 8 + k.frame);
        EXPECT_EQ(image[5], 0);
        const uint8_t d2a8 = static_cast<uint8_t>(0x70 + 8 * k.frame), d2a9 = static_cast<uint8_t>(d2a8 + 1);
        EXPECT_EQ(image[0x1BA], d2a9);
        EXPECT_EQ(image[0x1BB], d2a8);
        EXPECT_EQ(image[0x1BA + 2 * 143 + 1], d2a8);
        EXPECT_EQ(image[0x51A + 2 * 143], static_cast<uint8_t>(d2a8 + 7));
        EXPECT_EQ(image[0x63C], 0x30 + 3 * k.frame + 2);
        EXPECT_EQ(image[0x63E], 0x30 + 3 * k.frame);
        EXPECT_EQ(image[0x63F], 0);
        EXPECT_EQ(image[0x66A], k.frame + 1);
        EXPECT_EQ(image[0x6FF], 0x20);
        EXPECT_EQ(image[0x700], 0x10 + k.frame);
        EXPECT_EQ(image[0x701], 0);
        EXPECT_EQ(started, 1);  // the self-test's start
    }
}

TEST(Imx590Dnl, BitFieldsInRunsAndTheFrameValue) {
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x5000, 0xFF);
    r.chip.set_reg(0x0951, 0x5A);
    std::vector<S::sBitField> fields = {{0x4100, 8, 0, 1}, {0x4101, 8, 0, 2}, {0x4103, 8, 0, 3}, {0x5000, 3, 2, 5}};
    for (uint16_t i = 0; i < 60; ++i) fields.push_back({static_cast<uint16_t>(0x4200 + i), 8, 0, i});
    size_t before = 0;
    std::vector<std::vector<uint8_t>> sent;
    unsigned long long image = 0, past = 1, refused = 0, taken = 1;
    uint32_t direct = 1;
    r.run([&](S* s) {
        before = r.chip.writes().size();
        direct = s->sendSensorBistConfig(fields.size(), fields.data());
        sent.assign(r.chip.writes().begin() + static_cast<long>(before), r.chip.writes().end());
        image = s->SpecialFn(5, 2, 0, 0);
        past = s->SpecialFn(5, 5, 0, 0);
        const auto address = reinterpret_cast<uintptr_t>(fields.data());
        refused = s->SpecialFn(3, 2, address, 0);  // outside host-shared memory
        const uint64_t base = CSystemConfigurator::hostSharedBase, size = CSystemConfigurator::hostSharedSize;
        CSystemConfigurator::hostSharedBase = address;
        CSystemConfigurator::hostSharedSize = 2 * sizeof(S::sBitField);
        fields[0].value = 0x11;
        taken = s->SpecialFn(3, 2, address, 0);
        CSystemConfigurator::hostSharedBase = base;
        CSystemConfigurator::hostSharedSize = size;
    });
    EXPECT_EQ(direct, 0u);
    // 0x4100-0x4101, 0x4103, 0x5000 and the 60 registers in 58 and 2; the
    // narrow field keeps the register's other bits.
    std::vector<std::pair<uint16_t, size_t>> bursts;
    for (const auto& w : sent)
        if (w.size() > 2) bursts.push_back({static_cast<uint16_t>(w[0] << 8 | w[1]), w.size() - 2});
    EXPECT_EQ(bursts, (std::vector<std::pair<uint16_t, size_t>>{
                          {0x4100, 2}, {0x4103, 1}, {0x5000, 1}, {0x4200, 58}, {0x423A, 2}}));
    EXPECT_EQ(r.chip.reg(0x5000), 0xF7);
    EXPECT_EQ(r.chip.reg(0x423B), 59);
    EXPECT_EQ(image, reinterpret_cast<uintptr_t>(S::DnlFrameImage(2)));
    EXPECT_EQ(S::DnlFrameImage(2)[0x655], 0x5A);
    EXPECT_EQ(past, 0u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(r.chip.reg(0x4100), 0x11);
}

TEST(Imx590Dump, RegistersInOrderAndTheCheckTables) {
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x0100, 0x42);
    r.chip.set_reg(0xF7FC, 0xAB);
    r.chip.set_reg(S::kDumpBytes - 1, 0xCD);
    std::vector<uint8_t> dump(S::kDumpBytes);
    uint32_t read = 1, noMemory = 0, unpowered = 0, matched = 9, mismatched = 0;
    r.run(
        [&](S* s) {
            read = s->RegisterDumpRead(dump.data());
            noMemory = s->TofRegisterDump();  // no host-shared memory here
            s->ConfigSet(12);
            matched = s->RegisterCheck(false) + s->RegisterCheck(true);
            r.chip.set_reg(0x0124, 0);
            mismatched = s->RegisterCheck(true);
            r.chip.set_powered(false);
            unpowered = s->RegisterDumpRead(dump.data());
            r.chip.set_powered(true);
        },
        6000000);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(dump[0], 0x05);
    EXPECT_EQ(dump[1], 0x90);
    EXPECT_EQ(dump[0x0100], 0x42);
    EXPECT_EQ(dump[0xF7FC], 0xAB);
    EXPECT_EQ(dump[S::kDumpBytes - 1], 0xCD);
    EXPECT_EQ(noMemory, 1u);
    EXPECT_EQ(matched, 0u);
    EXPECT_EQ(mismatched, 1u);
    EXPECT_EQ(Camera::count("Reg 0124 = 00 vs 01 -- mismatch"), 1u);
    EXPECT_NE(unpowered, 0u);
    EXPECT_EQ(Camera::count("IMX590: register dump stopped at 0x0000"), 1u);
}

}  // namespace
}  // namespace camtest
