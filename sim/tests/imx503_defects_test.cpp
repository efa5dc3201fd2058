#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/imx343_family_sensor.h"

namespace {

using sim::DefectPixel;

// A module image written as the module's maker lays it out: per category
// its count, then its records from a fresh byte, most significant bit first.
struct Record {
    unsigned category;
    int column, row;
    uint32_t type;
};
std::vector<uint8_t> module_image(const std::vector<Record>& records, uint8_t leading = 0) {
    std::vector<uint8_t> image(8192, 0);
    const uint32_t count_at[9] = {0x14C1, 0x14C2, 0x14C3, 0x14C4, 0x14C5, 0x14C6, 0x14C8, 0x14C9, 0x14CA};
    const unsigned type_bits[9] = {0, 2, 2, 1, 0, 0, 0, 0, 0};
    image[0x14C0] = leading;
    uint64_t bit = 0x14CBull * 8 + (leading * 25u + 7) / 8 * 8;
    for (unsigned c = 0; c < 9; ++c) {
        uint32_t n = 0;
        bit = (bit + 7) / 8 * 8;
        for (const Record& r : records) {
            if (r.category != c) continue;
            ++n;
            const unsigned t = type_bits[c];
            const uint64_t v = uint64_t(r.column + 8) << (12 + t) | uint64_t(r.row + 36) << t | r.type;
            for (int i = 24 + static_cast<int>(t); i >= 0; --i, ++bit)
                if ((v >> i) & 1) image[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        if (c == 5) {
            image[count_at[c]] = static_cast<uint8_t>(n >> 8);
            image[count_at[c] + 1] = static_cast<uint8_t>(n);
        } else {
            image[count_at[c]] = static_cast<uint8_t>(n);
        }
    }
    return image;
}

}  // namespace

// Every category's pixels as the layout names them: a column of four, the
// partners by type (one off the array dropped), single pixels, one pixel
// named by two categories listed once, all in row then column order.
TEST(Imx503Defects, ModuleImageNamesEachCategorysPixels) {
    const std::vector<Record> records = {{0, 100, 200, 0},   {1, 1, 50, 3},      {1, 10, 20, 0},
                                         {2, 500, 600, 1},   {2, 30, 40, 2},     {3, 700, 800, 1},
                                         {3, 70, 80, 0},     {4, 900, 1000, 0},  {5, 1100, 1200, 0},
                                         {6, 1300, 2100, 0}, {7, 1300, 2100, 0}, {8, 1500, 2500, 0}};
    sim::Clock clock(24000000);
    sim::Imx343FamilySensor part(clock, sim::Imx343FamilySensor::kImx503);
    for (uint8_t leading : {0, 3}) {
        part.set_nvm(module_image(records, leading));
        const std::vector<DefectPixel> want = {{20, 10},    {20, 12},     {40, 30},     {44, 30},    {50, 1},
                                               {80, 70},    {86, 70},     {200, 100},   {201, 100},  {202, 100},
                                               {203, 100},  {600, 500},   {604, 504},   {800, 700},  {800, 706},
                                               {1000, 900}, {1200, 1100}, {2100, 1300}, {2500, 1500}};
        EXPECT_EQ(part.defects(), want) << "leading block " << int(leading);
    }
    // Another part of the family reads its image another way: none.
    sim::Imx343FamilySensor other(clock, sim::Imx343FamilySensor::kImx356);
    other.set_nvm(module_image(records));
    EXPECT_TRUE(other.defects().empty());
}

// A count past the image's end stops at its end; an empty image names none.
TEST(Imx503Defects, CountsPastTheImageStopAtItsEnd) {
    sim::Clock clock(24000000);
    sim::Imx343FamilySensor part(clock, sim::Imx343FamilySensor::kImx503);
    part.set_nvm({});
    EXPECT_TRUE(part.defects().empty());
    std::vector<uint8_t> image(8192, 0xFF);
    part.set_nvm(image);
    EXPECT_FALSE(part.defects().empty());
    for (const DefectPixel& d : part.defects()) EXPECT_LT(d.column, 8192u);
}

// In a frame each pixel reads stuck high at its row less the readout
// window's first row; those outside the output and the first pixel (the
// frame's number) are left as they are.
TEST(Imx503Defects, FramesShowThemStuckHighInTheReadoutWindow) {
    sim::Clock clock(24000000);
    sim::Imx343FamilySensor part(clock, sim::Imx343FamilySensor::kImx503);
    part.set_nvm(module_image({{4, 0, 0, 0}, {4, 5, 3, 0}, {4, 7, 402, 0}, {4, 40, 2, 0}, {4, 2, 900, 0}}));
    const uint32_t w = 32, h = 8;
    std::vector<uint16_t> pixels(w * h, 100);
    part.paint_defects(pixels, w, h);
    EXPECT_EQ(pixels[0], 100);
    EXPECT_EQ(pixels[3 * w + 5], sim::Imx343FamilySensor::kStuckCode);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), sim::Imx343FamilySensor::kStuckCode), 1);
    // A window from row 400 on: row 402 shows at row 2.
    part.set_reg(sim::Imx343FamilySensor::kReadoutStart, 0x01);
    part.set_reg(sim::Imx343FamilySensor::kReadoutStart + 1, 0x90);
    std::fill(pixels.begin(), pixels.end(), 100);
    part.paint_defects(pixels, w, h);
    EXPECT_EQ(pixels[2 * w + 7], sim::Imx343FamilySensor::kStuckCode);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), sim::Imx343FamilySensor::kStuckCode), 1);
}
