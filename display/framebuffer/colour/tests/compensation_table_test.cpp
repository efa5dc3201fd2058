// Compensation tables: interpolation of the gains by key, the registry's
// blob formats (either byte order), and what a blob that does not fit its
// format gives.
#include <cstring>
#include <vector>

#include "display/framebuffer/colour/compensation_table.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using GLB::CompensationTable;
using GLB::Gains;
using qumb_test::lines_with;

constexpr int32_t kOne = 0x10000;
constexpr uint32_t kS130One = 0x40000000;  // 1.0 in s1.30

void word(std::vector<uint8_t>& b, uint32_t v, bool big = false) {
    if (big) v = __builtin_bswap32(v);
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(&b[at], &v, 4);
}

const GLB::CompensationSignature kTemperature[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}};

class Compensation : public qumb_test::QumbTest {};

TEST_F(Compensation, GainsInterpolateBetweenTheKeys) {
    std::vector<Gains> got;
    run([&] {
        const int32_t keys[2] = {0, 100 * kOne};
        const Gains gains[2] = {{{kOne, kOne, kOne}}, {{kOne / 2, kOne / 2, kOne / 2}}};
        CompensationTable t(2, keys, gains);
        for (int32_t key : {50 * kOne, -10 * kOne, 200 * kOne, 100 * kOne}) got.push_back(GLB::lookupGains(t, key));
    });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].c[0], 3 * kOne / 4);  // 50.0: 0.75
    EXPECT_EQ(got[1].c[1], kOne);          // below the first key: its gains
    EXPECT_EQ(got[2].c[2], kOne / 2);      // above the last: its gains
    EXPECT_EQ(got[3].c[0], kOne / 2);
}

TEST_F(Compensation, RegistryBlobsInTheirFormats) {
    struct Result {
        bool made;
        uint32_t count, rows;
        Gains at;
    };
    std::vector<Result> got;
    run([&] {
        std::vector<std::vector<uint8_t>> blobs;
        // Format 0, big-endian (signature bytes 00 00 00 01), one entry.
        std::vector<uint8_t> b;
        for (uint32_t v : {1u, uint32_t(30 * kOne), kS130One, kS130One / 2, kS130One / 4}) word(b, v, true);
        blobs.push_back(b);
        // Format 1: the header, an ignored word, two entries in 16.16.
        b.clear();
        for (uint32_t v :
             {2u, 0u, uint32_t(60 * kOne), uint32_t(kOne), 0x20000u, 0xFFFE0000u, 0u, 0u, uint32_t(kOne),
              uint32_t(kOne), uint32_t(kOne), uint32_t(60 * kOne), uint32_t(kOne / 2), uint32_t(kOne), uint32_t(kOne)})
            word(b, v);
        blobs.push_back(b);
        // Format 2: two rows of one column.
        b.clear();
        // signature, header, ignored, rows 2, columns 1, column key 0, then
        // each row's key (10.0, 20.0) and its gains (1.0, 0.5).
        for (uint32_t v : {3u, 0u, 1u, 2u, 3u, 4u, 0u, 2u, 1u, 0u, uint32_t(10 * kOne), kS130One, kS130One, kS130One,
                           uint32_t(20 * kOne), kS130One / 2, kS130One / 2, kS130One / 2})
            word(b, v);
        blobs.push_back(b);
        // Format 2 whose counts claim more words than the blob holds.
        b[4 * 7] = 0xFF;
        blobs.push_back(b);
        // An unknown signature; a format-0 length that breaks its rule.
        b.clear();
        for (uint32_t v : {9u, 0u, 0u, 0u, 0u}) word(b, v);
        blobs.push_back(b);
        b.clear();
        for (uint32_t v : {1u, 0u, 0u, 0u, 0u, 0u}) word(b, v);
        blobs.push_back(b);
        for (const auto& blob : blobs) {
            CompensationTable* t = GLB::compensationTableFromBlob(blob.data(), uint32_t(blob.size()), kTemperature);
            Result r = {t != nullptr, t ? t->count() : 0, t ? t->rows() : 0, {}};
            if (t) {
                if (t->rows() > 1) static_cast<GLB::CompensationTable2D*>(t)->setRowKey(15 * kOne);
                t->getEntry(0, nullptr, &r.at);
            }
            delete t;
            got.push_back(r);
        }
    });
    ASSERT_EQ(got.size(), 6u);
    EXPECT_TRUE(got[0].made);
    EXPECT_EQ(got[0].count, 1u);
    EXPECT_EQ(got[0].at.c[0], kOne);
    EXPECT_EQ(got[0].at.c[1], kOne / 2);
    EXPECT_EQ(got[0].at.c[2], kOne / 4);
    EXPECT_EQ(got[1].count, 2u);
    EXPECT_EQ(got[2].rows, 2u);
    EXPECT_EQ(got[2].at.c[0], 3 * kOne / 4);  // halfway between the rows
    EXPECT_FALSE(got[3].made);
    EXPECT_FALSE(got[4].made);
    EXPECT_FALSE(got[5].made);
}

TEST_F(Compensation, WithoutAServiceTheDefaultTable) {
    uint32_t count = 0;
    Gains g = {};
    run([&] {
        CompensationTable* t = GLB::setup_table(nullptr, "display-temp-compensation", kTemperature);
        count = t->count();
        g = GLB::lookupGains(*t, 40 * kOne);
        delete t;
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(g.c[0], kOne);
    EXPECT_EQ(lines_with("No service provided").size(), 1u);
}

}  // namespace
