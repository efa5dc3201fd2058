// A channel's output layouts: the pool of an output laid out from the
// host's output configuration, the rendered-raw pools of the capture
// output, and the output-buffer information query. Sizes are worked out
// in 64 bits: host widths and strides cannot wrap a plane's size.
#include <string.h>

#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"

namespace {

constexpr const char* kSource = "common/controller/target/CDSControllerBase";
constexpr uint32_t kOutputPools[3] = {1, 9, 7};
constexpr uint32_t kCompressedKind = 2;

uint32_t get32(const uint8_t* m, uint32_t at) {
    uint32_t v;
    memcpy(&v, m + at, sizeof v);
    return v;
}
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
// The exponent of the next power of two (0 below 2).
uint32_t log2Up(uint64_t n) {
    uint32_t bits = 0;
    for (uint64_t v = n < 2 ? 0 : n - 1; v; v >>= 1) ++bits;
    return bits;
}

struct sLayout {
    unsigned long planes = 0;
    unsigned long sizes[3] = {}, strides[3] = {};
};

// The planes an output's pictures take: its format's planes, each its
// stride times its rows (the padding rows and the centring gap counted;
// compressed planes with their headers).
sLayout outputLayout(const sDSCOutput& o) {
    const bool compressed = o.compression != 0;
    const uint64_t gap = o.bufferHeight > o.height ? o.bufferHeight - o.height : 0;
    uint64_t v = gap / 2;
    if (compressed) v &= ~31ull;
    const uint64_t h = static_cast<uint64_t>(o.height) + o.paddingRows;
    const bool configurator = CSystemConfigurator::instance != nullptr;
    const auto header0 = [&](uint64_t t0) {
        return configurator ? 32ull << (log2Up(ceilDiv(o.width, 32)) + log2Up(t0)) : 0;
    };
    const auto header1 = [&](uint64_t t1) {
        return configurator ? 8ull << ((o.width < 34 ? 0 : log2Up(ceilDiv(o.width / 2, 16))) + log2Up(t1)) : 0;
    };
    sLayout l;
    switch (o.format) {
        case 0:
        case 18:
        case 19: {
            const uint64_t s0 = o.strides[0], s1 = o.strides[1];
            l.planes = 2;
            if (!compressed) {
                l.sizes[0] = s0 * (h + v);
                l.sizes[1] = s1 * (h / 2 + v / 2);
            } else {
                const uint64_t t0 = ceilDiv(h, 32), t1 = ceilDiv(h / 2, 16);
                l.sizes[0] = header0(t0) + s0 * (t0 + v);
                l.sizes[1] = header1(t1) + s1 * (t1 + v / 2);
            }
            l.strides[0] = s0, l.strides[1] = s1;
            break;
        }
        case 1:
        case 28: {
            const uint64_t s0 = o.strides[0];
            const uint64_t t0 = ceilDiv(h, 32);
            l.planes = 1;
            l.sizes[0] = compressed ? header0(t0) + s0 * (t0 + v) : s0 * (h + v);
            l.strides[0] = s0;
            break;
        }
        case 2: {
            // Three planes are never compressed.
            const uint64_t v3 = gap / 2;
            l.planes = 3;
            for (uint32_t i = 0; i < 3; ++i) {
                l.strides[i] = o.strides[i];
                l.sizes[i] = static_cast<uint64_t>(o.strides[i]) * (v3 + h);
            }
            break;
        }
        case 25:
        case 26:
        case 27: {
            const uint64_t sa = o.strides[1], sb = o.strides[2];
            l.planes = 2;
            if (!compressed) {
                l.sizes[0] = sa * (h + v);
                l.sizes[1] = sb * (h + gap / 2);
            } else {
                const uint64_t t0 = ceilDiv(h, 32), t1 = ceilDiv(h, 16);
                l.sizes[0] = header0(t0) + sa * (t0 + v);
                l.sizes[1] = header1(t1) + sb * (t1 + v / 2);
            }
            l.strides[0] = sa, l.strides[1] = sb;
            break;
        }
        default: break;  // no layout: the pool takes no buffers
    }
    return l;
}

}  // namespace

int CDSControllerBase::BufferOutputConfigure(sDSCChannelInfo* info, const uint8_t* m, uint32_t output) {
    if (!info || !m || !info->bufferPools) return -1;
    if (output > 2) {
        CLogger::Print("%s: ch%llu output %u: no such output\n", Name(), static_cast<unsigned long long>(info->channel),
                       output);
        return -1;
    }
    sDSCOutput& o = info->outputs[output];
    o.firstWord = 0;
    o.width = get32(m, sDSCOutputConfigMessage::kWidthAt);
    o.height = get32(m, sDSCOutputConfigMessage::kHeightAt);
    o.paddingRows = output == 1 ? 0 : get32(m, sDSCOutputConfigMessage::kPaddingRowsAt);
    o.bufferWidth = get32(m, sDSCOutputConfigMessage::kBufferWidthAt);
    o.bufferHeight = get32(m, sDSCOutputConfigMessage::kBufferHeightAt);
    o.compression = m[sDSCOutputConfigMessage::kCompressionAt];
    o.format = get32(m, sDSCOutputConfigMessage::kFormatAt);
    const uint32_t range = get32(m, sDSCOutputConfigMessage::kColourRangeAt);
    if (output == 2) {
        info->outputs[2].colourRange = range;
    } else {
        info->outputs[0].colourRange = info->outputs[1].colourRange = range;
    }
    const uint32_t k = kOutputPools[output];
    o.pool = info->bufferPools[k];
    for (uint32_t i = 0; i < 3; ++i) o.strides[i] = get32(m, sDSCOutputConfigMessage::kStridesAt + 4 * i);

    if (o.compression != 0 && o.format != 2 && info->poolCompressKind[k] != kCompressedKind) {
        CLogger::Error("ERR: ", kSource, 752, "Wrong BufferPool compress type\n");
        CLogger::Error("ERR: ", kSource, 765, "Wrong BufferPool compress type\n");
    }
    const sLayout l = outputLayout(o);
    const unsigned long alignments[3] = {kOutputAlignment, kOutputAlignment, kOutputAlignment};
    if (o.pool) o.pool->Configure(l.planes, l.sizes, alignments, l.strides);
    if (output == 2) {
        const unsigned long stride = (2ull * o.width + 63) & ~63ull;
        const unsigned long size = stride * o.height;
        poolConfigure1(info->bufferPools[20], size, kRawAlignment, stride);
        poolConfigure1(info->bufferPools[22], size, kRawAlignment, stride);
    }
    return 0;
}

namespace {

// The first plane of `l` past the pool's blocks, or -1 when all fit.
long firstPastPool(const sLayout& l, const CBufferPool& pool) {
    for (unsigned long i = 0; i < l.planes; ++i)
        if (l.sizes[i] > (i < pool.BlockCount() ? pool.BlockSizeGet(i) : 0)) return static_cast<long>(i);
    return -1;
}

}  // namespace

// A picture larger than its pool's blocks would come back empty (the back
// end writes no picture past its planes). An output the host configured
// larger than the pool it then laid out refuses the start, where both
// sizes are known. One it never configured is the mode's picture: many a
// session lends smaller buffers and takes no pictures, so its start goes
// on, said plainly once here rather than once a frame.
bool CDSControllerBase::OutputsFitPools(const sDSCChannelInfo* info) const {
    if (!info || !info->bufferPools) return true;
    bool fit = true;
    for (uint32_t output = 0; output < 3 && fit; ++output) {
        const uint32_t k = kOutputPools[output];
        const CBufferPool* pool = info->bufferPools[k];
        if (!pool || pool->BlockCount() == 0) continue;
        const sDSCOutput& o = info->outputs[output];
        const sLayout l = outputLayout(o);
        const long past = firstPastPool(l, *pool);
        if (past < 0) continue;
        const unsigned long i = static_cast<unsigned long>(past);
        const bool configured = info->outputConfigured[k] != 0;
        // One terminal line (128 characters) holds it whole.
        CLogger::Print("[%s] ch %llu: output %u %ux%u (format %u%s) needs %lu bytes in plane %lu, its pool %lu: %s\n",
                       Name(), static_cast<unsigned long long>(info->channel), output, o.width, o.height, o.format,
                       configured ? "" : ", the mode's", l.sizes[i], i,
                       i < pool->BlockCount() ? pool->BlockSizeGet(i) : 0ul,
                       configured ? "start refused" : "no pictures");
        fit = !configured;
    }
    return fit;
}

int CDSControllerBase::OutputBufferInfoGet(sDSCChannelInfo* info, sDSCOutputBufferInfo* q) {
    if (!info || !q) return -1;
    q->alignment = kOutputAlignment;
    const uint32_t f = q->format;
    const auto set = [q](uint16_t s, uint16_t factor) {
        q->subsampleX = q->subsampleY = s;
        q->factor = factor;
    };
    if (f > 28 || f == 16 || f == 19 || f == 26 || f == 27) {
        // subsampling as the query gives it
    } else if (f == 2 || f == 17 || f == 22) {
        set(1, 8);
    } else if (f >= 4 && f <= 8) {
        set(4, 4);
    } else if (f == 9 || f == 10) {
        set(2, 1);
    } else if (f == 11 || f == 12) {
        set(4, 1);
    } else if (f == 14 || f == 15) {
        set(2, 2);
    } else if (f == 28) {
        set(1, 1);
    } else {
        set(1, 2);
    }
    if (f == 0 || f == 1 || f == 18 || f == 25) {
        q->width = q->height = 0;
        return 0;
    }
    q->width = static_cast<uint16_t>(q->subsampleX ? info->sensorOutputRect.width / q->subsampleX : 0);
    q->height = static_cast<uint16_t>(q->subsampleY ? info->sensorOutputRect.height / q->subsampleY : 0);
    return 0;
}
