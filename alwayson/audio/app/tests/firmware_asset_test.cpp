// 'lpfw': images up to the resource's capacity, their size and XOR, the
// image read and patched in 32-bit words inside its bounds only, and a
// resource that keeps its size when data does not fit.
#include "alwayson/audio/app/firmware_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;

class FirmwareAsset : public audio_test::OnCore {};

uint32_t read32(Node& n, uint32_t id) {
    uint32_t v = 0;
    size_t size = 4;
    EXPECT_EQ(n.getProperty(id, &v, &size), 0u) << id;
    return v;
}

TEST_F(FirmwareAsset, ImagesTheirSizeAndChecksum) {
    run([] {
        static std::vector<uint8_t> storage(65536);
        static NuvexAudioFirmwareAsset lpfw(fourcc("lpfw"), storage.data(), storage.size());
        EXPECT_EQ(read32(lpfw, kFirmware), 1u);
        EXPECT_EQ(read32(lpfw, kFirmwareCapacity), 65536u);
        std::vector<uint8_t> image(65537);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
        EXPECT_EQ(lpfw.setProperty(kFirmware, image.data(), 65537), kOverrun);
        EXPECT_EQ(lpfw.getFirmwareLength(), 0u);
        ASSERT_EQ(lpfw.setProperty(kFirmware, image.data(), 40384), 0u);
        EXPECT_EQ(read32(lpfw, kFirmwareSize), 40384u);
        uint32_t sum = 0;
        for (size_t i = 0; i < 40384; i += 4) {
            uint32_t w;
            memcpy(&w, &image[i], 4);
            sum ^= w;
        }
        EXPECT_EQ(read32(lpfw, kFirmwareChecksum), sum);
        EXPECT_EQ(lpfw.getFirmwareData(),
                  storage.data());  // copied into its own storage
        EXPECT_EQ(0, memcmp(storage.data(), image.data(), 40384));
        uint32_t v = 9;
        for (uint32_t id : {kFirmwareCapacity, kFirmwareSize, kFirmwareChecksum})
            EXPECT_EQ(lpfw.setProperty(id, &v, 4), kNotWritable) << id;
        EXPECT_EQ(lpfw.setProperty(kFirmware, nullptr, 4), kBadArgument);
    });
}

TEST_F(FirmwareAsset, RegisterAccessStaysInsideTheImage) {
    run([] {
        static std::vector<uint8_t> storage(65536);
        static NuvexAudioFirmwareAsset lpfw(fourcc("lpfw"), storage.data(), storage.size());
        std::vector<uint8_t> image(40384);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
        ASSERT_EQ(lpfw.setProperty(kFirmware, image.data(), image.size()), 0u);
        uint8_t out[8] = {};
        struct Case {
            size_t addressSize;
            uint32_t start;
            size_t size;
            uint32_t status;
        };
        const Case cases[] = {
            {4, 40380, 8, kBadArgument},       // past the image's end
            {4, 40380, 4, kOk},                // its last word
            {4, 0xFFFFFFFC, 8, kBadArgument},  // a start that would wrap
            {8, 0, 4, kBadArgument},           // 4-byte addresses only
            {4, 0, 6, kBadArgument},           // whole words only
        };
        for (const Case& c : cases) {
            uint64_t address = c.start;
            EXPECT_EQ(lpfw.readRegister(c.addressSize, &address, c.size, out), c.status) << c.start << "/" << c.size;
        }
        EXPECT_EQ(0, memcmp(out, &image[40380], 4));
        uint32_t start = 0;
        EXPECT_EQ(lpfw.readRegister(4, &start, 4, nullptr), kBadArgument);
        EXPECT_EQ(lpfw.readRegister(4, nullptr, 4, out), kBadArgument);
        // A patch lands in the image; one past its end changes nothing.
        const uint32_t word = 0xC0DEC0DE;
        start = 16;
        ASSERT_EQ(lpfw.writeRegister(4, &start, 4, &word), 0u);
        EXPECT_EQ(0, memcmp(&storage[16], &word, 4));
        start = 40384;
        EXPECT_EQ(lpfw.writeRegister(4, &start, 4, &word), kBadArgument);
        EXPECT_EQ(storage[40384], 0u);
    });
}

TEST_F(FirmwareAsset, ResourceSizeFollowsOnlyDataThatFits) {
    run([] {
        std::vector<uint8_t> own(16);
        CorvaneRadezAudioResource r;
        ASSERT_EQ(r.relocate(own.size(), own.data()), 0u);
        const uint8_t data[24] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(r.copyResourceData(8, data, true), 0u);
        EXPECT_EQ(r.getBufferSize(), 8u);
        EXPECT_EQ(r.checksum(), 0x04030201u ^ 0x08070605u);
        EXPECT_EQ(r.copyResourceData(24, data, true), 0xE00002BDu);
        EXPECT_EQ(r.getBufferSize(), 8u);
        // A record naming more data than it carries.
        uint8_t record[16] = {'t', 'd', 'W', 'F', 0, 0, 0, 0, 9, 0, 0, 0};
        EXPECT_EQ(r.updateWithResource(sizeof record, record), 0xE00002C2u);
        EXPECT_EQ(r.getBufferSize(), 8u);
    });
}

}  // namespace
