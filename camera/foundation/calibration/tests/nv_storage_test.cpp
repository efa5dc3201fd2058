// The module storage chips and their sections: the trailer checks with
// their corrections and refusals, the serial and colour fields, the bank
// and format rules, the chips' transfers on the simulated bus, and a
// format-2 module loaded bank by bank.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "camera/foundation/calibration/nv_storage_chips.h"
#include "camera/foundation/calibration/nv_storage_sections.h"
#include "camera/foundation/calibration/tests/nv_storage_images.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/tests/camera_rig.h"
#include "framework/util/ruz_util.h"
#include "sim/devices/camera_power_chips.h"
#include "sim/devices/module_eeprom_chips.h"

namespace {

using camtest::Camera;
using nvimages::LscBody;
using nvimages::Sealed;
using nvimages::SerialFormat2;

constexpr char kSerial[] = "F5K3B2M1Q7H4TA2C91";

TEST(NVStorageSections, TrailerChecksCorrectOneBitAndRefuseBlankBanks) {
    fwtest::Rig rig;
    rig.run([] {
        const std::vector<uint8_t> good = Sealed(LscBody(), 2);
        struct Case {
            const char* what;
            std::vector<uint8_t> bank;
            int valid;
            std::vector<uint8_t> after;  // the buffer after the check
        };
        std::vector<uint8_t> flipped = good, codeFlipped = good, crcOnly = good;
        flipped[200] ^= 0x10;
        codeFlipped[476] ^= 0x01;  // a check bit of the code
        crcOnly[471] ^= 0x01;
        crcOnly[472] ^= 0x01;  // two bits: beyond the code
        const std::vector<uint8_t> ones(477, 0xFF), zeros(477, 0);
        const Case cases[] = {
            {"intact", good, 1, good},
            {"one data bit", flipped, 1, good},
            {"a check bit", codeFlipped, 1, codeFlipped},
            {"two bits", crcOnly, 0, crcOnly},
            {"erased", ones, 0, ones},
            {"all zero", zeros, 0, zeros},
        };
        for (const Case& c : cases) {
            CNVStorageLscCal s("Lsc", nullptr, c.bank.data(), static_cast<uint32_t>(c.bank.size()));
            EXPECT_EQ(s.Validate(), c.valid) << c.what;
            EXPECT_EQ(0, memcmp(s.GetDataPointer(), c.after.data(), c.after.size())) << c.what;
        }
        // Protection 0 takes anything; an unknown type nothing.
        CNVStorageLscCal z("Lsc", nullptr, zeros.data(), 477);
        EXPECT_EQ(z.CNVStorageSectionBanks::Validate(CNVStorageSectionBanks::eProtectionNone), 1);
        EXPECT_EQ(z.CNVStorageSectionBanks::Validate(static_cast<CNVStorageSectionBanks::eProtectionType>(3)), 0);
    });
}

// One flipped bit of a sealed type-1 section: whether the section
// validated and whether its buffer then holds the sealed bytes again; a
// flip the one-byte CRC cannot see is reported as unseen.
struct sFlipOutcome {
    bool unseen, valid, restored;
};
sFlipOutcome FlipOne(const std::vector<uint8_t>& good, size_t bit) {
    const size_t covered = good.size() - 1;  // the code covers the CRC byte too
    std::vector<uint8_t> bank = good;
    bank[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    if (bit < (covered - 1) * 8 && (CRC32(bank.data(), covered - 1) & 0xFF) == bank[covered - 1])
        return {true, false, false};
    const uint32_t n = static_cast<uint32_t>(good.size());
    if (n == 30) {
        CNVStorageSerialNumberSection s("Serial", nullptr, bank.data(), n);
        const int valid = s.CNVStorageSectionBanks::Validate(CNVStorageSectionBanks::eProtectionByte);
        return {false, valid != 0, memcmp(s.GetDataPointer(), good.data(), n) == 0};
    }
    CNVStorageColorCalSection s("Colour", nullptr, bank.data(), n);
    const int valid = s.CNVStorageSectionBanks::Validate(CNVStorageSectionBanks::eProtectionByte);
    return {false, valid != 0, memcmp(s.GetDataPointer(), good.data(), n) == 0};
}

// The framework's one-byte code keeps seven position bits, so past 15
// bytes it names a flipped bit only modulo 128: the section tries each
// candidate and keeps the one its CRC agrees with when no other does.
// Every single flip of these serial-number (29 bytes under the code) and
// colour sections (17 bytes) the CRC sees is mended, the sparse format-7
// serial as the dense format-2 one; over many other sections no flip is
// ever "mended" into other bytes, and a second candidate the CRC happens
// to take (its 1 in 256) only refuses the bank.
TEST(NVStorageSections, TheByteCodeMendsEverySingleFlipOfTheLongSections) {
    fwtest::Rig rig;
    rig.run([] {
        std::vector<uint8_t> sparse(28), colour(16);
        sparse[0] = 7;
        sparse[1] = 0x01;
        colour[0] = 0x01;
        for (size_t i = 1; i < colour.size(); ++i) colour[i] = static_cast<uint8_t>(0xF0 - 13 * i);
        const std::vector<uint8_t> fixtures[] = {Sealed(sparse, 1), SerialFormat2(kSerial), Sealed(colour, 1)};
        int unseen = 0, notMended = 0, wronglyTaken = 0, flips = 0;
        for (const std::vector<uint8_t>& good : fixtures) {
            for (size_t bit = 0; bit < (good.size() - 1) * 8; ++bit, ++flips) {
                const sFlipOutcome o = FlipOne(good, bit);
                unseen += o.unseen;
                notMended += !o.unseen && !o.valid;
                wronglyTaken += o.valid && !o.restored;
            }
        }
        EXPECT_EQ(flips, 2 * 29 * 8 + 17 * 8);
        EXPECT_LT(unseen, 8);
        EXPECT_EQ(notMended, 0);
        EXPECT_EQ(wronglyTaken, 0);
        // Many more sections: never a wrong correction, ambiguity rare.
        uint32_t seed = 12345;
        auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
        int manyFlips = 0, refused = 0, manyWrong = 0;
        for (int f = 0; f < 24; ++f) {
            std::vector<uint8_t> body(f % 2 ? 16 : 28);
            for (uint8_t& b : body) b = next();
            const std::vector<uint8_t> good = Sealed(body, 1);
            for (size_t bit = 0; bit < (good.size() - 1) * 8; ++bit) {
                const sFlipOutcome o = FlipOne(good, bit);
                if (o.unseen) continue;
                ++manyFlips;
                refused += !o.valid;
                manyWrong += o.valid && !o.restored;
            }
        }
        EXPECT_GT(manyFlips, 4000);
        EXPECT_EQ(manyWrong, 0);
        EXPECT_LT(refused, manyFlips / 100);
        // Two flips are beyond the code whatever the CRC says.
        std::vector<uint8_t> two = fixtures[1];
        two[20] ^= 0x03;
        CNVStorageSerialNumberSection s("Serial", nullptr, two.data(), 30);
        EXPECT_EQ(s.Validate(), 0);
    });
}

TEST(NVStorageSections, SerialAndColourFieldsByFormat) {
    fwtest::Rig rig;
    rig.run([] {
        const std::vector<uint8_t> f2 = SerialFormat2(kSerial);
        CNVStorageSerialNumberSection s("Serial", nullptr, f2.data(), 30);
        EXPECT_EQ(s.Validate(), 1);
        ASSERT_NE(s.GetSerialNumString(), nullptr);
        EXPECT_STREQ(s.GetSerialNumString(), "F5K3B2M1Q7H4TA2C9");  // the 18th symbol is the terminator
        // Symbols 7-10 "1Q7H" in base 34: 1 x 39304 + 24 x 1156 + 7 x 34 + 17.
        EXPECT_EQ(s.GetModuleID(), 39304 + 24 * 1156 + 7 * 34 + 17);
        stDate date{};
        ASSERT_EQ(s.GetDate(&date), 1);
        EXPECT_EQ(date.year, 2013);                   // symbol 3 "3"
        EXPECT_EQ(date.month, (34 * 11 + 2) & 0xFF);  // week "B2", kept in 8 bits
        EXPECT_EQ(date.day, 21);                      // "M"
        stModuleConfig config{};
        ASSERT_EQ(s.GetModuleConfig(&config), 1);
        EXPECT_EQ(config.bytes[1], 0x11);
        EXPECT_EQ(config.bytes[2], 0x22);
        EXPECT_EQ(config.bytes[3], 0x3);
        EXPECT_EQ(config.bytes[0], 0x5A);
        EXPECT_EQ(config.value, 0x1234);
        EXPECT_EQ(s.GetNVMRevision(), 2);

        std::vector<uint8_t> f1(28);
        f1[0] = 1;
        f1[18] = 6;
        f1[19] = 0xC0 | 23;
        f1[20] = 0xF8 | 4;
        f1[21] = 0x56, f1[22] = 0x34, f1[23] = 0x12;
        f1 = Sealed(f1, 1);
        CNVStorageSerialNumberSection one("Serial", nullptr, f1.data(), 30);
        EXPECT_EQ(one.Validate(), 1);
        EXPECT_EQ(one.GetModuleID(), 0x123456);
        EXPECT_EQ(one.GetSerialNumString(), nullptr);
        ASSERT_EQ(one.GetDate(&date), 1);
        EXPECT_EQ(date.year, 2016);
        EXPECT_EQ(date.month, 23);
        EXPECT_EQ(date.day, 4);

        // A format byte the section does not know, and no data at all.
        std::vector<uint8_t> f9 = f1;
        f9[0] = 9;
        f9 = Sealed(std::vector<uint8_t>(f9.begin(), f9.begin() + 28), 1);
        CNVStorageSerialNumberSection nine("Serial", nullptr, f9.data(), 30);
        EXPECT_EQ(nine.Validate(), 0);
        EXPECT_EQ(nine.GetModuleID(), -1);
        CNVStorageSerialNumberSection empty("Serial", nullptr);
        EXPECT_EQ(empty.GetNVMRevision(), -1);
        EXPECT_EQ(empty.GetModuleConfig(&config), 0);
        EXPECT_EQ(empty.Validate(), 0);

        // The indicator-LED factor: unset values are 1024; the rest clamped to 512..1280.
        struct Led {
            uint16_t value;
            uint32_t factor;
        } leds[] = {{0, 0x4000}, {0xFFFF, 0x4000}, {1024, 0x4000}, {2048, 13107}, {1280, 13107}, {100, 32768}};
        for (const Led& l : leds) {
            std::vector<uint8_t> c(16);
            c[0] = 1;
            c[1] = 0x2C, c[2] = 0x01;
            c[9] = static_cast<uint8_t>(l.value);
            c[10] = static_cast<uint8_t>(l.value >> 8);
            c = Sealed(c, 1);
            CNVStorageColorCalSection colour("Colour", nullptr, c.data(), 18);
            EXPECT_EQ(colour.GetIndicatorLEDCorrectionFactor(), l.factor) << l.value;
            EXPECT_EQ(colour.Validate(), 1);
            EXPECT_EQ(colour.GetRgA(), 300);
            EXPECT_EQ(colour.GetMode(), 1);
        }
        CNVStorageColorCalSection none("Colour", nullptr);
        EXPECT_EQ(none.GetIndicatorLEDCorrectionFactor(), 0x4000u);
        EXPECT_EQ(none.GetRgD50(), -1);
        std::vector<uint8_t> badMode(16);
        badMode[0] = 0x02;  // bits 1-3 must be clear
        badMode = Sealed(badMode, 1);
        CNVStorageColorCalSection bad("Colour", nullptr, badMode.data(), 18);
        EXPECT_EQ(bad.Validate(), 0);
    });
}

TEST(NVStorageSections, BanksFormatsAndDefectCounts) {
    fwtest::Rig rig;
    rig.run([] {
        const std::vector<uint8_t> good = Sealed(LscBody(), 2);
        CNVStorageLscCal s("Lsc", nullptr, good.data(), 477);
        EXPECT_EQ(s.SetBank(2), 1u);
        EXPECT_EQ(s.SetBank(4), 0u);  // four banks: 0-3
        EXPECT_EQ(s.GetBank(), 2u);
        EXPECT_EQ(s.Validate(), 0);  // the new bank is zero-filled
        uint8_t byte = 0;
        EXPECT_EQ(s.Read(477, &byte, 1), 0u);
        EXPECT_EQ(s.Read(-1, &byte, 1), 0u);
        EXPECT_EQ(s.Write(476, good.data(), 2), 0u);
        EXPECT_EQ(s.Write(0, nullptr, 2), 0u);
        EXPECT_EQ(s.Write(0, good.data(), 0), 0u);
        EXPECT_EQ(s.SetBank(0), 1u);
        EXPECT_EQ(s.Validate(), 1);
        EXPECT_TRUE(s.Present());
        EXPECT_EQ(s.GetRed(), s.GetDataPointer() + 120);
        s.Init(100);  // a bank exists: no change
        EXPECT_EQ(s.GetSize(), 477u);

        struct Format {
            uint8_t first;
            uint32_t length, format;
        } formats[] = {{5, 64, 0xFF}, {6, 64, 0xFF}, {0, 64, 0},    {0xFF, 64, 0}, {1, 64, 1},  {4, 64, 4},
                       {7, 64, 7},    {15, 64, 15},  {8, 64, 0xFF}, {0xFF, 0, 0},  {2, 0, 0xFF}};
        for (const Format& f : formats) EXPECT_EQ(DetermineNVMFormat(&f.first, f.length), f.format) << int(f.first);

        // The defect count is the chip's word: the caller gets it cut to the
        // bank and to its own array.
        std::vector<uint8_t> d(369 - 6);
        d[0] = 0x21;
        d[1] = 0xFF, d[2] = 0xFF;
        d = Sealed(d, 2);
        CNVStorageDpc dpc("Dpc", nullptr, d.data(), 369);
        EXPECT_EQ(dpc.Validate(), 1);
        EXPECT_EQ(dpc.Layout(), 2u);
        EXPECT_EQ(dpc.GetCount(), 0xFFFF);
        EXPECT_EQ(dpc.GetCount(4, 1000), (369 - 9) / 4);
        EXPECT_EQ(dpc.GetCount(4, 10), 10);
        EXPECT_EQ(dpc.GetPixelArray(), dpc.GetDataPointer() + 3);
        d[0] = 0x31;  // no layout
        CNVStorageDpc none("Dpc", nullptr, d.data(), 369);
        EXPECT_EQ(none.GetCount(), -1);
        EXPECT_EQ(none.GetPixelArray(), nullptr);
    });
}

TEST(NVStorageChips, TransfersOnTheBus) {
    Camera c;
    sim::On24Eeprom on24;
    std::vector<uint8_t> image(sim::On24Eeprom::kBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    on24.load(image);
    c.board.smbus(2).add_target(sim::On24Eeprom::kAddress, &on24);
    sim::Ncp6904cStorage ncp(c.board.kernel().soc().clock(), 4);
    ncp.load(image);
    sim::Sn657095Storage sn;
    sn.load(image);
    sim::PowerChip8 companion;
    companion.set_reg(0, 0x84);
    bool absent = false, found = false, clipped = false, past = true, ncpFound = false, snAlone = true, snFound = false;
    uint32_t errors = 1, ncpBanks = 0, on24Banks = 0, on24SetBank1 = 1;
    std::vector<uint8_t> got(150), tail(8, 0xEE), chunk(6, 0xEE), words(72, 0xEE), snGot(40), snTail(8, 0xEE);
    bool snClipped = false, avoidedWindow = false, avoidedId = false;
    uint32_t written = 0, ncpWrites[4] = {9, 9, 9, 9};
    std::vector<uint8_t> readBack(70);
    c.run([&] {
        CSMBusController* bus3 = Camera::bus(3);
        absent = CNVStorageON24LS128_256::IsAttached(bus3, "E", nullptr) == nullptr;
        absent = absent && CNVStorageNCP6904C::IsAttached(bus3, "E", nullptr) == nullptr;
        errors = bus3->ErrorCountGet();
        delete bus3;

        CSMBusController* bus = Camera::bus(2);
        CNVStorageDevice* e = CNVStorageON24LS128_256::IsAttached(bus, "E", nullptr);
        found = e != nullptr;
        if (e) {
            e->Read(0x1230, got.data(), 150);
            clipped = e->Read(sim::On24Eeprom::kBytes - 3, tail.data(), 8) == 1;
            past = e->Read(sim::On24Eeprom::kBytes, tail.data() + 3, 1) == 1;
            const std::vector<uint8_t> note(70, 0x5C);
            written = e->Write(0x100, note.data(), 70);  // two transactions
            e->Read(0x100, readBack.data(), 70);
            on24Banks = e->GetBankCount();
            on24SetBank1 = e->SetBank(1);
            delete e;
        }
        c.board.smbus(2).remove_target(sim::On24Eeprom::kAddress);
        c.board.smbus(2).add_target(0x58, &ncp.id());
        c.board.smbus(2).add_target(sim::Ncp6904cStorage::kWindowAddress, &ncp.window());
        uint32_t index = 0;
        CNVStorageDevice* n = NVStorageDiscover(bus, "E", nullptr, &index);
        ncpFound = n && index == 1 && n->Address() == 0x58;
        if (n) {
            n->Read(8, chunk.data(), 6);
            n->Read(300, words.data(), 72);  // a chunk of 64, then one of 8; offset bit 8 set
            ncpBanks = n->GetBankCount();
            // Writes go straight to the data address, 16 bytes a
            // transfer, the bank's start added; no data, nothing sent.
            const std::vector<uint8_t> note(20, 0xA5);
            ncpWrites[0] = n->Write(0x40, note.data(), 20);
            ncpWrites[1] = n->Write(0x60, nullptr, 4);
            ncpWrites[2] = n->Write(0x60, note.data(), 0);
            n->SetBank(2);
            ncpWrites[3] = n->Write(4, note.data(), 4);
            delete n;
        }
        // A chip at the sensor's address, or moving its data there, is
        // the sensor: not taken.
        uint32_t again = 1;
        avoidedWindow = NVStorageDiscover(bus, "E", nullptr, &again, sim::Ncp6904cStorage::kWindowAddress) == nullptr;
        avoidedId = NVStorageDiscover(bus, "E", nullptr, &again, 0x58) == nullptr;
        c.board.smbus(2).remove_target(0x58);
        c.board.smbus(2).remove_target(sim::Ncp6904cStorage::kWindowAddress);
        c.board.smbus(2).add_target(0x34, &sn);
        snAlone = CNVStorageSN657095::IsAttached(bus, "E", nullptr) != nullptr;  // no companion
        c.board.smbus(2).add_target(0x48, &companion);
        CNVStorageDevice* s = CNVStorageSN657095::IsAttached(bus, "E", nullptr);
        snFound = s && s->Address() == 0x34;
        if (s) {
            s->SetBank(2);
            s->Read(5, snGot.data(), 40);
            s->SetBank(3);
            snClipped = s->Read(1020, snTail.data(), 8) == 1;  // 4 bytes left on the chip
            delete s;
        }
        delete bus;
    });
    EXPECT_TRUE(absent);
    EXPECT_EQ(errors, 0u);  // an absent chip is no bus fault
    ASSERT_TRUE(found);
    EXPECT_EQ(0, memcmp(got.data(), &image[0x1230], 150));
    EXPECT_LE(on24.longest_read(), 59u);
    EXPECT_TRUE(clipped);
    EXPECT_EQ(0, memcmp(tail.data(), &image[sim::On24Eeprom::kBytes - 3], 3));
    EXPECT_EQ(tail[3], 0xEE);  // nothing past the capacity
    EXPECT_FALSE(past);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(readBack, std::vector<uint8_t>(70, 0x5C));
    EXPECT_EQ(on24.longest_write(), 59u);
    EXPECT_EQ(on24.memory()[0x100 + 69], 0x5C);
    EXPECT_EQ(on24.memory()[0x100 + 70], image[0x100 + 70]);
    EXPECT_EQ(on24Banks, 1u);
    EXPECT_EQ(on24SetBank1, 0u);
    ASSERT_TRUE(ncpFound);
    EXPECT_EQ(0, memcmp(chunk.data(), &image[8], 4));
    EXPECT_EQ(chunk[4], 0xEE);  // whole words only
    EXPECT_EQ(chunk[5], 0xEE);
    EXPECT_EQ(0, memcmp(words.data(), &image[300], 72));
    EXPECT_EQ(ncp.steps(), 1u + 18u);
    EXPECT_EQ(ncp.early_reads(), 0u);  // every word read 3 ms after its step
    EXPECT_EQ(ncpBanks, 4u);
    EXPECT_EQ(ncpWrites[0], 1u);
    EXPECT_EQ(ncpWrites[1], 0u);
    EXPECT_EQ(ncpWrites[2], 1u);  // nothing to move: done
    EXPECT_EQ(ncpWrites[3], 1u);
    const std::vector<uint8_t>& ncpMemory = ncp.memory();
    EXPECT_EQ(std::vector<uint8_t>(ncpMemory.begin() + 0x40, ncpMemory.begin() + 0x54), std::vector<uint8_t>(20, 0xA5));
    EXPECT_EQ(ncpMemory[0x54], image[0x54]);
    EXPECT_EQ(0, memcmp(&ncpMemory[0x60], &image[0x60], 4));
    EXPECT_EQ(std::vector<uint8_t>(ncpMemory.begin() + 2048 + 4, ncpMemory.begin() + 2048 + 8),
              std::vector<uint8_t>(4, 0xA5));
    EXPECT_EQ(ncpMemory[2048 + 8], image[2048 + 8]);
    EXPECT_TRUE(avoidedWindow);
    EXPECT_TRUE(avoidedId);
    EXPECT_FALSE(snAlone);
    ASSERT_TRUE(snFound);
    EXPECT_EQ(0, memcmp(snGot.data(), &image[2 * 1024 + 5], 40));
    EXPECT_LE(sn.longest_read(), 16u);
    EXPECT_TRUE(snClipped);
    EXPECT_EQ(0, memcmp(snTail.data(), &image[4092], 4));
    EXPECT_EQ(snTail[4], 0xEE);
}

// A format-2 module whose first bank is erased past its first 64 bytes and
// whose second has one flipped shading bit: each section validates on the
// first bank whose copy checks out, the shading section on the mended bank 1.
TEST(NVStorageChips, AModuleLoadsBankByBank) {
    Camera c;
    sim::On24Eeprom on24;
    std::vector<uint8_t> bank(1024, 0xFF);
    const std::vector<uint8_t> serial = SerialFormat2(kSerial), lsc = Sealed(LscBody(), 2);
    std::vector<uint8_t> colour(16);
    colour[1] = 0x2C, colour[2] = 0x01;
    colour = Sealed(colour, 1);
    std::vector<uint8_t> dpc(465 - 6);
    dpc[0] = 0x11;
    dpc[1] = 2;
    dpc = Sealed(dpc, 2);
    memcpy(&bank[0], serial.data(), 30);
    memcpy(&bank[31], colour.data(), 18);
    memcpy(&bank[49], lsc.data(), 477);
    memcpy(&bank[558], dpc.data(), 465);
    std::vector<uint8_t> image(4096, 0xFF);
    for (int b = 1; b < 4; ++b) memcpy(&image[1024 * b], bank.data(), 1024);
    memcpy(&image[0], bank.data(), 64);  // bank 0: its first 64 bytes, the rest erased
    for (uint32_t i = 0; i < 32; ++i) image[526 + i] = static_cast<uint8_t>(0xA0 + i);  // the light sensor's block
    image[1024 + 49 + 300] ^= 0x04;
    on24.load(image);
    c.board.smbus(2).add_target(sim::On24Eeprom::kAddress, &on24);
    int valid[4] = {};
    uint32_t banks[4] = {9, 9, 9, 9}, format = 0;
    uint8_t mended = 0, config = 0, none = 9;
    // The window's reads: inside, one byte past its end, before its start.
    uint32_t windowSize = 0, inside = 9, past = 9, before = 9, writePast = 9;
    uint8_t block[33] = {}, untouched[4] = {1, 2, 3, 4};
    c.run([&] {
        CSMBusController* bus = Camera::bus(2);
        CNVStorageDevice* chip = CNVStorageON24LS128_256::IsAttached(bus, "E", nullptr);
        sNVStorageModule m;
        none = m.ModuleConfig();
        if (chip && m.Load(chip, nullptr) && m.serial && m.color && m.lsc && m.dpc) {
            format = m.format;
            valid[0] = m.serial->Validate(), banks[0] = m.serial->GetBank();
            valid[1] = m.color->Validate(), banks[1] = m.color->GetBank();
            valid[2] = m.lsc->Validate(), banks[2] = m.lsc->GetBank();
            valid[3] = m.dpc->Validate(), banks[3] = m.dpc->GetBank();
            mended = m.lsc->GetDataPointer()[300];
            config = m.ModuleConfig();
            if (m.window) {
                windowSize = m.window->Size();
                inside = m.window->Read(0, block, 32);
                past = m.window->Read(1, untouched, 32);
                before = m.window->Read(-1, untouched, 2);
                writePast = m.window->Write(30, untouched, 3);
            }
            m.Print("CNVStorageON24LS128_256");
        }
        delete chip;
        delete bus;
    });
    EXPECT_EQ(format, 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(valid[i], 1) << i;
    EXPECT_EQ(banks[0], 0u);  // serial and colour lie in bank 0's first bytes
    EXPECT_EQ(banks[1], 0u);
    EXPECT_EQ(banks[2], 1u);
    EXPECT_EQ(banks[3], 1u);
    EXPECT_EQ(mended, lsc[300]);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(config, serial[11]);  // the serial section's first configuration code
    EXPECT_EQ(Camera::count("serial F5K3B2M1Q7H4TA2C9"), 1u);
    EXPECT_EQ(windowSize, 32u);
    EXPECT_EQ(inside, 1u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0xA0 + i) << i;
    EXPECT_EQ(past, 0u);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(writePast, 0u);
    EXPECT_EQ(untouched[0], 1);  // nothing read into it
    EXPECT_EQ(untouched[3], 4);
}

// A format-7 module (four 30-byte banks, a serial section only) is read in
// all four banks even when its serial number validates in the first: the
// colour section the early stop waits for is one the format lacks.
TEST(NVStorageChips, AFormatSevenModuleReadsAllFourBanks) {
    Camera c;
    sim::On24Eeprom on24;
    std::vector<uint8_t> body(28);
    body[0] = 7, body[1] = 0x11, body[2] = 0x22, body[3] = 0x30, body[11] = 0x5A;
    nvimages::PutSerial(&body[13], kSerial);
    const std::vector<uint8_t> serial = Sealed(body, 1);
    std::vector<uint8_t> image(120, 0xFF);
    memcpy(&image[0], serial.data(), serial.size());
    on24.load(image);
    c.board.smbus(2).add_target(sim::On24Eeprom::kAddress, &on24);
    unsigned head = 0, block = 0, load = 0;
    int valid = 0;
    bool colourless = false;
    c.run([&] {
        CSMBusController* bus = Camera::bus(2);
        CNVStorageDevice* chip = CNVStorageON24LS128_256::IsAttached(bus, "E", nullptr);
        if (chip) {
            uint8_t buf[64];
            unsigned t = on24.transfers();
            chip->Read(0, buf, 64);
            head = on24.transfers() - t, t = on24.transfers();
            chip->Read(30, buf, 30);
            block = on24.transfers() - t, t = on24.transfers();
            sNVStorageModule m;
            if (m.Load(chip, nullptr) && m.format == 7 && m.serial) {
                load = on24.transfers() - t;
                valid = m.serial->Validate();
                colourless = !m.color && !m.lsc && !m.dpc && !m.window;
            }
        }
        delete chip;
        delete bus;
    });
    EXPECT_EQ(valid, 1);
    EXPECT_TRUE(colourless);
    ASSERT_GT(block, 0u);
    EXPECT_EQ(load, head + 4 * block);
}

}  // namespace
