// The IMX590 driver against its chip model: the probe by device id and
// module record, the modes and their refusal, the temperature table, the
// frame-rate cap, streaming's frame trigger, and the banks: the CRC-16,
// the spot checks, the differential writes in bursts, the sensor's checksum
// verdict and a bounded busy wait that forgets the bank.
#include <string.h>

#include <algorithm>
#include <array>
#include <vector>

#include "camera/device/smbus_controller.h"
#include "camera/sensors/imx590/image_sensor_imx590.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx590_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;
using S = CImageSensorIMX590;

// Puts one chip model on the bus and runs a test body against the driver that the probe itself
// returned. The board is given the chip's address, so a Rig must stay alive and in place for the
// whole run.
struct Rig {
    Camera& camera;
    sim::Imx590Sensor chip;
    explicit Rig(Camera& c) : camera(c) { c.board.smbus(kBus).add_target(sim::Imx590Sensor::kAddress, &chip); }
    template <class Body>
    void run(Body body, uint64_t us = 3000000) {
        camera.run([&] {
            CSMBusController* smb = Camera::bus(kBus);
            S* s = S::IsAttached(smb, "IMX590", nullptr, nullptr, 0, 5);
            ASSERT_NE(s, nullptr);
            body(s);
            // The driver works through the controller, so it goes first, and the pause gives other
            // threads time to run before the controller is deleted too.
            delete s;
            ZIV_scheduler_pause(3000);
            delete smb;
        }, us);
    }
};

// A bank image whose spots keep every range and spacing: column c at X
// 7c (+ row parity), row r at Y 9r + 10, both reference spots at X 100.
std::vector<uint8_t> validBank() {
    std::vector<uint8_t> b(S::kBankBytes, 0);
    S::sSpotConfig sp{};
    for (uint32_t n = 0; n < S::kSpots; ++n) {
        const uint32_t r = n / 12, c = n % 12;
        // Spot 13 has r 1 and c 1, so it lands at X 21 and Y 19; the last column, 11, reaches X
        // 91.
        sp.spx[n] = static_cast<uint8_t>(7 * c + 14);
        sp.spy[n] = static_cast<uint8_t>(9 * r + 10);
    }
    sp.refX[0] = sp.refX[1] = 100;
    // The spot block begins at byte 2 of the bank, the same offset from which spotsOf() reads it.
    memcpy(b.data() + 2, &sp, sizeof sp);
    // A running pattern instead of zeros lets a word written to the wrong place show up when the
    // chip's bank is compared; byte 0x1B4, for example, holds 0xEC.
    for (uint32_t i = 0x1B4; i < S::kBankBytes; ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}
// The result points into the vector's own storage, so it is valid only while that vector lives and
// is not resized.
const S::sSpotConfig& spotsOf(const std::vector<uint8_t>& b) { return *reinterpret_cast<const S::sSpotConfig*>(b.data() + 2); }

TEST(Imx590, ProbeByDeviceIdAndModuleRecord) {
    struct Case {
        uint16_t id;
        uint32_t module;  // 0: none
        bool found, traffic;
    };
    // A module record naming 0x591 refuses the part before the bus is used, even though the chip
    // would answer 0x0590. Without a record, or with a matching one, the device id read from the
    // chip decides.
    for (const Case& k : {Case{0x0590, 0, true, true}, Case{0x0592, 0, true, true}, Case{0x0591, 0, false, true},
                          Case{0x0590, 0x591, false, false}, Case{0x0590, 0x590, true, true}}) {
        Camera c;
        Rig r(c);
        r.chip.set_device_id(k.id);
        bool found = false;
        c.run([&] {
            CSMBusController* smb = Camera::bus(kBus);
            // Only the first word of the record carries the id; the other fifteen stay zero.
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

TEST(Imx590, ModesRatesAndTemperatures) {
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(12), -10.0f);
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(255), 90.0f);
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(0), -15.0f);
    // Code 6 is halfway between code 0 at -15 and code 12 at -10, so this value checks the
    // interpolation and not just the table's points.
    EXPECT_FLOAT_EQ(S::TemperatureOfCode(6), -12.5f);
    Camera c;
    Rig r(c);
    r.chip.set_temperature_code(24);
    // The start values differ from the expected ones, so a body that never ran or stopped early
    // fails the checks below instead of passing by chance.
    uint32_t rate = 0, set13 = 9, set15 = 0, size = 0, width = 0, revision = 9, vtPll = 0;
    int16_t kept = -1;
    float t = 0;
    r.run([&](S* s) {
        revision = s->RevisionIndex();
        vtPll = s->TofPllVtMpyGet();
        set13 = s->ConfigSet(13);
        size = s->FrameDataSize();
        width = s->OutputWidth();
        // Mode 15 is refused after size and width were taken, and the current mode read next must
        // still be 13.
        set15 = s->ConfigSet(15);
        kept = s->CurrentConfigGet();
        // Rates carry eight fraction bits: 200 * 256 asks for 200 frames a second, and the answer
        // is the cap of 120 * 256.
        rate = s->FrameRateSet(200 * 256);
        t = s->SensorTemperatureReadTrigger();
    });
    EXPECT_EQ(revision, 3u);  // ES3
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

TEST(Imx590, SelfSyncStartTriggersAFrameOutsideModesFourAndFive) {
    for (int16_t mode : {0, 4}) {
        Camera c;
        Rig r(c);
        r.run([&](S* s) {
            s->ConfigSet(mode);
            // The sync mode has to be in place before the start, because the start itself raises
            // the frame trigger.
            s->SetSyncMode(4);
            s->StreamingStart();
        });
        // Register 0x01F8 holds the trigger: mode 0 sets it and mode 4 leaves it at 0, while
        // 0x4004 is 1 after the start in both.
        EXPECT_EQ(r.chip.reg(0x01F8), mode == 4 ? 0u : 1u) << mode;
        EXPECT_EQ(r.chip.reg(0x4004), 1u);
    }
}

TEST(Imx590, CrcAndSpotChecks) {
    const char* digits = "123456789";
    // The nine digits are the customary check input for CRCs. Driver and chip model are held to
    // the same value, so neither can change its polynomial or start value unnoticed.
    EXPECT_EQ(S::BankCrc(reinterpret_cast<const uint8_t*>(digits), 9), 0x4287u);
    EXPECT_EQ(sim::Imx590Sensor::crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x4287u);
    struct Case {
        const char* what;
        void (*edit)(S::sSpotConfig&);
        uint32_t result;
    };
    // Each edit starts from the valid bank and breaks or just meets one limit. Spots 0 and 2 sit
    // at X 14 and 28, so a distance of 14 is the unedited value and 13 is the first refused; for
    // the reference X, 139 passes and 140 does not.
    const Case cases[] = {
        {"valid", [](S::sSpotConfig&) {}, 0},
        {"spacing 13", [](S::sSpotConfig& s) { s.spx[2] = static_cast<uint8_t>(s.spx[0] + 13); }, 1},
        {"spacing 14", [](S::sSpotConfig& s) { s.spx[2] = static_cast<uint8_t>(s.spx[0] + 14); }, 0},
        {"reference 140", [](S::sSpotConfig& s) { s.refX[1] = 140; }, 1},
        {"reference 139", [](S::sSpotConfig& s) { s.refX[1] = 139; }, 0},
        {"spy out of row 0", [](S::sSpotConfig& s) { s.spy[0] = 0; }, 1},
        {"vertical 8", [](S::sSpotConfig& s) { s.spy[12] = static_cast<uint8_t>(s.spy[0] + 8); }, 1},
    };
    Camera c;
    Rig r(c);
    r.run([&](S* s) {
        for (const Case& k : cases) {
            auto b = validBank();
            S::sSpotConfig sp = spotsOf(b);
            k.edit(sp);
            EXPECT_EQ(s->TofValidateBankConfig(&sp), k.result) << k.what;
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
    // The spot block's first and third bytes, 14 and 28, end up only 13 apart, the same edit as
    // the "spacing 13" case above.
    badSpots[2 + 2] = static_cast<uint8_t>(badSpots[2] + 13);
    // The first field is the bank number, here bank 1, which is read back from the chip at the
    // end.
    const S::sBankCommand cmd{1, 4, 1, 0, 0};
    uint32_t first = 9, again = 9, refused = 9, one = 9;
    // Each flag starts as the opposite of what is expected, so the call has to write it in the
    // refused and unchanged cases too.
    bool w1 = false, w2 = true, w3 = true, w4 = false;
    unsigned bytesFirst = 0, bytesOne = 0;
    r.run([&](S* s) {
        // The order matters, since each call is compared with what the driver last sent. The
        // second finds nothing to write, and the refused image must not replace the remembered
        // one, or the last call would send more than its single word.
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
    // Only the full write and the one-word write end a transfer; the repeated image and the
    // refused one do not get that far.
    EXPECT_EQ(r.chip.transfers_ended(), 2u);
    EXPECT_EQ(r.chip.reg(sim::Imx590Sensor::kError), 0u);
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), r.chip.bank(1).begin()));
    // Every burst carries at most 14 words behind its 2-byte register.
    size_t longest = 0;
    for (const auto& w : r.chip.writes()) longest = std::max(longest, w.size());
    // That is 2 + 4 * 14 = 58 bytes. Testing for equality also shows that full bursts are really
    // used, not just that none is too long.
    EXPECT_EQ(longest, 2u + 4u * S::kBurstWords);
}

TEST(Imx590, AChecksumRejectionOrAStuckTransferForgetsTheBank) {
    const auto image = validBank();
    {
        Camera c;
        Rig r(c);
        // The error is planted once, before the first call, so the retry must succeed without
        // further help from the test.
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
        // Had the driver kept its copy of the image after the rejection, the retry would find no
        // difference and send nothing, leaving a bank the sensor had refused.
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
        // Bank 4 is out of range for both copy and set. They answer 1 and not the timeout's 2
        // although the chip is still stuck, so the range check decides the result.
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
        // Back to 3 so that the "No Aux" bit does not mix into the results that follow, which are
        // compared as whole values.
        r.chip.set_reg(0x0110, 3);
        // These 29 samples still give 0; one more, the thirtieth, makes the next check report
        // 0x200000.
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
    // Full training passes only with state 'A' and code 0. For fast training the self-test mode
    // decides: 'L' passes outside it and fails inside, where 'M' passes.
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
            // Set before the training, because the fast verdict depends on it.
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
        // The values count from 1 and wrap at 256, so byte 127 holds 128 and cannot be mistaken
        // for a cleared buffer.
        for (size_t i = 0; i < otp.size(); ++i) otp[i] = static_cast<uint8_t>(i + 1);
        r.chip.set_otp(otp);
        r.chip.set_otp_stuck(!ready);
        uint32_t result = 9, odd = 0;
        bool loaded = !ready;
        uint8_t last = 0;
        r.run([&](S* s) {
            // 2048 bytes end at page 31, which makes 64 bytes a page; a length of 100 is not a
            // whole number of pages and is refused with 1.
            odd = s->NVMDataLoadFromSensor(0, 100);
            result = s->NVMDataLoadFromSensor(0, 2048);
            loaded = s->OtpLoaded();
            last = s->Otp()[127];
        });
        EXPECT_EQ(odd, 1u);
        EXPECT_EQ(result, ready ? 0u : 2u);
        EXPECT_EQ(loaded, ready);
        EXPECT_EQ(last, ready ? 128u : 0u);
        // When the chip is stuck the register stays at 0, so the wait on page 0 ends the load and
        // page 1 is never requested.
        EXPECT_EQ(r.chip.reg(0x3202), ready ? 31u : 0u);  // each page asked for only after the one before
        EXPECT_EQ(Camera::count("IMX590: OTP page 0 not ready after 100 polls"), ready ? 0u : 1u);
    }
}

}  // namespace
}  // namespace camtest

#include "camera/sensors/tests/sensor_rig.h"
#include "camera/sensors/vd56g0/image_sensor_vd56g0.h"
#include "sim/devices/vd56g0_sensor.h"

namespace camtest {
namespace {

// A probe that refuses the part lowers every rail it raised.
bool balanced(const std::string& log) {
    // A log of "++--" is balanced. An empty one is not, so a probe that raised nothing cannot
    // pass, and "+--+" fails because its last step raises a rail.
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
    uint32_t unpowered = 0, missed = 0, taken = 9, dnl = 9, cutoff = 9, forced = 9, clear = 9;
    size_t seqWrites = 0, seqAgain = 1;
    uint8_t pausedStandby = 0, pausedOutput = 1;
    r.run([&](S* s) {
        unpowered = s->TriggerManualSync();
        s->PowerOn();
        missed = s->TriggerManualSync();  // the counter reads 0
        // A nonzero counter is what lets the trigger through; the same call was refused just
        // before with the counter at 0.
        r.chip.set_reg(0x01D1, 1);
        taken = s->TriggerManualSync();
        s->DnlBistSet(true);
        // Cleared by hand so that the check after the run shows whether the call in self-test mode
        // wrote a trigger, although it answers 0.
        r.chip.set_reg(0x01F8, 0);
        dnl = s->TriggerManualSync();
        s->DnlBistSet(false);
        const uint8_t seq[5] = {1, 2, 3, 0, 1};
        const size_t before = r.chip.writes().size();
        // All five entries go out in one write to 0x01CC through 0x01D0. Sending the same sequence
        // again writes nothing, since it is unchanged.
        s->TofTbcSeqSet(seq);
        seqWrites = r.chip.writes().size() - before;
        const size_t mid = r.chip.writes().size();
        s->TofTbcSeqSet(seq);
        seqAgain = r.chip.writes().size() - mid;
        r.chip.set_reg(0xD2A0, 1);
        cutoff = s->TofI2CCutoffDetectionVerify();
        // The check reports the cutoff as 4 and also resets the flag, which is why the register is
        // read straight after it.
        clear = r.chip.reg(0xD2A0);
        forced = s->TofForceI2CCutoff();
        s->TofPauseStreaming(true);
        pausedStandby = r.chip.reg(0x0022);
        pausedOutput = r.chip.reg(0x4004);
        s->TofPllVtMpySet(0x0140, true);
    });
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
    // The multiplier 0x0140 is stored high byte first, the order in which the constructor reads
    // it.
    EXPECT_EQ(r.chip.reg(0x0122), 0x01u);
    EXPECT_EQ(r.chip.reg(0x0123), 0x40u);
}

}  // namespace
}  // namespace camtest
