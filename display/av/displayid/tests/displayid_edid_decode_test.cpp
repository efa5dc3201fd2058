// The DisplayID sections the tests build, read by Debian's edid-decode as
// an EDID's DisplayID extension: the tool takes them without a failure and
// reads the same product and timing the parser hands its delegate.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "display/av/displayid/tests/displayid_fixture.h"
#include "display/av/edid/tests/edid_fixture.h"
#include "gtest/gtest.h"

namespace {

using namespace displayid_test;

Bytes edidWith(const Bytes& section) {
    edid_test::Block ext;
    ext.b[0] = 0x70;
    memcpy(ext.b + 1, section.data(), section.size());
    return edid_test::edidBytes({edid_test::baseBlock(), ext});
}

std::string edidDecode(const Bytes& bytes) {
    char path[] = "/tmp/glz64_didXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    std::string out;
    if (written) {
        std::string command = std::string("edid-decode --check ") + path + " 2>&1";
        if (FILE* p = popen(command.c_str(), "r")) {
            char line[512];
            while (fgets(line, sizeof line, p)) out += line;
            pclose(p);
        }
    }
    unlink(path);
    return out;
}

// A base section with its checksum made again after the product type.
Bytes baseSection(std::initializer_list<Bytes> blocks) {
    Bytes s = section(blocks);
    s[2] = 1;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) sum = uint8_t(sum + s[i]);
    s.back() = uint8_t(-sum);
    return s;
}

TEST(DisplayIDEdidDecode, TheToolReadsTheSectionsTheTestsBuild) {
    if (system("command -v edid-decode >/dev/null 2>&1") != 0) GTEST_SKIP() << "edid-decode is not installed";
    Bytes product = {'G', 'L', 'Z', 0x21, 0x43, 0, 0, 0, 0, 0xff, 30, 0};
    Bytes parameters = {0, 0, 0, 0, 0x00, 0x0a, 0xa0, 0x05};
    parameters.resize(29);  // the block's whole payload; the native size is at 4-7
    Bytes tiledProduct = {'G', 'L', 'Z', 0x34, 0x12, 4, 3, 2, 1, 0xff, 30, 5, 'T', 'i', 'l', 'e', 'd'};
    Bytes tiled = {0xc0, 0x10, 0x10, 0x00, 0xff, 0x0e, 0x6f, 0x08, 2, 1, 2,
                   3,    4,    'G',  'L',  'Z',  0x01, 0x02, 1,    0, 0, 0};
    const struct {
        const char* name;
        Bytes section;
        const char* productId;
    } cases[] = {
        {"a described display",
         baseSection({block(0x20, product), block(0x21, parameters), block(0x22, descriptor(593999))}), "17185"},
        {"a tiled display",
         baseSection({block(0x20, tiledProduct), block(0x28, tiled), block(0x22, descriptor(593999))}), "4660"},
    };
    for (const auto& c : cases) {
        Memory m;
        m.bytes = c.section;
        Recorder r;
        ASSERT_EQ(DisplayID::Parser(&m, &r).parse(), 0u) << c.name;
        ASSERT_EQ(r.timings.size(), 1u) << c.name;
        EXPECT_EQ(r.timings[0].horizontal.active, 3840u);
        EXPECT_EQ(r.timings[0].vertical.active, 2160u);
        EXPECT_EQ(r.timings[0].pixelClock, 594000000u) << c.name;
        EXPECT_EQ(std::to_string(r.product.productCode), c.productId) << c.name;
        std::string out = edidDecode(edidWith(c.section));
        EXPECT_NE(out.find("594.000000 MHz"), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find("DisplayID"), std::string::npos) << c.name << "\n" << out;
        // The base block is the EDID tests' own; only the DisplayID block is judged here.
        size_t failures = out.find("Failures:");
        std::string judged = failures == std::string::npos ? "" : out.substr(failures);
        EXPECT_EQ(judged.find("DisplayID Extension Block"), std::string::npos) << c.name << "\n" << judged;
        EXPECT_NE(out.find("3840x2160"), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(std::string("Product Code: ") + c.productId), std::string::npos) << c.name << "\n" << out;
    }
}

}  // namespace
