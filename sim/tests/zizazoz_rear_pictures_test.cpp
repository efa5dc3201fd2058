// The rear camera's picture check refuses what a driver could not use.
#include "sim/host/zizazoz_rear_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Check = sim::ZizazozRearPictureCheck;
constexpr uint8_t kFill = 0xEE;

std::vector<uint8_t> metadata(uint32_t frame, uint16_t format = Check::kMetaFormat) {
  std::vector<uint8_t> b(17344, 0);
  const uint32_t words[] = {frame, Check::kMetaSections, Check::kMetaHeaderBytes};
  std::memcpy(b.data(), &format, 2);
  std::memcpy(b.data() + 12, words, sizeof words);
  return b;
}

struct Picture {
  std::vector<uint8_t> luma = std::vector<uint8_t>(Check::kLumaBytes, 0x80),
                       chroma = std::vector<uint8_t>(Check::kChromaBytes, 0x80);
  bool check(Check& c, uint32_t planes = 2) {
    const uint8_t* p[] = {luma.data(), chroma.data()};
    const uint32_t bytes[] = {static_cast<uint32_t>(luma.size()), static_cast<uint32_t>(chroma.size())};
    std::string line;
    return c.picture(p, bytes, planes, kFill, &line);
  }
};

bool meta(Check& c, const std::vector<uint8_t>& b) {
  std::string line;
  return c.metadata(b.data(), b.size(), &line);
}

TEST(RearPictureCheck, WholePicturesAfterTheirMetadataPassAndEachFaultFails) {
  Check c;
  Picture whole;
  EXPECT_FALSE(whole.check(c)) << "a picture before any metadata";
  ASSERT_TRUE(meta(c, metadata(0)));
  EXPECT_TRUE(whole.check(c));
  EXPECT_FALSE(whole.check(c)) << "a second picture of the same frame";
  ASSERT_TRUE(meta(c, metadata(1)));
  EXPECT_FALSE(whole.check(c, 1)) << "one plane";

  struct Case {
    const char* what;
    bool luma;
    size_t line;
  } cases[] = {{"first luma line", true, 0},
               {"last luma line", true, Check::kHeight - 1},
               {"last chroma line", false, Check::kHeight / 2 - 1}};
  uint32_t frame = 2;
  for (const Case& k : cases) {
    ASSERT_TRUE(meta(c, metadata(frame++)));
    Picture p;
    std::vector<uint8_t>& plane = k.luma ? p.luma : p.chroma;
    std::memset(plane.data() + k.line * Check::kWidth, kFill, Check::kWidth);
    EXPECT_FALSE(p.check(c)) << k.what << " never written";
  }
  ASSERT_TRUE(meta(c, metadata(frame++)));
  Picture short_chroma;
  short_chroma.chroma.resize(Check::kChromaBytes - 1);
  EXPECT_FALSE(short_chroma.check(c)) << "a chroma plane shorter than the frame";
}

TEST(RearPictureCheck, MetadataMustRiseByOneInItsFormat) {
  Check c;
  EXPECT_TRUE(meta(c, metadata(5)));
  EXPECT_FALSE(meta(c, metadata(7))) << "a frame skipped";
  EXPECT_FALSE(meta(c, metadata(8, 0x0D0B))) << "another format";
  std::vector<uint8_t> b = metadata(9);
  b[20] = 0;  // section 0 elsewhere
  EXPECT_FALSE(meta(c, b));
  std::string line;
  EXPECT_FALSE(c.metadata(b.data(), 100, &line)) << "shorter than its header";
}

}  // namespace
