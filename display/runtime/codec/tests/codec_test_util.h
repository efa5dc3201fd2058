// Shared pieces of the codec tests: buffers that end at an inaccessible page,
// so a decoder reading or writing one byte past its buffer faults, and a small
// LZVN encoder written from the opcode set.
#pragma once
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace codec_test {

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : size_(size) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        span_ = (size + page_ - 1) / page_ * page_ + page_;
        base_ = static_cast<uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + span_ - page_, page_, PROT_NONE);
        memset(base_, 0xa5, span_ - page_);
    }
    GuardedBuffer(const std::vector<uint8_t>& bytes, size_t size) : GuardedBuffer(size) {
        if (!bytes.empty()) memcpy(data(), bytes.data(), size < bytes.size() ? size : bytes.size());
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* data() { return base_ + span_ - page_ - size_; }
    // Bytes before the buffer in its first page must keep their fill.
    bool head_intact() const {
        const uint8_t* start = base_ + span_ - page_ - size_;
        for (const uint8_t* p = base_; p < start; ++p)
            if (*p != 0xa5) return false;
        return true;
    }
    size_t size() const { return size_; }

private:
    size_t size_, page_, span_;
    uint8_t* base_;
};

// Greedy LZVN encoder: literal runs (0xe0-0xef), matches as large-distance
// opcodes (M 3..10) continued by previous-distance match-only opcodes.
inline std::vector<uint8_t> lzvn_encode(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> pending;
    auto flush = [&] {
        size_t i = 0;
        while (i < pending.size()) {
            size_t n = pending.size() - i;
            if (n >= 16) {
                n = n > 271 ? 271 : n;
                out.push_back(0xe0);
                out.push_back(uint8_t(n - 16));
            } else {
                out.push_back(uint8_t(0xe0 | n));
            }
            out.insert(out.end(), pending.begin() + long(i), pending.begin() + long(i + n));
            i += n;
        }
        pending.clear();
    };
    size_t pos = 0;
    while (pos < in.size()) {
        size_t best = 0, best_d = 0;
        for (size_t d = 1; d <= pos && d < 0xffff; ++d) {
            size_t m = 0;
            while (pos + m < in.size() && in[pos + m] == in[pos + m - d] && m < 200) ++m;
            if (m > best) best = m, best_d = d;
            if (d > 512 && best >= 3) break;
        }
        if (best < 3) {
            pending.push_back(in[pos++]);
            continue;
        }
        flush();
        size_t first = best > 10 ? 10 : best;
        out.push_back(uint8_t(((first - 3) << 3) | 7));
        out.push_back(uint8_t(best_d));
        out.push_back(uint8_t(best_d >> 8));
        size_t rest = best - first;
        while (rest) {
            size_t m = rest >= 16 ? (rest > 271 ? 271 : rest) : rest;
            if (m >= 16) {
                out.push_back(0xf0);
                out.push_back(uint8_t(m - 16));
            } else {
                out.push_back(uint8_t(0xf0 | m));
            }
            rest -= m;
        }
        pos += best;
    }
    flush();
    out.insert(out.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

// Compressible test data: runs, repeats and noise from a fixed seed.
inline std::vector<uint8_t> sample_data(size_t size, uint32_t seed) {
    std::vector<uint8_t> v;
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] { return x = x * 1103515245u + 12345u, uint8_t(x >> 16); };
    while (v.size() < size) {
        uint8_t kind = next() % 3;
        size_t n = 1 + next() % 40;
        for (size_t i = 0; i < n && v.size() < size; ++i) {
            if (kind == 0) v.push_back(next());
            else if (kind == 1) v.push_back(uint8_t('a' + kind));
            else v.push_back(v.size() > 20 ? v[v.size() - 20] : next());
        }
    }
    return v;
}

}  // namespace codec_test
