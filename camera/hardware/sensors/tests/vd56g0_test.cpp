// The VD56G0 driver against its chip model: the revision classes by
// identity, the boot from the built-in blocks and from the host's, the
// provisioned part's refusals, the key exchange and nonce start, and the
// mode's timing, gains and patterns.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/profiled_events.h"
#include "sim/devices/vd56g0_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;
using V = CImageSensorVD56G0;

struct Rig {
    Camera& camera;
    sim::Vd56g0Sensor chip;
    explicit Rig(Camera& c) : camera(c) { c.board.smbus(kBus).add_target(sim::Vd56g0Sensor::kAddress, &chip); }
    template <class Body>
    void run(Body body, uint64_t us = 3000000) {
        camera.run(
            [&] {
                CSMBusController* smb = Camera::bus(kBus);
                V* s = static_cast<V*>(V::IsAttached(smb, "VD56G0", nullptr, nullptr, 0, 3));
                ASSERT_NE(s, nullptr);
                body(s);
                delete s;
                ZIV_scheduler_pause(3000);  // the last queued writes go out
                delete smb;
            },
            us);
    }
};

void settle() { ZIV_scheduler_pause(3000); }

// A host boot sequence: the 32-byte header, then certificate, patch and
// final sections of {register big-endian, value}.
std::vector<uint8_t> hostSequence(const std::vector<std::vector<uint8_t>>& sections) {
    std::vector<uint8_t> b(32, 0);
    for (size_t s = 0; s < 3; ++s) {
        const uint32_t n = static_cast<uint32_t>(sections[s].size());
        memcpy(b.data() + 4 + 4 * s, &n, 4);
    }
    for (const auto& s : sections) b.insert(b.end(), s.begin(), s.end());
    return b;
}
std::vector<uint8_t> rec(uint16_t reg, uint8_t v) {
    return {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), v};
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Vd56g0, IdentityChoosesTheRevisionClass) {
    struct Case {
        uint8_t id[4];
        bool found;
        V::eRevision revision;
        const char* refusal;
    };
    const Case cases[] = {
        {{0x50, 0x61, 0x0B, 0xA3}, true, V::eBA, nullptr},
        {{0x50, 0x61, 0x0B, 0xB0}, false, V::eB0, "VD56G0: UNRECOGNIZED DORVEL VERSION! 0bb0"},
        {{0x50, 0x60, 0x0A, 0x12}, true, V::eA4, nullptr},
        {{0x50, 0x62, 0x0A, 0x05}, true, V::eA0, nullptr},
        {{0x50, 0x60, 0x0B, 0x00}, true, V::eB0, nullptr},
        {{0x50, 0x60, 0x0B, 0x10}, true, V::eB2, nullptr},
        {{0x50, 0x62, 0x0B, 0x01}, true, V::eG2, nullptr},
        {{0x50, 0x62, 0x0B, 0x10}, false, V::eB0, "VD56G0: UNRECOGNIZED SERREL VERSION! 0b10"},
        {{0x12, 0x34, 0x0B, 0x00}, false, V::eB0, "VD56G0: UNRECOGNIZED DID 1234"},
        {{0x50, 0x60, 0x0C, 0x00}, false, V::eB0, "VD56G0: UNRECOGNIZED SENSOR VERSION! 0c00"},
    };
    for (const Case& k : cases) {
        Camera c;
        V::eRevision r = V::eB0;
        bool found = false;
        c.run([&] { found = V::RevisionOf(k.id, &r); });
        EXPECT_EQ(found, k.found) << int{k.id[3]};
        if (found) {
            EXPECT_EQ(r, k.revision) << int{k.id[3]};
        }
        if (k.refusal) {
            EXPECT_EQ(Camera::count(k.refusal), 1u) << k.refusal;
        }
    }
}

TEST(Vd56g0, ProbeRefusesAnotherModuleWithoutBusTraffic) {
    Camera c;
    Rig r(c);
    bool none = false;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        const uint32_t module[16] = {0x590};
        none = V::IsAttached(smb, "VD56G0", nullptr, module, 0, 3) == nullptr;
        delete smb;
    });
    EXPECT_TRUE(none);
    EXPECT_EQ(r.chip.transfers(), 0u);
}

TEST(Vd56g0, BootsFromTheBuiltInBlocksAndStreams) {
    Camera c;
    Rig r(c);
    uint32_t config = 9, start = 9;
    bool booted = false, lockHeld = true;
    std::vector<std::string> events;
    r.run([&](V* s) {
        events = ProfiledEvents([&] { config = s->ConfigSet(0); });
        booted = s->IsBootDone();
        lockHeld = s->BootLockHeld();
        start = s->StreamingStart();
        settle();
    });
    // The boot's start and its full end, each marked once.
    EXPECT_EQ(std::count(events.begin(), events.end(), "IC_Torvecboot"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "IC_TorvecBootDone"), 1);
    EXPECT_EQ(config, 0u);
    EXPECT_TRUE(booted);
    EXPECT_FALSE(lockHeld);
    EXPECT_EQ(start, 0u);
    EXPECT_TRUE(r.chip.streaming());
    EXPECT_FALSE(r.chip.authenticated());
    // Clock, certificate, patch, standby; no key exchange without a host key.
    for (uint8_t cmd : {0x01, 0x04, 0x08, 0x80}) EXPECT_EQ(r.chip.boot_commands(cmd), 1u) << int{cmd};
    for (uint8_t cmd : {0x10, 0x20, 0x40}) EXPECT_EQ(r.chip.boot_commands(cmd), 0u) << int{cmd};
    EXPECT_EQ(Camera::count("VD56G0 chip status: b0000001 non-provisioned"), 1u);
    EXPECT_EQ(Camera::count("VD56G0 successfully boot up(1). 2 1"), 1u);
    EXPECT_EQ(Camera::count("VD56G0 N streaming on"), 1u);
    EXPECT_EQ(r.chip.word(0x015E), 0x07B4u);
}

TEST(Vd56g0, ProvisionedPartWithoutHostSequenceWritesNoBlock) {
    Camera c;
    Rig r(c);
    r.chip.set_provisioned(true);
    uint32_t config = 9;
    bool booted = true, lockHeld = true;
    std::vector<std::string> events;
    r.run([&](V* s) {
        events = ProfiledEvents([&] { config = s->ConfigSet(0); });
        booted = s->IsBootDone();
        lockHeld = s->BootLockHeld();
    });
    EXPECT_EQ(std::count(events.begin(), events.end(), "IC_TorvecBootDone"), 0);  // a failed boot is not done
    EXPECT_GE(std::count(events.begin(), events.end(), "IC_Torvecboot"), 1);
    EXPECT_EQ(config, 1u);
    EXPECT_FALSE(booted);
    EXPECT_FALSE(lockHeld);  // the failure gives the lock back
    for (uint8_t cmd : {0x04, 0x08, 0x80}) EXPECT_EQ(r.chip.boot_commands(cmd), 0u) << int{cmd};
    EXPECT_EQ(r.chip.reg(0x0900), 0u);
    EXPECT_EQ(Camera::count("VD56G0 boot up(1) failed. 2"), 1u);
}

TEST(Vd56g0, StandbyPartIsBootedAtOnceAndAPartialBootLeavesStandbyAlone) {
    {
        Camera c;
        Rig r(c);
        r.chip.set_state(sim::Vd56g0Sensor::kStandby);
        r.chip.set_provisioned(true);
        uint32_t result = 0;
        bool booted = false;
        r.run([&](V* s) {
            result = s->BootSequence(0);
            booted = s->IsBootDone();
        });
        EXPECT_EQ(result, 1u);
        EXPECT_TRUE(booted);
        EXPECT_EQ(Camera::count("Torvic already boot up."), 1u);
        for (uint8_t cmd : {0x04, 0x10, 0x20, 0x40, 0x80}) EXPECT_EQ(r.chip.boot_commands(cmd), 0u) << int{cmd};
    }
    Camera c;
    Rig r(c);
    uint32_t result = 0;
    bool booted = true;
    r.run([&](V* s) {
        result = s->Boot();
        booted = s->IsBootDone();
    });
    EXPECT_EQ(result, 1u);
    EXPECT_FALSE(booted);
    EXPECT_EQ(r.chip.boot_commands(0x80), 0u);
    EXPECT_EQ(r.chip.boot_commands(0x08), 1u);
    EXPECT_EQ(Camera::count("VD56G0 partially boot up(1). 3 0"), 1u);
}

TEST(Vd56g0, HostSequenceSectionsAndTheirTerminators) {
    Camera c;
    Rig r(c);
    // The certificate ends with the boot command already; the patch does
    // not; the final section is empty.
    const auto seq = hostSequence({cat({rec(0x0900, 0x30), rec(0x0901, 0x81), rec(0x0100, 0x04)}),
                                   cat({rec(0x0C00, 0x11), rec(0x0C01, 0x22)}),
                                   {}});
    auto shortSeq = seq;
    shortSeq.resize(40);  // sections announced past the blob
    uint32_t bad = 0, first = 9, second = 0;
    r.run([&](V* s) {
        bad = s->SecureBootSeqSet(shortSeq.data(), static_cast<uint32_t>(shortSeq.size()));
        first = s->SecureBootSeqSet(seq.data(), static_cast<uint32_t>(seq.size()));
        second = s->SecureBootSeqSet(seq.data(), static_cast<uint32_t>(seq.size()));
        s->ConfigSet(0);
    });
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(Camera::count("boot sequence already uploaded."), 1u);
    // One certificate terminator (its own), one patch terminator (added).
    EXPECT_EQ(r.chip.boot_commands(0x04), 1u);
    EXPECT_EQ(r.chip.boot_commands(0x08), 1u);
    EXPECT_EQ(r.chip.reg(0x0C01), 0x22u);
    EXPECT_EQ(r.chip.state(), sim::Vd56g0Sensor::kStandby);
}

TEST(Vd56g0, KeyExchangeThenTheNonceStartOrItsPlainFallback) {
    for (bool stuck : {false, true}) {
        Camera c;
        Rig r(c);
        r.chip.set_provisioned(true);
        r.chip.set_nonce_stuck(stuck);
        const auto seq = hostSequence({cat({rec(0x0900, 0x30), rec(0x0901, 0x81)}), rec(0x0C00, 0x01), {}});
        uint8_t key[V::kKeyBytes];
        for (uint32_t i = 0; i < V::kKeyBytes; ++i) key[i] = static_cast<uint8_t>(i + 1);
        const uint8_t longData[33] = {1};
        uint32_t refused = 0, start = 9;
        bool auth = false;
        r.run([&](V* s) {
            refused = s->PublicKeySet(key, V::kKeyBytes, 0x0102030405060708ull, longData, 33);
            s->PublicKeySet(key, V::kKeyBytes, 0x0102030405060708ull, longData, 32);
            s->SecureBootSeqSet(seq.data(), static_cast<uint32_t>(seq.size()));
            s->ConfigSet(2);
            auth = s->AuthenticatedStreaming();
            start = s->StreamingStart();
            settle();
        });
        EXPECT_EQ(refused, 1u);
        EXPECT_TRUE(auth);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(r.chip.boot_commands(0x40), 1u);
        EXPECT_EQ(r.chip.reg(0x072A), 1u);  // the host key
        EXPECT_EQ(r.chip.reg(0x0722), 1u);  // the nonce, most significant byte first
        EXPECT_EQ(r.chip.reg(0x0729), 8u);
        EXPECT_EQ(r.chip.reg(0x0762), 1u);  // the key-derivation input
        EXPECT_TRUE(r.chip.streaming());
        EXPECT_EQ(r.chip.authenticated(), !stuck);
        EXPECT_EQ(Camera::count(stuck ? "VD56G0 N streaming on" : "VD56G0 S streaming on"), 1u);
        EXPECT_EQ(Camera::count("Wait for nonce update time out"), stuck ? 1u : 0u);
    }
}

// Each mode's frame length holds its stated rate (60.05, 70.05 and 60.05
// frames a second) at 1368 clocks a line of 162 MHz, within 0.5 %.
TEST(Vd56g0, EachModesFrameLengthHoldsItsStatedRate) {
    Camera c;
    Rig r(c);
    r.run([&](V* s) {
        for (int16_t mode = 0; mode < 3; ++mode) {
            sCImageSensorConfig m{};
            ASSERT_EQ(s->ConfigGet(mode, &m), 0u);
            const double stated = m.maxFrameRate / 256.0, runs = 162e6 / (1368.0 * m.frameLength);
            EXPECT_NEAR(runs, stated, stated * 0.005) << mode;
        }
        EXPECT_NEAR(17932 / 256.0, 70.05, 0.01);
    });
}

// Mode 1 streams mode 0's list (1972 lines) and starts at its own length;
// modes 0 and 2 keep the list's.
TEST(Vd56g0, AModeOnAnotherModesListStartsAtItsOwnFrameLength) {
    for (const int16_t mode : {0, 1, 2}) {
        Camera c;
        Rig r(c);
        uint32_t own = 0;
        r.run([&](V* s) {
            sCImageSensorConfig m{};
            ASSERT_EQ(s->ConfigGet(mode, &m), 0u);
            own = m.frameLength;
            ASSERT_EQ(s->ConfigSet(mode), 0u);
            settle();
        });
        EXPECT_EQ(r.chip.word(0x015E), own) << mode;
    }
}

TEST(Vd56g0, TimingGainsAndPatterns) {
    EXPECT_EQ(V::GainCode(768), 21u);
    EXPECT_EQ(V::GainCode(256), 0u);
    EXPECT_EQ(V::GainCode(512), 16u);
    EXPECT_EQ(V::GainCode(2048), 28u);
    EXPECT_EQ(V::ClockFrequency(12), 794882812u);
    EXPECT_EQ(V::ClockFrequency(13), 0u);
    Camera c;
    Rig r(c);
    uint32_t rate = 0, length = 0, mipi = 0;
    uint16_t zero = 0, cap = 0;
    size_t writesBefore = 0, writesAfter = 1;
    float frameTime = 0;
    r.run([&](V* s) {
        s->ConfigSet(0);
        rate = s->FrameRateSet(100 * 256);
        length = s->TotalVSizeGet();
        frameTime = s->FrameTimeGet();
        s->StreamingStart();
        s->ExposureUpdate(0);
        zero = s->Coarse();
        s->ExposureUpdate(0xFFFFFF);
        cap = s->Coarse();
        mipi = s->MipiFreqConfigSet(13);
        settle();
        writesBefore = r.chip.writes().size();
        s->TestPatternSet(8, true);
        settle();
        writesAfter = r.chip.writes().size();
        s->TestPatternSet(1, true);
        settle();
    });
    EXPECT_EQ(rate, 15372u);
    EXPECT_EQ(length, 1972u);
    EXPECT_NEAR(frameTime, 1368.0 * 1972.0 / 162.0, 0.5);
    EXPECT_EQ(zero, 1u);
    EXPECT_EQ(cap, 1972u - 200u);
    EXPECT_EQ(r.chip.word(0x0146), 1772u);
    EXPECT_EQ(mipi, 1u);
    EXPECT_EQ(writesAfter, writesBefore);  // pattern 8 refused without bus traffic
    EXPECT_EQ(r.chip.word(0x012E), 0x0103u);
}

TEST(Vd56g0, TemperatureIsTenBitsInHalfDegrees) {
    struct Case {
        uint16_t code;
        float celsius;
    };
    for (const Case& k : {Case{0x0064, 50.0f}, Case{0x03FF, -0.5f}, Case{0x0200, -256.0f}}) {
        Camera c;
        Rig r(c);
        r.chip.set_temperature_code(k.code);
        float t = 0;
        r.run([&](V* s) { t = s->SensorTemperatureReadTrigger(); });
        EXPECT_FLOAT_EQ(t, k.celsius) << k.code;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// An NVM whose serial string (from byte 420, the early layout) reads
// "0004125...": the first word's base-34 digits 000412, the second's 5....
std::vector<uint8_t> earlyNvm(uint8_t version) {
    std::vector<uint8_t> n(V::kNvmBytes, 0);
    n[412] = version;
    const uint32_t a = 4 * 34 * 34 + 1 * 34 + 2, b = 5u * 34 * 34 * 34 * 34;
    const uint8_t s[7] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                          static_cast<uint8_t>(a),       static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 8),
                          static_cast<uint8_t>(b)};
    memcpy(n.data() + 420, s, sizeof s);
    n[414] = 0x14 << 2;
    n[419] = 3 << 5;
    for (int i = 1015; i <= 1018; ++i) n[i] = 1;
    for (uint8_t i = 0; i < 8; ++i) n[212 + i] = static_cast<uint8_t>(0xA0 + i);  // the sensor serial number
    return n;
}

// The eight sensor serial bytes of earlyNvm, where the record keeps them.
void expectSensorSerial(const sCImageSensorModuleInfo& info) {
    const uint8_t serial[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    EXPECT_EQ(memcmp(info.sensorSerial, serial, sizeof serial), 0);
    EXPECT_EQ(info.sensorSerialSet, 1u);
}

// The capture's information record: the part's fixed words (its pattern
// count, the kind 0, 2048, 200000), the module record at 24, the pair
// 0xFFFF, 0x02CC and the last word 1 that names the module's projector.
void expectInfoRecord(const uint8_t (&rec)[196], uint32_t clock, uint32_t patterns,
                      const sCImageSensorModuleInfo& info) {
    uint32_t head[4] = {}, frame = 0, last = 0;
    uint16_t limit = 0, pair[2] = {};
    memcpy(head, rec, sizeof head);
    memcpy(&limit, rec + 16, 2);
    memcpy(&frame, rec + 20, 4);
    memcpy(pair, rec + 188, 4);
    memcpy(&last, rec + 192, 4);
    EXPECT_EQ(head[0], 0x18u);
    EXPECT_EQ(head[1], clock);
    EXPECT_EQ(head[2], patterns);
    EXPECT_EQ(head[3], 0u);
    EXPECT_EQ(limit, 2048u);
    EXPECT_EQ(frame, 200000u);
    EXPECT_EQ(memcmp(rec + 24, &info, sizeof info), 0);
    EXPECT_EQ(pair[0], 0xFFFFu);
    EXPECT_EQ(pair[1], 0x02CCu);
    EXPECT_EQ(last, 1u);
}

// The flow's module flags of both parts: the second, sensor type 1, phase detection.
template <class S>
void expectModuleFlags(S* s) {
    uint32_t f[4] = {9, 9, 9, 9};
    s->GetBasicModuleInfo(&f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ(std::vector<uint32_t>(f, f + 4), (std::vector<uint32_t>{0, 1, 1, 1}));
}

TEST(Vd56g0Module, NvmReadLoadedOnlyWhenWholeAndTheModuleRecord) {
    for (uint32_t length : {1000u, 1024u}) {
        Camera c;
        Rig r(c);
        const auto nvm = earlyNvm(0xAB);
        r.chip.set_nvm(nvm.data(), nvm.size());
        r.chip.set_identity(0x5060, 0x0B, 0x10);  // revision B2, which keeps a PDP preset
        bool loaded = !(length == 1000);
        sCImageSensorModuleInfo info{};
        uint8_t rec[196];
        memset(rec, 0xA5, sizeof rec);
        uint32_t preset[3] = {};
        std::vector<std::string> events;
        r.run([&](V* s) {
            events = ProfiledEvents([&] { s->NVMDataLoadFromSensor(0, length); });
            loaded = s->NvmLoaded();
            if (length == V::kNvmBytes) s->ModuleInfoGet(&info);
            s->InfoGet(rec);
            expectModuleFlags(s);
            // The PDP preset, mode 0, from the module's sections.
            if (const PDAF::ISP::PDP* p = s->PdpPreset())
                preset[0] = p->w[0], preset[1] = p->w[PDAF::ISP::PDP::kStepX],
                preset[2] = p->w[PDAF::ISP::PDP::kRegionA + 13];
        });
        if (length == V::kNvmBytes) {
            EXPECT_EQ(preset[0], 4u);
            EXPECT_EQ(preset[1], 1945184u);
            EXPECT_EQ(preset[2] & 1, 1u);  // region 13, the last of mode 0
        }
        EXPECT_EQ(loaded, length == V::kNvmBytes) << length;
        // Each read through the part marks the profiler (and the host's trace).
        EXPECT_EQ(std::count(events.begin(), events.end(), "IC_SensorNVMLoadDone"), 1) << length;
        if (length != V::kNvmBytes) continue;
        EXPECT_EQ(info.cameraBuild, 0x60u);
        EXPECT_EQ(info.irFilterId, 0xFFu);
        EXPECT_EQ(info.config1, 0x14u);
        EXPECT_EQ(info.lensId, 3u);
        EXPECT_EQ(info.year, 2014u);
        EXPECT_EQ(info.month, 12u);  // the work week
        EXPECT_EQ(info.day, 5u);
        expectSensorSerial(info);
        expectInfoRecord(rec, 1000000, 8, info);                 // revision B2: the 1 MHz bus
        EXPECT_EQ(r.chip.state(), sim::Vd56g0Sensor::kStandby);  // booted to read it
    }
    // A version 0xAC module is build 0x61; a stuck NVM is logged and read as it stands.
    Camera c;
    Rig r(c);
    const auto nvm = earlyNvm(0xAC);
    r.chip.set_nvm(nvm.data(), nvm.size());
    r.chip.set_nvm_stuck(true);
    sCImageSensorModuleInfo info{};
    r.run([&](V* s) {
        s->SpecialFn(2, 255, 0, 0);
        s->ModuleInfoGet(&info);
    });
    EXPECT_EQ(info.cameraBuild, 0x61u);
}

TEST(Vd56g0Module, LensShadingGridsAndTheirSum) {
    struct Case {
        const char* what;
        uint8_t version, revision, build;
        bool nine;      // the 9 x 9 grid
        bool balanced;  // the sum byte closes the sum
        uint8_t valid;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"11 x 9 balanced", 0x10, 0, 0x40, false, true, 1, 396},
        {"11 x 9 off by one", 0x10, 0, 0x40, false, false, 0, 396},
        {"9 x 9", 0x10, 2, 0x40, true, true, 1, 324},
        {"build 0x50, revision 0", 0x10, 0, 0x50, false, true, 0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> n(V::kNvmBytes, 0);
        n[412] = k.version;
        n[451] = k.revision;  // low nibble 0: the revision byte at 451
        n[416] = k.build;
        const uint32_t at = k.nine ? 485 : 467, count = k.nine ? 81 : 99;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) sum += n[at + i] = static_cast<uint8_t>(100 + i % 7);
        n[566] = static_cast<uint8_t>((256 - sum % 256) % 256 + (k.balanced ? 0 : 1));
        r.chip.set_nvm(n.data(), n.size());
        uint32_t cols = 0, rows = 0, bytes = 0;
        uint8_t valid = 9;
        std::vector<uint8_t> table(400, 0xEE);
        float xs[11] = {}, ys[11] = {};
        r.run([&](V* s) {
            s->ModuleInfoGet(nullptr);
            s->PerModuleLSCInfoGet(&cols, &rows, &bytes);
            s->PerModuleLSCGet(&valid, table.data(), xs, ys);
        });
        EXPECT_EQ(valid, k.valid) << k.what;
        EXPECT_EQ(bytes, k.bytes) << k.what;
        if (!k.bytes) {
            EXPECT_EQ(table[0], 0xEE) << k.what;  // no table
            continue;
        }
        EXPECT_EQ(cols, 9u) << k.what;
        EXPECT_EQ(rows, k.nine ? 9u : 11u) << k.what;
        // Four copies, the inner nodes as read.
        for (uint32_t p = 1; p < 4; ++p)
            EXPECT_TRUE(std::equal(table.begin(), table.begin() + count, table.begin() + p * count)) << k.what;
        EXPECT_EQ(table[10], n[at + 10]) << k.what;
        // The corner drawn out from its inner neighbours (100 read, 99 given).
        EXPECT_EQ(table[0], 99) << k.what;
        EXPECT_EQ(table[4 * count], 0xEE) << k.what;
        EXPECT_FLOAT_EQ(xs[8], 0.995f);
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Host boot sequences of every shape: headers announcing more than the
// blob, sections of 0-2 bytes, odd lengths, oversized sections. Each is
// taken or refused without reading past the blob; a taken one boots.
TEST(Vd56g0, HostSequencesOfAnyShapeAreTakenOrRefused) {
    uint32_t seed = 0x5EED;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int taken = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        const uint32_t length = next() % 200;
        std::vector<uint8_t> blob(length);
        for (auto& b : blob) b = static_cast<uint8_t>(next());
        if (length >= 16) {
            for (int s = 0; s < 3; ++s) {
                const uint32_t size = round % 4 == 0 ? next() : next() % (length / 2 + 1);
                memcpy(blob.data() + 4 + 4 * s, &size, 4);
            }
        }
        Camera c;
        Rig r(c);
        uint32_t result = 9;
        r.run(
            [&](V* s) {
                // A heap copy of exactly its length: a read past it is the sanitizer's to see.
                std::vector<uint8_t> exact(blob);
                result = s->SecureBootSeqSet(exact.data(), static_cast<uint32_t>(exact.size()));
                if (result == 0) s->ConfigSet(0);
            },
            2000000);
        uint64_t announced = 0;
        if (length >= 32)
            for (int s = 0; s < 3; ++s) {
                uint32_t size = 0;
                memcpy(&size, blob.data() + 4 + 4 * s, 4);
                announced += size;
            }
        EXPECT_EQ(result == 0, length >= 32 && announced <= length - 32) << round;
        (result == 0 ? taken : refused) += 1;
    }
    EXPECT_GT(taken, 5);
    EXPECT_GT(refused, 5);
}

}  // namespace
}  // namespace camtest

#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g2.h"

namespace camtest {
namespace {

using G2 = CImageSensorVD56G2;

// The VD56G2 on the same register file (its registers moved): what each
// write transfer carried.
// The key report prints the sensor's key and check values; the self-test
// takes that key as host key under its fixed nonce, which a secure start
// sends.
TEST(Vd56g0Debug, KeyReportAndKeySelfTest) {
    Camera c;
    Rig r(c);
    r.chip.set_provisioned(true);
    for (uint16_t i = 0; i < V::kKeyBytes; ++i)
        r.chip.set_reg(static_cast<uint16_t>(0x0037 + i), static_cast<uint8_t>(0xA0 + i));
    r.chip.set_reg(0x04AC, 0x21);
    for (uint16_t i = 0; i < 3; ++i) r.chip.set_reg(static_cast<uint16_t>(0x07EC + i), static_cast<uint8_t>(0x31 + i));
    const auto seq = hostSequence({cat({rec(0x0900, 0x30), rec(0x0901, 0x81)}), rec(0x0C00, 0x01), {}});
    unsigned long long test = 9;
    r.run(
        [&](V* s) {
            s->SecureBootSeqSet(seq.data(), static_cast<uint32_t>(seq.size()));
            s->BootSequence(V::kBootReadKey);  // the boot that reads the sensor's key
            s->SpecialFn(2, V::kKeyReportCommand, 0, 0);
            test = s->SpecialFn(2, V::kKeySelfTestCommand, 0, 0);
            s->ConfigSet(2);
            s->SecureStreamingStart();
            settle();
        },
        5000000);
    EXPECT_EQ(Camera::count("VD56G0: EC Public Keys:"), 1u);
    EXPECT_EQ(Camera::count("    0x0000: a0 a1 a2 a3 a4 a5 a6 a7"), 1u);
    EXPECT_EQ(Camera::count("    0x0030: d0 d1 d2 d3 d4 d5 d6 d7"), 1u);
    EXPECT_EQ(Camera::count("VD56G0 KCV Status: 21 33 32 31"), 1u);
    EXPECT_EQ(test, 0u);
    EXPECT_EQ(r.chip.reg(0x0722), 0x54);  // the test nonce, most significant byte first
    EXPECT_EQ(r.chip.reg(0x0729), 0x34);
}

TEST(Vd56g0Debug, ModuleRecordPrintByBuild) {
    struct Case {
        uint8_t version, build;
        unsigned long long answer;
        bool barCode, optics;
    };
    const Case cases[] = {
        {0xAB, 0, 0x12345678, true, false}, {0x10, 0x50, 0, false, false}, {0x10, 0x40, 0x12345678, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.build);
        Camera c;
        Rig r(c);
        auto nvm = earlyNvm(k.version);
        if (k.build) nvm[416] = k.build;
        const uint8_t bar[4] = {0x12, 0x34, 0x56, 0x78}, optics[6] = {0x12, 0x34, 0x56, 0x40, 0x99, 0x85};
        memcpy(nvm.data() + 452, bar, 4);
        memcpy(nvm.data() + 462, optics, 6);
        r.chip.set_nvm(nvm.data(), nvm.size());
        unsigned long long answer = 1;
        r.run([&](V* s) {
            s->ModuleInfoGet(nullptr);
            answer = s->SpecialFn(1, 0, 0, 0);
        });
        EXPECT_EQ(answer, k.answer);
        EXPECT_EQ(Camera::count("bar code: 12345678"), k.barCode ? 1u : 0u);
        // 0x123 and 0x456, EFL 0x40 << 2 | 2 | 1, temperatures 0x19 and 5.
        EXPECT_EQ(Camera::count("optical center: 291, 1110"), k.optics ? 1u : 0u);
        EXPECT_EQ(Camera::count("EFL: 259"), k.optics ? 1u : 0u);
        EXPECT_EQ(Camera::count("sensor cal temp: 25"), k.optics ? 1u : 0u);
        EXPECT_EQ(Camera::count("lens cal temp: 5"), k.optics ? 1u : 0u);
        EXPECT_EQ(Camera::count("nvm version: " + std::string(k.version == 0xAB ? "ab" : "10")), 1u);
    }
}

TEST(Vd56g0Debug, StatusDumpAndTheAnalogTestStream) {
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x07E8, 0xAB);
    r.chip.set_reg(0x00D9, 0xCD);
    uint8_t on[4] = {}, off[4] = {1, 1, 1, 1};
    r.run([&](V* s) {
        s->SpecialFn(V::kStatusDumpCommand, 0, 0, 0);
        s->SpecialFn(0, 240, 0, 0);
        settle();
        for (uint16_t i = 0; i < 4; ++i) on[i] = r.chip.reg(static_cast<uint16_t>(0x0125 + i));
        s->SpecialFn(0, 241, 0, 0);
        settle();
        for (uint16_t i = 0; i < 4; ++i) off[i] = r.chip.reg(static_cast<uint16_t>(0x0125 + i));
    });
    // The 27 rows, then 0x0000-0x00DF and 0x0790-0x07EF eight bytes a line:
    // each row below 0xE0 twice.
    for (uint16_t row : {0x0000, 0x0020, 0x00A0, 0x00A8, 0x00B0, 0x00B8, 0x00F0, 0x0008, 0x0010,
                         0x0018, 0x0028, 0x0030, 0x0038, 0x0040, 0x0048, 0x0050, 0x0058, 0x0060,
                         0x0068, 0x0070, 0x0078, 0x0080, 0x0088, 0x0090, 0x0098, 0x00C0, 0x00C8}) {
        char line[16];
        snprintf(line, sizeof line, "%04x : ", row);
        EXPECT_EQ(Camera::count(line), row < 0xE0 ? 2u : 1u) << line;
    }
    EXPECT_EQ(Camera::count("00d8 : 00 cd 00 00 00 00 00 00"), 1u);
    EXPECT_EQ(Camera::count("00e0 : "), 0u);
    EXPECT_EQ(Camera::count("0788 : "), 0u);
    EXPECT_EQ(Camera::count("0790 : "), 1u);
    EXPECT_EQ(Camera::count("07e8 : ab"), 1u);
    EXPECT_EQ(std::vector<uint8_t>(on, on + 4), (std::vector<uint8_t>{0x0F, 0xFF, 0x8F, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(off, off + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

struct G2Rig {
    Camera& camera;
    sim::Vd56g0Sensor chip;
    explicit G2Rig(Camera& c) : camera(c) {
        chip.set_identity(0x5062, 0x0B, 0x01);
        c.board.smbus(kBus).add_target(sim::Vd56g0Sensor::kAddress, &chip);
    }
    template <class Body>
    void run(Body body) {
        camera.run(
            [&] {
                CSMBusController* smb = Camera::bus(kBus);
                G2* s = static_cast<G2*>(V::IsAttached(smb, "VD56G2", nullptr, nullptr, 0, 3));
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->IDGet(), 0xD56u);
                body(s);
                delete s;
                ZIV_scheduler_pause(3000);
                delete smb;
            },
            3000000);
    }
    // Register writes of one byte, in order, from transfer `from` on.
    std::vector<std::pair<uint16_t, uint8_t>> bytes(size_t from = 0, size_t to = ~size_t{0}) const {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        const auto& w = chip.writes();
        for (size_t i = from; i < w.size() && i < to; ++i)
            if (w[i].size() == 3) out.push_back({static_cast<uint16_t>(w[i][0] << 8 | w[i][1]), w[i][2]});
        return out;
    }
};

TEST(Vd56g2, BootSyncStartPatternsAndTemperature) {
    Camera c;
    G2Rig r(c);
    uint32_t boot = 0, mipi = 0, syncStart = 9;
    bool booted = false, streamingAfterSync = true;
    size_t mark = 0, afterSync = 0, patternMark = 0;
    float t1 = 0, t2 = 0;
    r.run([&](G2* s) {
        boot = s->Boot();
        booted = s->IsBootDone();
        mipi = s->MipiFreqConfigSet(1);
        s->ConfigSet(0);
        s->SetSyncMode(2);
        mark = r.chip.writes().size();
        syncStart = s->StreamingStart();
        streamingAfterSync = s->IsStreaming();
        afterSync = r.chip.writes().size();
        s->SetSyncMode(0);
        s->StreamingStart();
        patternMark = r.chip.writes().size();
        s->TestPatternSet(3, true);
        r.chip.set_reg(0x005A, 0xFF);
        r.chip.set_reg(0x005B, 0xFF);
        t1 = s->SensorTemperatureReadTrigger();
        r.chip.set_reg(0x005A, 0x00);
        r.chip.set_reg(0x005B, 0x64);
        t2 = s->SensorTemperatureReadTrigger();
    });
    EXPECT_EQ(Camera::count("Serrel 0b01"), 1u);
    EXPECT_EQ(boot, 1u);
    EXPECT_TRUE(booted);
    EXPECT_EQ(mipi, 1u);
    EXPECT_EQ(syncStart, 0u);
    EXPECT_FALSE(streamingAfterSync);
    // The partial boot wrote every block but not the standby command.
    size_t standby = 0;
    for (const auto& [reg, v] : r.bytes()) standby += reg == 0x0200 && v == 0x80;
    EXPECT_EQ(standby, 0u);
    const auto sync = r.bytes(mark, afterSync);
    EXPECT_EQ(sync, (std::vector<std::pair<uint16_t, uint8_t>>{{0x0302, 0}}));
    const auto pattern = r.bytes(patternMark);
    ASSERT_GE(pattern.size(), 3u);
    EXPECT_EQ(pattern[0], (std::pair<uint16_t, uint8_t>{0x0202, 1}));
    EXPECT_EQ(pattern[1], (std::pair<uint16_t, uint8_t>{0x0347, 0x33}));
    EXPECT_EQ(pattern[2], (std::pair<uint16_t, uint8_t>{0x0202, 2}));
    EXPECT_FLOAT_EQ(t1, -0.25f);
    EXPECT_FLOAT_EQ(t2, 25.0f);
}

// The host's key set reaches the VD56G2 as the VD56G0 keeps it, through
// the sensor's own operation: a 56-byte key, a nonce (0 keeps the last),
// key-derivation data up to 32 bytes (33 refused whole); embedded data of
// type 0 is the nonce. The part still streams plain: no key is written.
TEST(Vd56g2, HostKeyNonceAndEmbeddedDataAsTheVd56g0) {
    Camera c;
    G2Rig r(c);
    vd56g0::sHostKeys after33{}, kept{};
    uint32_t refused = 0, embedded = 0;
    bool shortKey = true;
    uint8_t key[V::kKeyBytes];
    for (uint32_t i = 0; i < V::kKeyBytes; ++i) key[i] = static_cast<uint8_t>(i + 1);
    r.run([&](G2* s) {
        CImageSensor* base = s;
        base->PublicKeySet(key, 32, 0);
        shortKey = s->HostKeys().keyPresent;
        uint8_t data[33] = {9, 8, 7};
        refused = s->PublicKeySet(key, V::kKeyBytes, 0x1111, data, 33);
        after33 = s->HostKeys();
        base->PublicKeySet(key, V::kKeyBytes, 0x0102030405060708ull);
        s->PublicKeySet(nullptr, 0, 0, data, 3);
        const uint64_t nonce = 0xA1A2A3A4A5A6A7A8ull;
        embedded = s->EmbeddedDataSet(0, &nonce, sizeof nonce);
        s->EmbeddedDataSet(1, key, 8);
        kept = s->HostKeys();
        s->ConfigSet(0);
        s->StreamingStart();
    });
    EXPECT_FALSE(shortKey);
    EXPECT_EQ(refused, 1u);
    EXPECT_FALSE(after33.keyPresent);
    EXPECT_EQ(after33.nonce, 0u);
    EXPECT_TRUE(kept.keyPresent);
    EXPECT_EQ(std::vector<uint8_t>(kept.key, kept.key + V::kKeyBytes), std::vector<uint8_t>(key, key + V::kKeyBytes));
    EXPECT_EQ(kept.kdfLength, 3u);
    EXPECT_EQ(kept.kdf[0], 9);
    EXPECT_EQ(kept.kdf[2], 7);
    EXPECT_EQ(embedded, 1u);
    EXPECT_EQ(kept.nonce, 0xA1A2A3A4A5A6A7A8ull);
    for (const auto& [reg, v] : r.bytes()) EXPECT_FALSE(reg == 0x0102 && v == 4) << "an authenticated start";
}

// The VD56G2 reads its NVM at 0x0400 once 0x003B shows ready and always
// takes the newer layout; its shading revision byte follows the version's
// bits 1-3.
TEST(Vd56g2, ModuleDataInTheNewerLayout) {
    struct Case {
        uint8_t version, lsc451, lsc448;
        uint32_t columns, rows, bytes;
    };
    const Case cases[] = {{0x10, 2, 0, 9, 9, 324}, {0x0C, 2, 0, 0, 0, 0}, {0x0C, 0, 3, 9, 9, 324}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        Camera c;
        G2Rig r(c);
        std::vector<uint8_t> n = earlyNvm(k.version);
        memmove(n.data() + 431, n.data() + 420, 7);  // the serial string's place in this layout
        n[415] = 0x14 << 2;
        n[416] = 0x50;
        n[418] = 0x1F;  // an IR filter id byte of 31 or less: none
        n[422] = 3 << 5;
        n[451] = k.lsc451;
        n[448] = k.lsc448;
        for (uint16_t i = 0; i < G2::kNvmBytes; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0400 + i), n[i]);
        r.chip.set_reg(0x003B, 4);
        sCImageSensorModuleInfo info{};
        uint32_t shape[3] = {};
        uint8_t rec[196];
        memset(rec, 0xA5, sizeof rec);
        r.run([&](G2* s) {
            s->ModuleInfoGet(&info);
            s->PerModuleLSCInfoGet(&shape[0], &shape[1], &shape[2]);
            s->InfoGet(rec);
            expectModuleFlags(s);
        });
        expectInfoRecord(rec, 1000000, 7, info);
        EXPECT_EQ(info.config1, 0x14u);
        EXPECT_EQ(info.cameraBuild, 0x50u);
        EXPECT_EQ(info.lensId, 3u);
        EXPECT_TRUE(info.lensPresent);
        EXPECT_FALSE(info.irFilterPresent);
        EXPECT_EQ(info.year, 2014u);
        EXPECT_EQ(info.month, 12u);
        EXPECT_EQ(info.day, 5u);
        EXPECT_EQ(info.nvmRevision, k.version);
        expectSensorSerial(info);
        EXPECT_EQ(shape[0], k.columns);
        EXPECT_EQ(shape[1], k.rows);
        EXPECT_EQ(shape[2], k.bytes);
    }
}

// Host sections close with this sensor's boot command (0x0200): the
// certificate's 0x02 added, a patch ending in 0x0200 left as it is, no
// final section no final block; a second sequence and one whose sections
// pass its end are refused.
TEST(Vd56g2, HostSequenceSectionsCloseWithItsBootCommand) {
    Camera c;
    G2Rig r(c);
    const auto seq = hostSequence({rec(0x0900, 0x30), cat({rec(0x0F00, 0x11), rec(0x0200, 0x04)}), {}});
    auto cut = seq;
    cut.resize(cut.size() - 1);
    uint32_t taken = 9, again = 0, short_ = 0;
    size_t mark = 0;
    r.run([&](G2* s) {
        short_ = s->SecureBootSeqSet(cut.data(), static_cast<uint32_t>(cut.size()));
        taken = s->SecureBootSeqSet(seq.data(), static_cast<uint32_t>(seq.size()));
        again = s->SecureBootSeqSet(seq.data(), static_cast<uint32_t>(seq.size()));
        mark = r.chip.writes().size();
        s->BootSequence(0);
    });
    EXPECT_EQ(short_, 1u);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(again, 1u);
    std::vector<std::pair<uint16_t, uint8_t>> boot;
    for (const auto& w : r.bytes(mark))
        if (w.first == 0x0200 || w.first == 0x0900 || w.first == 0x0F00) boot.push_back(w);
    // The built-in clock block's own 0x01 first.
    EXPECT_EQ(boot,
              (std::vector<std::pair<uint16_t, uint8_t>>{
                  {0x0200, 0x01}, {0x0900, 0x30}, {0x0200, 0x02}, {0x0F00, 0x11}, {0x0200, 0x04}, {0x0200, 0x80}}));
}

// A full boot of the built-in blocks takes the part to standby (state 7
// at 0x0035), its start to streaming and its stop back; its NVM reads
// once ready, its temperature in quarter degrees; the health check
// compares the part's frame length and coarse exposure with the driver's.
TEST(Vd56g2, FullBootStandbyStreamingAndTemperature) {
    Camera c;
    G2Rig r(c);
    r.chip.set_temperature_code(50);  // 25 degrees in half degrees
    std::vector<uint8_t> n(G2::kNvmBytes, 0);
    n[416] = 0x40;
    r.chip.set_nvm(n.data(), n.size());
    uint8_t booted = 0, streaming = 0, stopped = 0;
    uint16_t build = 0;
    uint32_t checks[3] = {9, 9, 9}, minEit = 0;
    float t = 0;
    r.run([&](G2* s) {
        s->BootSequence(0);
        booted = r.chip.state();
        sCImageSensorModuleInfo info{};
        s->ModuleInfoGet(&info);
        build = info.cameraBuild;
        s->ConfigSet(0);
        auto put = [&](uint16_t reg, uint32_t v) {
            r.chip.set_reg(reg, static_cast<uint8_t>(v >> 8));
            r.chip.set_reg(static_cast<uint16_t>(reg + 1), static_cast<uint8_t>(v));
        };
        put(0x03C0, s->TotalVSizeGet());
        put(0x03C2, s->Coarse());
        checks[0] = s->ValidateConfig();
        put(0x03C2, s->Coarse() + 1u);
        checks[1] = s->ValidateConfig();
        put(0x03C0, s->TotalVSizeGet() + 1u);
        checks[2] = s->ValidateConfig();
        minEit = s->MinEITGet(0);
        s->StreamingStart();
        streaming = r.chip.state();
        s->StreamingStop();
        stopped = r.chip.state();
        t = s->SensorTemperatureReadTrigger();
    });
    EXPECT_EQ(booted, sim::Vd56g0Sensor::kStandby);
    EXPECT_EQ(build, 0x40u);
    EXPECT_EQ(streaming, sim::Vd56g0Sensor::kStreaming);
    EXPECT_EQ(stopped, sim::Vd56g0Sensor::kStandby);
    EXPECT_EQ(Camera::count("VD56G2 NVM read time out."), 0u);
    EXPECT_FLOAT_EQ(t, 25.0f);
    EXPECT_EQ(checks[0], 0u);
    EXPECT_EQ(checks[1], 2u);
    EXPECT_EQ(checks[2], 1u);
    EXPECT_EQ(Camera::count("VD56G2 ValidateConfig - Failed frame rate validation! (Expected:8e8 Actual:8e9)"), 1u);
    EXPECT_EQ(minEit, 33600u);
}

// The VD56G2's diagnostic table: the VD56G0's settings and prints, (1, 2)
// its status dump, a key report with no key (never provisioned), a key
// self-test that fails for it, and no status-dump command code of its own.
TEST(Vd56g2, DiagnosticCommands) {
    Camera c;
    G2Rig r(c);
    auto n = earlyNvm(0x10);
    n[416] = 0x40;
    const uint8_t bar[4] = {0x12, 0x34, 0x56, 0x78};
    memcpy(n.data() + 452, bar, 4);
    for (uint16_t i = 0; i < G2::kNvmBytes; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0400 + i), n[i]);
    r.chip.set_reg(0x003B, 4);
    r.chip.set_reg(0x07E8, 0xAB);
    uint32_t sync[2] = {}, pump = 0;
    uint8_t misc = 9, mode = 9, on[4] = {}, off[4] = {1, 1, 1, 1};
    uint16_t mask = 0;
    unsigned long long barCode = 0, selfTest = 0, exposure = 0, noCode = 9;
    size_t dumpLines = 0, afterNoCode = 0;
    r.run([&](G2* s) {
        s->SpecialFn(0, 0, 0, 0);
        sync[0] = s->SyncModeGet();
        s->SpecialFn(0, 1, 0, 0);
        sync[1] = s->SyncModeGet();
        s->SpecialFn(0, 3, 0, 0);
        misc = s->Misc();
        s->SpecialFn(0, 16, 7, 0);
        mode = s->StreamMode();
        pump = static_cast<uint32_t>(s->SpecialFn(0, 33, 0, 0));
        s->SpecialFn(0, 240, 0, 0);
        for (uint16_t i = 0; i < 4; ++i) on[i] = r.chip.reg(static_cast<uint16_t>(0x0125 + i));
        s->SpecialFn(0, 241, 0, 0);
        for (uint16_t i = 0; i < 4; ++i) off[i] = r.chip.reg(static_cast<uint16_t>(0x0125 + i));
        s->ModuleInfoGet(nullptr);
        barCode = s->SpecialFn(1, 0, 0, 0);
        s->ConfigSet(0);
        s->ExposureUpdate(100 * G2::kLineLength);
        exposure = s->SpecialFn(1, 1, 0, 0);
        s->SpecialFn(1, 2, 0, 0);
        dumpLines = Camera::count("07e8 : ab");
        noCode = s->SpecialFn(V::kStatusDumpCommand, 0, 0, 0);
        afterNoCode = Camera::count("07e8 : ab");
        s->SpecialFn(2, V::kKeyReportCommand, 0, 0);
        selfTest = s->SpecialFn(2, V::kKeySelfTestCommand, 0, 0);
        s->SpecialFn(2, 255, 0x8000, 0);
        mask = s->DebugMask();
    });
    EXPECT_EQ(sync[0], 2u);
    EXPECT_EQ(sync[1], 0u);
    EXPECT_EQ(misc, 0x10);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(pump, 1u);  // one charge-pump entry only
    EXPECT_EQ(std::vector<uint8_t>(on, on + 4), (std::vector<uint8_t>{0x0F, 0xFF, 0x8F, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(off, off + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(barCode, 0x12345678u);
    EXPECT_EQ(Camera::count("moduleBuild: 0x0040"), 1u);
    EXPECT_EQ(Camera::count("bar code: 12345678"), 1u);
    // 100 lines of 1228 clocks at 168 MHz: 731 us.
    EXPECT_EQ(exposure, 730u);
    EXPECT_EQ(dumpLines, 1u);
    EXPECT_EQ(Camera::count("backdoor fn deprecated"), 0u);
    EXPECT_EQ(noCode, 0u);
    EXPECT_EQ(afterNoCode, 1u);
    EXPECT_EQ(Camera::count("PublicKeyGet: Not Available. 56"), 2u);
    EXPECT_EQ(Camera::count("VD56G2: EC Public Keys:"), 1u);
    EXPECT_EQ(Camera::count("    0x0030: 00 00 00 00 00 00 00 00"), 1u);
    EXPECT_EQ(Camera::count("VD56G2 KCV Status: 00 00 00 00"), 1u);
    EXPECT_EQ(selfTest, 1u);
    EXPECT_EQ(mask, 0x8000u);
}

}  // namespace
}  // namespace camtest
