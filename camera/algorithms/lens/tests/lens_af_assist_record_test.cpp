// The AF assist's persistence record: export of a cleared record, the
// import's size, check-word and version checks, the ports of versions 3
// and 4, the correction limit from the run history and a round trip.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/lens/lens_af_assist_record.h"
#include "camera/tests/camera_rig.h"
#include "framework/debug/crc16.h"

namespace camtest {
namespace {

// Gives the object's raw bytes, padding included, in the form Import takes. T must be trivially
// copyable, as memcpy reads the object directly. The vector is a snapshot: a later change to `v`
// needs a new call, as the limit test makes for its second record.
template <typename T>
std::vector<uint8_t> bytesOf(const T& v) {
    std::vector<uint8_t> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}

// Covers the whole buffer from the seed 0xFFFF, the same seed as the Import table below, so the
// result can go to Import as the check word for exactly these bytes.
uint16_t crcOf(const std::vector<uint8_t>& b) { return CRC16Buff(b.data(), b.size(), 0xFFFF); }

// Pins the checksum to a fixed number. The other tests compute their expected check words with
// this same function, so they would still agree with each other if it changed.
TEST(APERecord, CheckWordOfAbcFromAllOnes) { EXPECT_EQ(CRC16Buff("abc", 3, 0xFFFF), 0xCEC8); }

TEST(APERecord, ExportAfterResetIsAClearedVersion5) {
    Camera c;
    c.run([&] {
        CLCAPERecord r;
        // The outputs start at values that a cleared record doesn't give (0xAA, 9), so an output
        // that Export leaves unwritten shows up below.
        std::vector<uint8_t> out(CLCAPERecord::kBytes, 0xAA);
        uint16_t crc = 0;
        uint64_t when = 9;
        uint8_t flags = 9;
        ASSERT_EQ(r.Export("APE", out.data(), &crc, &when, &flags, false), 0);
        sLCAPEPersistenceBlob_V5 b;
        memcpy(&b, out.data(), sizeof b);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(b.version, 5);
        EXPECT_EQ(b.validSamples, 0);
        EXPECT_EQ(b.lastValidSample, 0xFFFF);
        EXPECT_EQ(b.exported, 1);
        EXPECT_EQ(when, 0u);
        // The check word is compared over the full kBytes as written, with `exported` already 1,
        // so that mark has to be in place before the sum is taken.
        EXPECT_EQ(crc, crcOf(out));
        EXPECT_EQ(r.Export("APE", nullptr, &crc, &when, &flags, false), 1);
    });
}

// Each version has its size; a newer one needs at least version 5's; an
// unknown one is dropped; a dropped record changes nothing.
TEST(APERecord, ImportChecksSizeCheckWordAndVersion) {
    // `line` is the log text expected exactly once, or null where the import succeeds. The sizes
    // sit on and one byte beside each version's limit.
    const struct {
        uint8_t version;
        uint32_t size;
        bool goodCrc;
        int result;
        const char* line;
    } rows[] = {{5, 4088, true, 0, nullptr},
                {5, 4087, true, 1, "v 5 size mismatch, dropping"},
                {5, 4089, true, 1, "v 5 size mismatch, dropping"},
                {5, 4088, false, 1, "v 5 invalid CRC, dropping"},
                {4, 3260, true, 0, nullptr},
                {4, 3259, true, 1, "v 4 size mismatch, dropping"},
                {4, 3260, false, 1, "v 4 invalid CRC, dropping"},
                {3, 3140, false, 0, nullptr},  // version 3 has no check word
                {3, 3141, true, 1, "v 3 size mismatch, dropping"},
                {6, 4096, true, 0, nullptr},
                {6, 4087, true, 1, "v 6 size mismatch, dropping"},
                {2, 3140, true, 1, "ver 2 not supported dropping"},
                {0, 0, true, 1, "ver 0 not supported dropping"}};
    // Each row gets its own Camera and record, so neither log counts nor loaded state carry over
    // from the row before.
    for (const auto& row : rows) {
        Camera c;
        int result = 9;
        uint16_t corr = 0;
        c.run([&] {
            CLCAPERecord r;
            // 4096 is the largest `size` in the table, so the checksum can read `row.size` bytes
            // for each row without leaving the buffer.
            std::vector<uint8_t> in(4096, 0);
            in[0] = row.version;
            in[4] = 1;                     // one sample
            in[14] = 0x34, in[15] = 0x02;  // corr 564 in every layout that has it here
            // The sum runs over `row.size` bytes, not the whole buffer. A wrong size therefore
            // still comes with a matching check word, and the size alone causes the rejection.
            // Flipping the lowest bit below gives a word that is sure to differ.
            const uint16_t crc = CRC16Buff(in.data(), row.size, 0xFFFF);
            result =
                r.Import("APE", in.data(), row.size, row.goodCrc ? crc : static_cast<uint16_t>(crc ^ 1), 10, 20, 0);
            corr = static_cast<uint16_t>(r.Blob().corr);
        });
        EXPECT_EQ(result, row.result) << int{row.version} << " " << row.size;
        if (row.line) {
            EXPECT_EQ(Camera::count(row.line), 1u) << row.line;
        }
        // The input holds 0x0234 = 564 as its correction, so a 0 here shows that the rejected
        // bytes did not reach the blob.
        if (row.result) {
            EXPECT_EQ(corr, 0u) << int{row.version};
        }
    }
}

TEST(APERecord, Version4KeepsTheNewest100Samples) {
    Camera c;
    c.run([&] {
        sLCAPEPersistenceBlob_V4 v4{};
        v4.version = 4;
        v4.validSamples = 300;
        v4.lastValidSample = 150;
        // Each sample's depth is its own index, so the depths after the port tell where a sample
        // came from: the newest is 150, and the 100 newest are 51 to 150, moved to 0 to 99.
        for (int i = 0; i < 300; ++i) v4.samples[i].depthMm = static_cast<int16_t>(i);
        // The index is the next entry to write, so with index 1 the newest of the three is entry 0
        // and the other two wrap to the end of the 30-entry ring.
        v4.pflHistoryCount = 3, v4.pflHistoryIndex = 1;
        for (int i = 0; i < 30; ++i) v4.history[i] = {static_cast<int16_t>(100 + i), 16, 256, 0x21, 0};
        const auto in = bytesOf(v4);
        CLCAPERecord r;
        ASSERT_EQ(r.Import("APE", in.data(), static_cast<uint32_t>(in.size()), crcOf(in), 0, 0, 0), 0);
        const sLCAPEPersistenceBlob_V5& b = r.Blob();
        EXPECT_EQ(b.version, 5);
        EXPECT_EQ(b.validSamples, 100);
        EXPECT_EQ(b.lastValidSample, 99);
        EXPECT_EQ(b.samples[99].depthMm, 150);  // the newest at index 99
        EXPECT_EQ(b.samples[0].depthMm, 51);
        EXPECT_EQ(b.pflHistoryCount, 3);
        EXPECT_EQ(b.pflHistoryIndex, 1);
        // Newest first: V4 entries 0, 29, 28 to V5 entries 0, 79, 78; only bit 5 kept.
        EXPECT_EQ(b.history[0].corr, 100);
        EXPECT_EQ(b.history[79].corr, 129);
        EXPECT_EQ(b.history[78].corr, 128);
        EXPECT_EQ(b.history[0].flags, 0x20);
        // Entry 1 lies outside the three counted ones. Version 4 held 101 there, so the 0 shows
        // that uncounted entries are not carried over.
        EXPECT_EQ(b.history[1].corr, 0);
    });
}

TEST(APERecord, Version3ConvertsItsTemperatures) {
    Camera c;
    c.run([&] {
        sLCAPEPersistenceBlob_V3 v3{};
        v3.version = 3;
        v3.lensTemperatureC = 31.5f;
        v3.validSamples = 2, v3.lastValidSample = 5;
        // The record's correction is expected to come from this sample, the one `lastValidSample`
        // points at; no other field here holds -700.
        v3.samples[5].corr = -700;
        // One entry with the next write at 0 puts the newest at 29, the ring's last place, which
        // becomes 79 in version 5.
        v3.pflHistoryCount = 1, v3.pflHistoryIndex = 0;
        v3.historyCorr[29] = 321;
        v3.historyTemperature[29] = 61;  // 30.5 °C
        const auto in = bytesOf(v3);
        CLCAPERecord r;
        // 0x1234 is an arbitrary word: a version 3 import must succeed whatever is passed here.
        ASSERT_EQ(r.Import("APE", in.data(), static_cast<uint32_t>(in.size()), 0x1234, 0, 0, 0), 0);
        const sLCAPEPersistenceBlob_V5& b = r.Blob();
        EXPECT_EQ(b.lensTemperatureC, 504);  // 31.5 x 16
        EXPECT_EQ(b.corr, -700);
        EXPECT_EQ(b.validSamples, 2);
        // Unlike the version 4 port above, the samples keep their places here, so index 5 stays 5.
        EXPECT_EQ(b.lastValidSample, 5);
        EXPECT_EQ(b.samples[5].corr, -700);
        EXPECT_EQ(b.history[79].corr, 321);
        EXPECT_EQ(b.history[79].temperatureX16, 488);  // 0.5 °C steps to 1/16 °C
        EXPECT_EQ(r.LoadedCorrection(), -700);
    });
}

// The newest ten corrections span -3000 to 2000: the limit is
// min(7680, 3000 + 1280) = 4280 and the spread (5000) is not "varies".
TEST(APERecord, HistoryBoundsTheCorrection) {
    Camera c;
    c.run([&] {
        sLCAPEPersistenceBlob_V5 v5{};
        v5.version = 5;
        v5.pflHistoryCount = 12, v5.pflHistoryIndex = 12;
        // Entries 0 and 1 are older than the newest ten (2 to 11). If their 9000 counted, the
        // limit would be min(7680, 10280) = 7680 instead of 4280.
        for (int i = 0; i < 12; ++i)
            v5.history[i].corr = static_cast<int16_t>(i < 2 ? 9000 : i == 2 ? -3000 : i == 11 ? 2000 : 0);
        v5.validSamples = 1, v5.lastValidSample = 0;
        v5.samples[0].flags = 0x10;
        v5.afmode = 1;
        v5.corr = 4279;
        const auto in = bytesOf(v5);
        CLCAPERecord r;
        ASSERT_EQ(r.Import("APE", in.data(), 4088, crcOf(in), 100, 50, 1), 0);
        EXPECT_EQ(r.MaxCorrection(), 4280);
        EXPECT_EQ(r.TrainingStatus() & CLCAPERecord::kStatusHistoryVaries, 0u);
        // The record's time is 100 and the clock 50. An unsigned 50 - 100 would wrap to a huge
        // age, so the elapsed time is held at 0 and the record still counts as recent.
        EXPECT_EQ(r.ElapsedSinceSave(), 0u);  // the clock before the record's time
        EXPECT_TRUE(r.Applied());
        EXPECT_TRUE(r.LowError());  // recent, same mode, the newest sample low-error
        v5.corr = 4280;             // at the limit: not applied
        const auto at = bytesOf(v5);
        CLCAPERecord s;
        ASSERT_EQ(s.Import("APE", at.data(), 4088, crcOf(at), 0, 0, 1), 0);
        EXPECT_FALSE(s.Applied());
        // Time, mode and the sample's low-error flag would still allow low error; it is false
        // because the correction was not applied.
        EXPECT_FALSE(s.LowError());
    });
}

// An exported record imported again gives the same record and state.
TEST(APERecord, ExportedRecordReimportsToTheSameState) {
    Camera c;
    c.run([&] {
        sLCAPEPersistenceBlob_V5 v5{};
        v5.version = 5;
        v5.afmode = 6;
        v5.validSamples = 3, v5.lastValidSample = 2, v5.corr = -900;
        v5.samples[2] = {1000, -12, -900, 64, 31, 0x10};
        v5.pflHistoryCount = 2, v5.pflHistoryIndex = 2;
        v5.history[0].corr = -800, v5.history[1].corr = -1000;
        const auto in = bytesOf(v5);
        CLCAPERecord a;
        ASSERT_EQ(a.Import("APE", in.data(), 4088, crcOf(in), 500, 600, 6), 0);
        std::vector<uint8_t> out(CLCAPERecord::kBytes);
        uint16_t crc = 0;
        uint64_t when = 0;
        // The flags output is optional and may be null. The time that comes back is the record's
        // own 500, not the clock's 600, so the second import below sees the same age of 100.
        ASSERT_EQ(a.Export("APE", out.data(), &crc, &when, nullptr, false), 0);
        EXPECT_EQ(when, 500u);
        CLCAPERecord b;
        ASSERT_EQ(b.Import("APE", out.data(), 4088, crc, when, 600, 6), 0);
        EXPECT_EQ(memcmp(&a.Blob(), &b.Blob(), CLCAPERecord::kBytes), 0);
        EXPECT_EQ(a.MaxCorrection(), b.MaxCorrection());
        EXPECT_EQ(a.LoadedCorrection(), b.LoadedCorrection());
        EXPECT_EQ(a.LowError(), b.LowError());
        EXPECT_EQ(a.TrainingStatus(), b.TrainingStatus());
        // Comparing `a` with `b` would not notice a limit that is wrong in both, so this fixes the
        // number: the largest magnitude in the history is 1000, which gives 2280.
        EXPECT_EQ(b.MaxCorrection(), 1000 + 1280);
    });
}

// A loaded record says on its channel what it holds and what it does
// with the stored correction: the limit and the history's spread, a
// usable learning state in the newest run, the correction against the
// limit, its temperature, that it is applied and converged recently; the
// header and each history entry only with the verbose switch.
TEST(APERecord, LoadLogsTheStoredCorrectionOnTheChannel) {
    sLCAPEPersistenceBlob_V5 v5{};
    v5.version = 5;
    v5.afmode = 1;
    v5.lensTemperatureC = 480;
    // Corrections are logged divided by 256 and temperatures by 16: 1000 reads 3.906250, the limit
    // 1000 + 1280 = 2280 reads 8.906250, and 480 reads 30.000000.
    v5.validSamples = 1, v5.lastValidSample = 0, v5.corr = 1000;
    v5.pflHistoryCount = 1, v5.pflHistoryIndex = 1;
    v5.history[0].corr = 1000, v5.history[0].temperatureX16 = 16, v5.history[0].dBFLdTDelta = 0.25f;
    v5.history[0].flags = 0x60;
    const auto in = bytesOf(v5);
    const auto load = [&](bool verbose) {
        Camera c;
        // A failed ASSERT leaves just this inner lambda, so the counts after `load` are still
        // checked.
        c.run([&] {
            CLCAPERecord r;
            // Must come before Import, which logs while it loads. The 0.5 is added to the entry's
            // dBFLdTDelta of 0.25 in the history line, hence the 0.75 expected there.
            r.TraceSet({2, verbose, 0.5f});
            ASSERT_EQ(r.Import("APE", in.data(), 4088, crcOf(in), 100, 200, 1), 0);
            std::vector<uint8_t> out(CLCAPERecord::kBytes);
            // Called for its log line: the "valid 0" text is expected with the verbose switch and
            // absent without it.
            ASSERT_EQ(r.Export("APE", out.data(), nullptr, nullptr, nullptr, false), 0);
        });
    };
    load(false);
    for (const char* line : {"APE ch 2: Maximum offsetCorrection allowed  8.906250 \n",
                             "APE ch 2: Variation in blob history 0.000000 (3.906250 , 3.906250) \n",
                             "APE ch 2: valid RLS in last session, using \n",
                             "APE ch 2: Mode:1 APE Persistent corr 3.906250 (3.906250 vs 8.906250)\n",
                             "APE ch 2: Temp 30.000000 \n", "APE ch 2: APE Persistent corr 3.906250 delta 3.906250)\n",
                             "APE ch 2: APE converged recently (delta 100) \n"})
        EXPECT_EQ(Camera::count(line), 1u) << line;
    EXPECT_EQ(Camera::count("APE: ch 2 version"), 0u);
    EXPECT_EQ(Camera::count("valid 0"), 0u);
    // The last text in this list is also in the first one, which shows that the verbose switch
    // adds lines and does not replace that one.
    load(true);
    for (const char* line : {"APE: ch 2 version 5, afmode 1 \n", "APE: ch 2 validSamples 1, lastValidSample 0 \n",
                             "APE: ch 2 lensTemperatureC 30.000000, apsEndStopCorrUm 0.000000 \n",
                             "APE: ch 2 apsEndStopCorrValid 0, pflHistoryCount 1, pflHistoryIndex 1 \n",
                             "ch 2 hist [0] corr 3.91 temp 1.00 ESCal: 0.00 dTSesn 0.00 dBFLdT 0.75 Offs 0.00\n",
                             "APE APEPersistentDataGet: valid 0 \n", "APE ch 2: APE converged recently"})
        EXPECT_EQ(Camera::count(line), 1u) << line;
}

}  // namespace
}  // namespace camtest
