/*
 * Reads focus statistics from a raw buffer by byte offset. AFStatsBufferOf sizes the optional
 * blocks before the window records and fills the view only if all 16 records fit. The readers then
 * work from that view, which points into the caller's buffer and must not outlive it.
 */
#include "camera/algorithms/af/af_stats_record.h"

#include "camera/foundation/device/le_bytes.h"

namespace af {
namespace {

template <typename T>
T Read(const uint8_t* d, uint64_t at) {
    return camera_bytes::Arg<T>(d, at);
}

}  // namespace

uint16_t AFStatsBuffer::U16(uint32_t at) const { return Read<uint16_t>(data, at); }
uint32_t AFStatsBuffer::U32(uint32_t at) const { return Read<uint32_t>(data, at); }

uint64_t AFStatsBuffer::U64At(uint64_t at) const {
    // Subtracting after the first test keeps a huge offset from wrapping.
    return data && at <= bytes && bytes - at >= 8 ? Read<uint64_t>(data, at) : 0;
}

AFWindowRecord AFStatsBuffer::Window(unsigned w) const {
    AFWindowRecord r{};
    // The index wraps at 16, so window 17 reads record 1.
    const uint8_t* p = data + windows + uint64_t{afhdr::kWindowRecord} * (w & 15);
    for (unsigned i = 0; i < 8; ++i) r.filter[i] = Read<uint64_t>(p, 8 * i);
    for (unsigned i = 0; i < 4; ++i) r.focusValue[i] = Read<uint32_t>(p, 80 + 8 * i);
    for (unsigned c = 0; c < 5; ++c) r.sum[c] = Read<uint64_t>(p, 112 + 8 * c);
    for (unsigned c = 0; c < 5; ++c) r.sumSquares[c] = Read<uint64_t>(p, 160 + 8 * c);
    for (unsigned i = 0; i < 4; ++i) r.planeCount[i] = Read<uint32_t>(p, 208 + 4 * i);
    r.validCount = Read<uint32_t>(p, 224);
    return r;
}

bool AFStatsBufferOf(const _FE_3A_Stats_Ridez* stats, uint64_t bytes, AFStatsBuffer& out) {
    using namespace afhdr;
    out = AFStatsBuffer{};
    const uint8_t* d = reinterpret_cast<const uint8_t*>(stats);
    if (!d || bytes < kHeaderBytes) return false;
    // Absent blocks take no space: with only C and F present and kVariable at 0, the records start
    // 16384 + 4096 = 20480 bytes past kWindowRecords.
    uint64_t s = (Read<int16_t>(d, kBlockA) ? Read<uint16_t>(d, kBlockASize) : 0) +
                 (Read<int16_t>(d, kBlockB) ? Read<uint16_t>(d, kBlockBSize) : 0);
    s += Read<int16_t>(d, kBlockC) ? 16384 : 0;
    s += (Read<int16_t>(d, kBlockD) ? 3072 : 0) + (Read<int16_t>(d, kBlockE) ? 3072 : 0);
    s += uint64_t{Read<uint32_t>(d, kVariable)} + (Read<int16_t>(d, kBlockF) ? 4096 : 0);
    const uint64_t at = s + kWindowRecords, need = uint64_t{16} * kWindowRecord;
    if (at > bytes || need > bytes - at) return false;
    out.data = d, out.bytes = bytes, out.windows = at;
    return true;
}

}  // namespace af
