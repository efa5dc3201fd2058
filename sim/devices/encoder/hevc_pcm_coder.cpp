/*
 * Turns bins and raw samples into a CABAC bitstream and adds the emulation prevention bytes
 * afterwards. A caller takes its first contexts from pcm_contexts() and calls start(), then feeds
 * decision() and terminate(), which narrow low_ and range_ and let renorm() push settled bits
 * through put_bit() into bits_. terminate(1) flushes the coder, so raw() and align_zero() may then
 * append directly, and start() must come before the next bin. escape() works on the whole bytes
 * that bytes() packs.
 */
#include "sim/devices/encoder/hevc_pcm_coder.h"

#include <algorithm>

namespace sim {

namespace {

// H.265 Table 9-46 (rangeTabLps) and Table 9-47 (transIdxLps).
constexpr uint8_t kRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};
constexpr uint8_t kTransLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                   13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                   24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                   33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

// Slope and offset come from the two nibbles of initValue, and pre against 64 picks the likelier
// bin. For 154 the slope m is 0 and n is 64, so pre is 64 at any QP and the result is 1: state 0,
// likelier bin 1.
uint8_t init_context(int initValue, int qp) {
    const int m = (initValue >> 4) * 5 - 45, n = ((initValue & 15) << 3) - 16;
    const int pre = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
    const int mps = pre <= 63 ? 0 : 1;
    const int state = mps ? pre - 64 : 63 - pre;
    return static_cast<uint8_t>(state << 1 | mps);
}

}  // namespace

void CabacWriter::start() {
    low_ = 0;
    range_ = 510;
    outstanding_ = 0;
    first_ = true;
}

// Only the first bit after start() is dropped; outstanding bits behind it are still written, as
// the complement of b. With outstanding_ at 2, b = 1 gives 1, 0, 0.
void CabacWriter::put_bit(int b) {
    if (first_) first_ = false;
    else put(b);
    for (; outstanding_; --outstanding_) put(1 - b);
}

// Doubles the interval until range_ is at least 256, which the table index in decision() relies
// on. While low_ is from 256 to 511 the next bit is not settled, so it is counted in outstanding_
// until put_bit() knows its value.
void CabacWriter::renorm() {
    while (range_ < 256) {
        if (low_ < 256) {
            put_bit(0);
        } else if (low_ >= 512) {
            low_ -= 512;
            put_bit(1);
        } else {
            low_ -= 256;
            ++outstanding_;
        }
        range_ <<= 1;
        low_ <<= 1;
    }
}

void CabacWriter::decision(uint8_t& ctx, int bin) {
    int state = ctx >> 1, mps = ctx & 1;
    // From range_ 510 and state 0 the column is 3 and lps is 240: the likelier bin keeps 270 and
    // needs no shift, the other takes 240 and shifts once.
    const uint32_t lps = kRangeLps[state][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != mps) {
        low_ += range_;
        range_ = lps;
        if (state == 0) mps = 1 - mps;
        state = kTransLps[state];
    } else if (state < 62) {
        ++state;
    }
    ctx = static_cast<uint8_t>(state << 1 | mps);
    renorm();
}

void CabacWriter::terminate(int bin) {
    range_ -= 2;
    if (!bin) {
        renorm();
        return;
    }
    low_ += range_;
    // A range of 2 makes renorm() double seven times, which brings the last meaningful bits of
    // low_ to the top. The closing 1 then serves as the stop or alignment bit that callers pad
    // with align_zero().
    range_ = 2;
    renorm();
    put_bit((low_ >> 9) & 1);
    put((low_ >> 8) & 1);
    put(1);
}

void CabacWriter::align_zero() {
    while (bits_.size() % 8) put(0);
}

void CabacWriter::raw(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) put((value >> i) & 1);
}

std::vector<uint8_t> CabacWriter::bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

PcmContexts pcm_contexts(uint32_t sliceType, bool cabacInit, int qp) {
    // initType 0 for I; P takes 1 (2 with cabac_init_flag), B the other way.
    const int initType = sliceType == 2 ? 0 : sliceType == 0 ? (cabacInit ? 2 : 1) : (cabacInit ? 1 : 2);
    static constexpr int kSplit[3] = {139, 107, 107}, kSkip[3] = {154, 197, 197}, kPred[3] = {154, 149, 134};
    PcmContexts c;
    c.split = init_context(kSplit[initType], qp);
    c.skip = init_context(kSkip[initType], qp);
    c.predMode = init_context(kPred[initType], qp);
    return c;
}

std::vector<uint8_t> escape(const std::vector<uint8_t>& data, std::vector<uint64_t>& marks) {
    std::vector<uint8_t> out;
    out.reserve(data.size() + data.size() / 64 + 8);
    size_t m = 0;
    int zeros = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        while (m < marks.size() && marks[m] == i) marks[m++] = out.size();
        // The count of zeros starts again after an inserted 3, so 0 0 0 0 1 becomes 0 0 3 0 0 3 1.
        if (zeros >= 2 && data[i] <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    // Marks equal to the data's length, such as the end of the last row, are not met in the loop
    // and become the escaped length.
    for (; m < marks.size(); ++m) marks[m] = out.size();
    return out;
}

}  // namespace sim
