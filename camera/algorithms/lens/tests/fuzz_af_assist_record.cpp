// The AF assist's persistence record under the fuzzing engine: an input's
// first byte chooses whether the check word is the record's own (so the
// ports run) or the byte itself, the rest is the record as the host hands
// it over. Whatever it holds: the import reads only its bytes, a record it
// took exports and imports again to the same record, and the estimator
// that took it learns on into it (its counts and indices as the host gave
// them) and exports that learning.
#include <string.h>

#include <vector>

#include "camera/algorithms/lens/lens_af_assist.h"
#include "camera/algorithms/lens/lens_af_assist_record.h"
#include "camera/tests/camera_fuzz.h"
#include "framework/debug/crc16.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

void run_one(const uint8_t* data, size_t size) {
    if (size < 1) return;
    // Exactly the record's bytes: a read past them is the sanitizer's to see.
    std::vector<uint8_t> in(data + 1, data + size);
    const uint32_t n = static_cast<uint32_t>(in.size());
    const uint16_t crc = data[0] & 1 ? CRC16Buff(in.data(), n, 0xFFFF) : data[0];
    CLensCtrlAFAssist e("LensDrvAFA0", nullptr);
    if (e.APEPersistentDataSet(in.empty() ? nullptr : in.data(), n, crc, 100, 200) == 0) {
        for (int i = 0; i < 3; ++i) e.PositionErrorTake(0, 128, true);
        std::vector<uint8_t> learned(CLCAPERecord::kBytes);
        uint32_t bytes = 0;
        uint16_t learnedCrc = 0;
        uint8_t flags = 0;
        if (e.APEPersistentDataGet(learned.data(), CLCAPERecord::kBytes, &bytes, &learnedCrc, nullptr, &flags) != 0 ||
            bytes != CLCAPERecord::kBytes || CRC16Buff(learned.data(), bytes, 0xFFFF) != learnedCrc)
            ziv_fuzz::fail("the estimator's record did not export whole");
        if (flags != 1) ziv_fuzz::fail("the estimator's learning was not in its record");
    }
    CLCAPERecord a;
    if (a.Import("APE", in.empty() ? nullptr : in.data(), n, crc, 100, 200, 1) != 0) return;
    std::vector<uint8_t> out(CLCAPERecord::kBytes);
    uint16_t outCrc = 0;
    uint64_t when = 0;
    if (a.Export("APE", out.data(), &outCrc, &when, nullptr, a.Dirty()) != 0)
        ziv_fuzz::fail("a taken record did not export");
    CLCAPERecord b;
    if (b.Import("APE", out.data(), CLCAPERecord::kBytes, outCrc, when, 200, 1) != 0)
        ziv_fuzz::fail("an exported record was refused");
    if (memcmp(&a.Blob(), &b.Blob(), CLCAPERecord::kBytes) != 0) ziv_fuzz::fail("a re-imported record changed");
    if (a.MaxCorrection() != b.MaxCorrection() && b.MaxCorrection() > a.MaxCorrection())
        ziv_fuzz::fail("a re-import loosened the correction limit");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 2000000000, "an input's record did not end within its time");
}
