// The IMX514's authenticated boot against its chip model: the built-in
// lists on a part that is not provisioned, the host's upload with the key
// block on one that is, the refusals of a blob, the keys, and a part that
// reports itself booted before any write.
#include <string.h>

#include <array>
#include <vector>

#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/imx514/imx514_settings.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx514_sensor.h"

namespace camtest {
namespace {

using Chip = sim::Imx514Sensor;
using Sensor = CImageSensorIMX514;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::imx514::kAddress) {}
};

Sensor* attach(CSMBusController* bus) { return Sensor::IsAttached(bus, "IMX514", nullptr, nullptr, 0, 0); }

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

// A host's certificate as long as the part's: 1453 writes and the pair.
Entries certificate() {
    Entries e;
    for (uint32_t i = 0; i < 1453; ++i) e.push_back({static_cast<uint16_t>(0x1400 + i), static_cast<uint8_t>(i)});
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

void provision(Chip& chip, const std::array<uint8_t, 64>& expected) {
    std::array<uint8_t, 16> uid{};
    uid[0] = 0x77;
    chip.set_unique_id(uid);
    chip.set_provisioned(expected, partKey());
}

// What the upload makes of its sections: a patch of 3 to 5 bytes is one
// entry without a key; a provisioned part's patch loses its closing pair
// to the key block and one new pair.
TEST(Imx514Boot, UploadBuildsTheListsAndClosesAProvisionedPatchWithTheKey) {
    struct Case {
        const char* what;
        bool provisioned;
        std::vector<uint8_t> bytes;
        uint32_t result, cert, patch, vt;
        const char* line;
    };
    const Entries three = {{0x1500, 1}, {0x1501, 2}, {0x1103, 1}, {0x1113, 1}};
    std::vector<uint8_t> shortPatch = blob({{0x1400, 9}}, {}, {});
    const uint32_t four = 4;
    memcpy(shortPatch.data() + 8, &four, 4);  // 4 bytes: one entry and a stray byte
    shortPatch.insert(shortPatch.end(), {0x15, 0x00, 0x07, 0xEE});
    const Case cases[] = {
        {"plain", false, blob({{0x1400, 1}}, three, {{0x1600, 1}}), 0, 1, 4, 1,
         "attempt to secure boot a non-provisioned sensor!"},
        {"keyed", true, blob({{0x1400, 1}}, three, {{0x1600, 1}}), 0, 1, 2 + 66, 1, "boot sequence already uploaded."},
        {"short patch", true, shortPatch, 0, 1, 1, 0, "boot sequence already uploaded."},
        {"no header", true, std::vector<uint8_t>(31, 0), 1, 0, 0, 0, "IMX514: boot sequence of 31 bytes has no header"},
        {"announces more", true, blob({{0x1400, 1}}, three, {}, 1), 1, 0, 0, 0,
         "IMX514: boot sequence of 47 bytes announces 48"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        if (k.provisioned) provision(r.chip, hostKey());
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->SecureBootSeqSet(k.bytes.data(), static_cast<uint32_t>(k.bytes.size())), k.result) << k.what;
            const CSensorSecureBoot& b = s->BootLists();
            if (k.result == 0) {
                EXPECT_EQ(b.CertCount(), k.cert) << k.what;
                EXPECT_EQ(b.PatchCount(), k.patch) << k.what;
                EXPECT_EQ(b.VtPatchCount(), k.vt) << k.what;
                EXPECT_EQ(b.Total(), 4 + k.cert + k.patch + k.vt) << k.what;
                EXPECT_EQ(s->SecureBootSeqSet(k.bytes.data(), static_cast<uint32_t>(k.bytes.size())), 1u);
            } else {
                EXPECT_FALSE(b.Uploaded()) << k.what;
            }
            if (k.patch == 68) {
                const sSensorRegister* p = b.PatchList();
                EXPECT_EQ(p[1].reg, 0x1501);
                EXPECT_EQ(p[2].reg, 0x1240);
                EXPECT_EQ(p[2 + 63].reg, 0x127F);
                EXPECT_EQ(p[2 + 64].reg, 0x1103);
                EXPECT_EQ(p[2 + 65].reg, 0x1113);
                EXPECT_EQ(p[2].value, imx514cfg::DefaultKey()[0]);  // no host key yet
            }
            delete s;
        });
        EXPECT_EQ(Camera::count(k.line), 1u) << k.what;
        EXPECT_EQ(Camera::count("attempt to secure boot"), k.provisioned ? 0u : 1u) << k.what;
    }
}

// Without an upload the part that is not provisioned takes the clock list
// and its type's certificate at every mode set and reports 0x210.
TEST(Imx514Boot, APartNotProvisionedBootsWithTheBuiltInLists) {
    Camera c;
    Rig r(c);
    r.chip.set_fuses(4, 0xC9, 0x00);  // TY
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->BootSequence(0), 1u);
        EXPECT_EQ(r.chip.boot_state(), 0x210u);
        EXPECT_EQ(r.chip.certificate_writes(), 1453u + 2u + 2u);  // and the clock lists' two each
        const sSensorRegister* ty = imx514cfg::Certificate(false);
        EXPECT_EQ(r.chip.reg(ty[1400].reg), ty[1400].value & 0xFF);
        uint8_t key[128];
        memset(key, 0xEE, sizeof key);
        EXPECT_EQ(s->PublicKeyGet(key, sizeof key, nullptr, 0), 0u);
        EXPECT_EQ(key[0], 0);
        delete s;
    });
    EXPECT_EQ(Camera::count("IMX514 bootseq syscfg 0400000000000210"), 1u);
}

// A provisioned part boots with the host's sequence and key and gives its
// keys; without a sequence it does not boot, and with the wrong key it
// times out.
TEST(Imx514Boot, AProvisionedPartBootsOnlyWithTheHostsSequenceAndKey) {
    struct Case {
        const char* what;
        bool upload, rightKey;
        uint32_t booted;
        const char* line;
    };
    const Case cases[] = {
        {"no sequence", false, true, 0, "IMX514: no boot sequence available! 0400000000000000"},
        {"wrong key", true, false, 0, "IMX514 timeout! 0400000000000000"},
        {"host key", true, true, 1, "IMX514 bootseq syscfg 0400000000000213"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        provision(r.chip, hostKey());
        const std::vector<uint8_t> b = blob(certificate(), {{0x1500, 1}, {0x1501, 2}, {0x1103, 1}, {0x1113, 1}}, {});
        uint32_t booted = 9, given = 0, given100 = 0, given63 = 9;
        uint8_t key[128] = {}, cleared[63];
        memset(cleared, 0xEE, sizeof cleared);
        r.run(
            [&](CSMBusController* bus) {
                Sensor* s = attach(bus);
                ASSERT_NE(s, nullptr);
                std::array<uint8_t, 64> host = hostKey();
                if (!k.rightKey) host[5] ^= 1;
                s->PublicKeySet(host.data(), 32, 0);  // ignored: not 64 bytes
                s->PublicKeySet(host.data(), 64, 0x1234);
                if (k.upload) {
                    ASSERT_EQ(s->SecureBootSeqSet(b.data(), static_cast<uint32_t>(b.size())), 0u);
                }
                booted = s->BootSequence(0);
                given = s->PublicKeyGet(key, sizeof key, nullptr, 0);
                uint8_t k100[100];
                given100 = s->PublicKeyGet(k100, sizeof k100, nullptr, 0);
                given63 = s->PublicKeyGet(cleared, sizeof cleared, nullptr, 0);
                EXPECT_EQ(s->BootLists().BootSeqAddress(), 0x1234u);
                // The lock came back on every way out: a second boot runs.
                EXPECT_EQ(s->BootSequence(2), k.booted) << k.what;
                delete s;
            },
            6000000);
        EXPECT_EQ(booted, k.booted) << k.what;
        EXPECT_EQ(Camera::count(k.line), 2u) << k.what;
        EXPECT_EQ(given, k.booted ? 128u : 0u) << k.what;
        EXPECT_EQ(given100, k.booted ? 64u : 0u) << k.what;
        EXPECT_EQ(given63, 0u);
        EXPECT_EQ(cleared[62], 0);
        if (k.booted) {
            EXPECT_EQ(key[127], partKey()[127]);
        }
        EXPECT_EQ(Camera::count("\nstatus dump:"), k.booted ? 0u : 2u) << k.what;
    }
}

// Flag 2 boots the part without reading its keys: none to give.
TEST(Imx514Boot, FlagTwoBootsWithoutReadingTheKeys) {
    Camera c;
    Rig r(c);
    provision(r.chip, hostKey());
    const std::vector<uint8_t> b = blob(certificate(), {{0x1500, 1}, {0x1501, 2}, {0x1103, 1}, {0x1113, 1}}, {});
    uint32_t booted = 9, given = 9;
    r.run(
        [&](CSMBusController* bus) {
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            std::array<uint8_t, 64> host = hostKey();
            s->PublicKeySet(host.data(), 64, 0x1234);
            ASSERT_EQ(s->SecureBootSeqSet(b.data(), static_cast<uint32_t>(b.size())), 0u);
            booted = s->BootSequence(2);
            uint8_t key[128];
            given = s->PublicKeyGet(key, sizeof key, nullptr, 0);
            delete s;
        },
        6000000);
    EXPECT_EQ(booted, 1u);
    EXPECT_EQ(given, 0u);
}

TEST(Imx514Boot, APartBootedAlreadyTakesNoLists) {
    Camera c;
    Rig r(c);
    provision(r.chip, hostKey());
    r.chip.set_boot_state(0x213);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        const std::vector<uint8_t> b = blob(certificate(), {{0x1500, 1}, {0x1103, 1}, {0x1113, 1}}, {});
        ASSERT_EQ(s->SecureBootSeqSet(b.data(), static_cast<uint32_t>(b.size())), 0u);
        const size_t before = r.chip.log().size();
        EXPECT_EQ(s->BootSequence(0), 1u);
        EXPECT_EQ(r.chip.log().size(), before);
        delete s;
    });
}

}  // namespace
}  // namespace camtest
