// The simplest valid HEVC slice segment data, as the simulated
// transcoders write it: every CTU one 32x32 intra CU with pcm_flag 1 and
// 8-bit 4:2:0 samples, coded with CABAC as H.265 clause 9 gives it
// (split_cu_flag 0, in P and B slices cu_skip_flag 0 and pred_mode_flag 1,
// pcm_flag by the terminating bin, the arithmetic coder started again
// after the samples), end_of_slice_segment_flag, and with wavefront
// parallel processing one substream per CTU row (end_of_subset_one_bit,
// byte alignment, contexts taken from the row above after its second
// CTU). Emulation prevention is applied to each segment's data.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

// The three context variables the coding uses (pStateIdx << 1 | valMps).
struct PcmContexts {
    uint8_t split = 0, skip = 0, predMode = 0;
};

class CabacWriter {
public:
    void start();  // the arithmetic coder's initialisation
    void decision(uint8_t& ctx, int bin);
    void terminate(int bin);  // a terminating bin; 1 flushes
    void align_zero();        // zero bits to the byte boundary
    void raw(uint32_t value, int bits);
    uint64_t bit_position() const { return bits_.size(); }
    std::vector<uint8_t> bytes() const;  // whole bytes (a partial last byte padded with zeros)

private:
    void renorm();
    void put_bit(int b);
    void put(int b) { bits_.push_back(static_cast<uint8_t>(b)); }
    uint32_t low_ = 0, range_ = 510, outstanding_ = 0;
    bool first_ = true;
    std::vector<uint8_t> bits_;
};

// The contexts' initial values for a slice of `sliceType` (0 P, 1 B, 2 I,
// as the slice record keeps it) at SliceQpY `qp`.
PcmContexts pcm_contexts(uint32_t sliceType, bool cabacInit, int qp);

// Emulation prevention over `data`; `marks` (raw byte offsets, ascending)
// are moved to the escaped offsets.
std::vector<uint8_t> escape(const std::vector<uint8_t>& data, std::vector<uint64_t>& marks);

}  // namespace sim
