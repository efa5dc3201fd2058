// The IMX614's authenticated boot against its chip model: the host's blob
// made into the part's lists (the key block before a provisioned patch's
// closing pair), its refusals, the built-in lists of a part that is not
// provisioned, and a provisioned part that boots only with the host's
// sequence and then gives its keys.
#include <string.h>

#include <array>
#include <vector>

#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/imx614/imx614_settings.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx614_sensor.h"

namespace camtest {
namespace {

using Chip = sim::Imx614Sensor;
using Sensor = CImageSensorIMX614;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::imx614::kAddress) {}
};

Sensor* attach(CSMBusController* bus) { return Sensor::IsAttached(bus, "IMX614", nullptr, nullptr, 0, 0); }

using Entries = std::vector<std::pair<uint16_t, uint8_t>>;

// The host's layout: a 32-byte header (words 1-3 the sections' lengths),
// then the sections of 3-byte entries, the register big-endian.
std::vector<uint8_t> blob(const Entries& cert, const Entries& patch, const Entries& vt, uint32_t extra = 0) {
    std::vector<uint8_t> b(32, 0);
    const Entries* sections[3] = {&cert, &patch, &vt};
    for (int i = 0; i < 3; ++i) {
        const uint32_t n = static_cast<uint32_t>(sections[i]->size() * 3) + (i == 2 ? extra : 0);
        memcpy(b.data() + 4 * (i + 1), &n, 4);
    }
    for (const Entries* s : sections)
        for (auto [reg, value] : *s)
            b.insert(b.end(), {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), value});
    return b;
}

// A host's certificate as long as the part's body, and the pair.
Entries certificate() {
    Entries e;
    for (uint32_t i = 0; i < 1454; ++i) e.push_back({static_cast<uint16_t>(0x2000 + i), static_cast<uint8_t>(i)});
    e.push_back({0x1103, 1});
    e.push_back({0x1113, 1});
    return e;
}

std::array<uint8_t, 64> hostKey() {
    std::array<uint8_t, 64> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0xA0 + i);
    return k;
}

std::array<uint8_t, 128> partKey() {
    std::array<uint8_t, 128> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(3 * i + 1);
    return k;
}

void provision(Chip& chip) {
    std::array<uint8_t, 16> uid{};
    uid[0] = 0x77;
    chip.set_unique_id(uid);
    chip.set_provisioned(hostKey(), partKey());
}

// A provisioned patch's closing pair gives way to the 64 key writes and one
// closing pair; a patch of one entry takes no key; a blob shorter than its
// header or than its sections is refused and nothing kept.
TEST(Imx614Boot, TheBlobBecomesTheListsWithTheKeyBeforeTheClosingPair) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t result, cert, patch, vt;
    };
    const Entries closed = {{0x2500, 1}, {0x2501, 2}, {0x1103, 1}, {0x1113, 1}};
    const Entries open = {{0x2500, 1}, {0x2501, 2}};
    const Case cases[] = {
        {"closed patch", blob({{0x2000, 1}}, closed, {{0x2600, 1}}), 0, 1, 2 + 66, 1},
        {"open patch", blob({{0x2000, 1}}, open, {}), 0, 1, 2 + 66, 0},
        {"one entry", blob({{0x2000, 1}}, {{0x2500, 7}}, {}), 0, 1, 1, 0},
        {"no header", std::vector<uint8_t>(31, 0), 1, 0, 0, 0},
        {"announces more", blob({{0x2000, 1}}, closed, {}, 1), 1, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        provision(r.chip);
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            const std::array<uint8_t, 64> host = hostKey();
            s->PublicKeySet(host.data(), 64, 0);
            EXPECT_EQ(s->SecureBootSeqSet(k.bytes.data(), static_cast<uint32_t>(k.bytes.size())), k.result) << k.what;
            const CSensorSecureBoot& b = s->BootLists();
            EXPECT_EQ(b.Uploaded(), k.result == 0) << k.what;
            if (k.result == 0) {
                EXPECT_EQ(b.CertCount(), k.cert) << k.what;
                EXPECT_EQ(b.PatchCount(), k.patch) << k.what;
                EXPECT_EQ(b.VtPatchCount(), k.vt) << k.what;
                EXPECT_EQ(b.Total(), 4 + k.cert + k.patch + k.vt) << k.what;
                EXPECT_EQ(s->SecureBootSeqSet(k.bytes.data(), static_cast<uint32_t>(k.bytes.size())), 1u);
            }
            if (k.patch == 68) {
                const sSensorRegister* p = b.PatchList();
                for (uint32_t i = 0; i < 64; ++i) {
                    EXPECT_EQ(p[2 + i].reg, 0x1240 + i);
                    EXPECT_EQ(p[2 + i].value, host[i]);
                }
                EXPECT_EQ(p[66].reg, 0x1103);
                EXPECT_EQ(p[67].reg, 0x1113);
            }
            delete s;
        });
    }
}

// Without a blob the part that is not provisioned takes the built-in clock
// list and certificate and reports 0x210; it has no keys to give.
TEST(Imx614Boot, APartNotProvisionedBootsWithTheBuiltInLists) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->BootRequired());
        EXPECT_EQ(s->BootSequence(0), 1u);
        EXPECT_EQ(r.chip.boot_state(), 0x210u);
        EXPECT_EQ(s->BootLists().CertCount(), imx614cfg::kCertificateWrites);
        const sSensorRegister* cert = imx614cfg::Certificate();
        EXPECT_EQ(cert[imx614cfg::kCertificateWrites - 3].reg, 0x25AB);
        uint8_t key[128];
        memset(key, 0xEE, sizeof key);
        EXPECT_EQ(s->PublicKeyGet(key, sizeof key, nullptr, 0), 0u);
        EXPECT_EQ(key[0], 0);
        delete s;
    });
}

// A provisioned part boots only with the host's sequence, then gives 64 or
// 128 key bytes as asked; without one it says so and nothing is sent.
// A boot that times out (the host's key is not the one the part holds)
// still reads the part's keys, which then stand as the part gave them.
TEST(Imx614Boot, AProvisionedPartBootsOnlyWithTheHostsSequence) {
    struct Case {
        const char* what;
        bool upload, rightKey;
        uint32_t booted, keys;
        const char* line;
    };
    for (const Case& k : {Case{"no sequence", false, true, 0, 0, "IMX614: no boot sequence available!"},
                          Case{"wrong key", true, false, 0, 128, "IMX614 timeout! 0400000000000000"},
                          Case{"host key", true, true, 1, 128, "IMX614 bootseq syscfg 0400000000000213"}}) {
        Camera c;
        Rig r(c);
        provision(r.chip);
        const std::vector<uint8_t> b = blob(certificate(), {{0x2500, 1}, {0x1103, 1}, {0x1113, 1}}, {});
        uint32_t booted = 9, given = 9, given100 = 9, again = 9;
        uint8_t key[128];
        memset(key, 0xEE, sizeof key);
        r.run(
            [&](CSMBusController* bus) {
                Sensor* s = attach(bus);
                ASSERT_NE(s, nullptr);
                std::array<uint8_t, 64> host = hostKey();
                if (!k.rightKey) host[5] ^= 1;
                s->PublicKeySet(host.data(), 64, 0);
                if (k.upload) {
                    ASSERT_EQ(s->SecureBootSeqSet(b.data(), static_cast<uint32_t>(b.size())), 0u);
                }
                booted = s->BootSequence(0);
                given = s->PublicKeyGet(key, sizeof key, nullptr, 0);
                uint8_t k100[100];
                given100 = s->PublicKeyGet(k100, sizeof k100, nullptr, 0);
                // Flag 2 reads no keys: the ones read stand.
                again = s->BootSequence(2);
                EXPECT_EQ(s->PublicKeyGet(k100, sizeof k100, nullptr, 0), k.keys ? 64u : 0u) << k.what;
                delete s;
            },
            6000000);
        EXPECT_EQ(booted, k.booted) << k.what;
        EXPECT_EQ(again, k.booted) << k.what;
        EXPECT_EQ(given, k.keys) << k.what;
        EXPECT_EQ(given100, k.keys ? 64u : 0u) << k.what;
        EXPECT_EQ(key[127], k.booted ? partKey()[127] : 0) << k.what;
        EXPECT_GE(Camera::count(k.line), 1u) << k.what;
        EXPECT_EQ(Camera::count("IMX614 bootseq syscfg 0400000000000213"), k.booted ? 2u : 0u) << k.what;
    }
}

}  // namespace
}  // namespace camtest
