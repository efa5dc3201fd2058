// The PDC stage: its compressed frame buffers, format registers, activity
// decision, temperature input and control word.
#include "display/blocks/pdc/pdc.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

using namespace pdc;

// A null stream drops the write. set_compressed_buffers relies on this, since the default host has
// no immediate stream.
void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) {
    if (stream) stream->write(reg, &value, 1);
}
void put3(CorvaneRegisterStream* stream, uint32_t reg, const uint32_t* v, uint32_t n) {
    if (stream) stream->write(reg, v, n);
}
// Keeps the low 16 bits in two's complement, so a negative coefficient does not spill into the
// upper half of its register word: -873 becomes 0xFC97.
uint32_t s16(int32_t v) { return uint32_t(uint16_t(int16_t(v))); }

}  // namespace

UPBlock_PDC_v3::~UPBlock_PDC_v3() {
    free_tables();
    release_luts();
    ::free(format_);
}

bool UPBlock_PDC_v3::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    tempChanged_ = gridChanged_ = axesChanged_ = false;
    // A repeated init keeps the existing block. The zeroes from calloc matter: bandwidthA at 0
    // means "not computed yet" to program_format and m3_time, and rows that get no values below
    // are written as zeroes.
    if (!format_) format_ = static_cast<Format*>(calloc(1, sizeof(Format)));
    if (!format_) return false;
    activeState_ = true;
    memset(tiles_, 0, sizeof tiles_);
    memset(headers_, 0, sizeof headers_);
    config_ = {};
    buffersAllocated_ = lutBuilt_ = false;
    lastGlobalTemp_ = 0;
    return true;
}

// Reads back what the registers hold, so that later programming repeats those values. The stream
// is used without a null check and must exist.
bool UPBlock_PDC_v3::did_boot(CorvaneRegisterStream* stream) {
    // The two defaults are on different scales: in the alternative mode is_active compares the
    // cutoff with the brightness level, otherwise with the ambient value. It must be chosen before
    // add_runtime_properties, which registers it as 16.16 fixed point.
    cutoffDefault_ = host_->alternative_mode() ? 125 : 5100;
    register_data_blocks(host_->block_manager());
    Format& f = *format_;
    f.formatWord = stream->read(kFormat);
    f.subsampling = stream->read(kSubsampling);
    f.bandwidthA = stream->read(kBandwidthA);
    f.bandwidthB = stream->read(kBandwidthB);
    // Bits 1 to 4 are the bits per component, and zero there means nobody has set the format. The
    // fallback word 0x11 gives 8, and its subsampling 0x14 has zero in the low two bits, so
    // buffer_sizes keeps the full width.
    f.unconfigured = (f.formatWord >> 1 & 15) == 0;
    if (f.unconfigured) {
        static const int32_t kMatrixIn[9] = {4769, 0, 7343, 4769, -873, -2183, 4769, 8652, 0};
        static const int32_t kMatrixOut[9] = {748, 2516, 254, -412, -1387, 1799, 1799, -1634, -165};
        f.formatWord = 0x11;
        f.subsampling = 0x14;
        const uint32_t pre[3] = {0x1F00, 0x1807, 0x1807}, row[3] = {4096, 0x10000000, 0};
        const uint32_t offsets[3] = {255, 2040, 2040}, rowD[3] = {0, 4096, 0};
        memcpy(f.preIn, pre, sizeof pre);
        memcpy(f.rowA, row, sizeof row);
        memcpy(f.rowB, row, sizeof row);
        memcpy(f.offsetsOut, offsets, sizeof offsets);
        memcpy(f.rowD, rowD, sizeof rowD);
        memcpy(f.rowE, rowD, sizeof rowD);
        for (int k = 0; k < 9; ++k) f.matrixIn[k] = s16(kMatrixIn[k]), f.matrixOut[k] = s16(kMatrixOut[k]);
        f.wordC = f.wordD = 0x180012;
    }
    // Makes the first active swap write the format, the buffer addresses and the breakpoints.
    dirty_ |= kDirtyBuffers;
    return true;
}

void UPBlock_PDC_v3::add_runtime_properties(PropMgr& manager) {
    manager.addTypedProp<kIOFixed>(
        kCutoff, cutoffDefault_ << 16,
        [](void* c, PropBase*, const PropBase::Args* args, void*) {
            // A value set again changes nothing.
            if (args && args->changed == 1) static_cast<UPBlock_PDC_v3*>(c)->host_->request_refresh();
            return 0u;
        },
        this, nullptr);
    // Until this is set, prop() answers with the boot's cutoff and 0 for everything else.
    props_ = &manager;
}

// Without a manager kEnable reads as 0, so is_active() stays false until the properties are
// registered.
uint32_t UPBlock_PDC_v3::prop(uint8_t id) const {
    if (!props_) return id == kCutoff ? cutoffDefault_ << 16 : 0;
    // Any id not named here is read as a boolean. A new fixed-point or integer property has to be
    // added to this choice.
    const RuntimePropertyType type = id == kCutoff || id == kBrightnessLevel   ? kIOFixed
                                     : id == kGlobalTemp || id == kSettleCount ? kUInt32
                                                                               : kBoolean;
    switch (type) {
        case kIOFixed: return props_->getVal<kIOFixed>(id);
        case kUInt32: return props_->getVal<kUInt32>(id);
        default: return props_->getVal<kBoolean>(id);
    }
}

void UPBlock_PDC_v3::will_power_off(CorvaneRegisterStream*) {
    // Everything is written again at the next swap that finds the stage active. tempChanged_ needs
    // no mark of its own, because either grid flag already sends program_swap into
    // program_global_temp.
    dirty_ |= kDirtyFormat | kDirtyTables | kDirtyBuffers;
    gridChanged_ = axesChanged_ = true;
}

bool UPBlock_PDC_v3::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    return true;
}

// ---- the temperature compensators ----

void UPBlock_PDC_v3::listen_to(TemperatureCompensator* single, TemperatureCompensator2D* grid) {
    temperatureListener_.listen_to(single);
    gridListener_.listen_to(grid);
}

// The pointer is kept, not owned. Null is accepted: single_temperature then falls back to the PMU.
void UPBlock_PDC_v3::set_temperature_source(TemperatureCompensator* source) {
    tempSource_ = source;
    request_temperature_update();
}

void UPBlock_PDC_v3::set_2d_temperature_source(TemperatureCompensator2D* source) {
    grid_.follow(source);
    // This only marks the grid and axes as pending and asks for no refresh, unlike the single
    // source; the change is picked up by the next active swap.
    request_2d_update();
}

void UPBlock_PDC_v3::request_temperature_update() {
    tempChanged_ = true;
    host_->request_refresh();
}

void UPBlock_PDC_v3::get_panel_size(uint32_t* width, uint32_t* height) {
    uint32_t w = 0, h = 0;
    // The host is asked only when a stored dimension is missing. If it supplies nothing, that
    // dimension stays 0.
    if (!panelWidth_ || !panelHeight_) host_->panel_size(&w, &h);
    *width = panelWidth_ ? panelWidth_ : w;
    *height = panelHeight_ ? panelHeight_ : h;
}

// ---- buffers ----

void UPBlock_PDC_v3::buffer_sizes(uint32_t w, uint32_t h, uint32_t format, uint32_t subsampling, uint32_t* tiles,
                                  uint32_t* headers) {
    // Worked example: 1920 x 1080, format 0x11 (8 bits), no subsampling. The first component takes
    // 1920 bytes a row and the rest 3840, so a row is 5760 bytes and the tiles take 5760 * 1080 =
    // 6220800. Headers take 4 bytes per 128 bytes of row: 45 * 1080 * 4 = 194400, rounded up to
    // 194432.
    const uint32_t bpc = format >> 1 & 15;
    const uint32_t w2 = (subsampling & 3) ? (w + 1) >> 1 : w;
    const uint32_t luma = ((bpc * w + 7) >> 3) + 127;
    // The first component is rounded up to 128 bytes and the other two together to 256, so each
    // row is a whole number of 128-byte units, which the header count divides by.
    const uint32_t row = (((((w2 * bpc + 7) >> 2) & 0x3FFFFFFE) + 254) & 0x7FFFFF00) + (luma & 0x3FFFFF80);
    // With subsampling 2 every second row carries the first component alone. At 1920 pixels and 8
    // bits the rows then alternate between 3840 and 1920 bytes. rowAlt is still unrounded here;
    // both uses below drop its low bits.
    const uint32_t rowAlt = (subsampling & 3) == 2 ? luma : row;
    // An odd height gives its extra row to the full-size kind.
    const uint32_t hEven = h >> 1, hOdd = (h & 1) + (h >> 1);
    *headers = (((row >> 7) * hOdd + (rowAlt >> 7) * hEven) * 4 + 127) & 0xFFFFFF80;
    *tiles = row * hOdd + (rowAlt & 0x7FFFFF80) * hEven;
}

uint32_t UPBlock_PDC_v3::set_panel_size(uint32_t width, uint32_t height) {
    panelWidth_ = width, panelHeight_ = height;
    // With no buffers yet the size is just remembered, and allocate_buffers uses it later.
    if (!tilesSize_) return 0;
    uint32_t tiles = 0, headers = 0;
    buffer_sizes(width, height, format_->formatWord, format_->subsampling, &tiles, &headers);
    // The comparison is with the sizes that were allocated, which stay unchanged on refusal.
    // Clearing buffersAllocated_ keeps the stage off, and a later size that fits turns it back on
    // without a new allocation.
    if (tiles > tilesSize_ || headers > headersSize_) {
        GLB_LOG("%s: new buffer requirements too big. This isn't supposed to happen", "set_panel_size");
        buffersAllocated_ = false;
        return kRefused;
    }
    buffersAllocated_ = true;
    return 0;
}

// The format words must be known first, as they decide the sizes. Either failure goes through
// free_buffers, which skips null handles and gives back what was already obtained, and the host's
// status is returned.
uint32_t UPBlock_PDC_v3::allocate_buffers() {
    uint32_t w = 0, h = 0;
    get_panel_size(&w, &h);
    buffer_sizes(w, h, format_->formatWord, format_->subsampling, &tilesSize_, &headersSize_);
    for (int s = 0; s < 2; ++s) {
        if (uint32_t status = host_->allocate(headersSize_, &headers_[s].device, &headers_[s].handle)) {
            GLB_LOG("GLB %s unable to allocate compressed headers\n", "allocate_buffers");
            headersSize_ = 0;
            free_buffers();
            return status;
        }
        if (uint32_t status = host_->allocate(tilesSize_, &tiles_[s].device, &tiles_[s].handle)) {
            GLB_LOG("GLB %s unable to allocate compressed tiles\n", "allocate_buffers");
            tilesSize_ = 0;
            free_buffers();
            return status;
        }
    }
    buffersAllocated_ = true;
    dirty_ |= kDirtyBuffers;
    return 0;
}

void UPBlock_PDC_v3::free_buffers() {
    for (int s = 0; s < 2; ++s) {
        if (headers_[s].handle && !host_->release(headers_[s].handle))
            GLB_LOG("GLB %s unable to free headers buffer\n", "void GLB::UPBlock_PDC_v3::free_buffers()");
        if (tiles_[s].handle && !host_->release(tiles_[s].handle))
            GLB_LOG("GLB %s unable to free tiles buffer\n", "void GLB::UPBlock_PDC_v3::free_buffers()");
    }
    // The handles are forgotten even when a release failed, so none is released a second time.
    memset(tiles_, 0, sizeof tiles_);
    memset(headers_, 0, sizeof headers_);
    tilesSize_ = headersSize_ = 0;
    buffersAllocated_ = false;
}

void UPBlock_PDC_v3::init_pdc_bwr() {
    if (!bwrSource_) {
        GLB_LOG("%s: %s\n", "init_pdc_bwr", "no bwr_handler");
        return;
    }
    const uint32_t f = format_->formatWord, s = format_->subsampling & 3;
    double bytesPerPixel;
    // The alternative figures are fixed per subsampling mode, while the others scale with the bits
    // per component. Bit 0 of the format cuts either to two thirds.
    if (host_->alternative_bandwidth()) {
        bytesPerPixel = s == 0 ? 5.25 : s == 1 ? 3.5 : 2.625;
        if (f & 1) bytesPerPixel = bytesPerPixel * 2 / 3;
    } else {
        double c = s == 0 ? 3.0 : s == 1 ? 2.0 : 1.5;
        if (f & 1) c = 2 * c / 3;
        bytesPerPixel = double(f >> 1 & 15) * c * 0.125;
    }
    const double ratio = double(bwrSource_->ratio) * 100;
    uint32_t value = 0;
    // Example: format 0x11 without subsampling gives 8 * 2 * 0.125 = 2 bytes per pixel. A count of
    // 1920 makes x = 30, and a ratio of 1.0 makes v = ceil(31 * 128 / 100) = 40. A zero ratio
    // skips the division and leaves 0.
    if (ratio != 0) {
        const double x = ceil(bytesPerPixel * bwrSource_->count / 128);
        const double v = ceil((x + 1) * 128 / ratio);
        // Converting a double outside the range of uint32_t is undefined, hence the test before
        // the cast. Only the low 8 bits are kept.
        value = isfinite(v) && v >= 0 && v < 4294967296.0 ? uint32_t(v) & 0xFF : 0;
    }
    _ziv_ktr_record(0x31800384, 1, value);
    // A result of 0 counts as not computed, so the next caller tries again. A nonzero value,
    // including one read at boot, is kept.
    format_->bandwidthA = format_->bandwidthB = value;
}

void UPBlock_PDC_v3::m3_time(uint32_t flags, double* a, double* b) {
    if (!format_->bandwidthA) init_pdc_bwr();
    const double v = format_->bandwidthA * 104.8576;
    // With bit 0 of flags set, b accumulates over calls while a is replaced; with it clear, both
    // end up as this stage's time alone. A bandwidth of 40 adds 4194.304 to b.
    if (!(flags & 1)) *a = *b = 0;
    *a = v;
    *b += v;
}

// ---- the activity decision ----

bool UPBlock_PDC_v3::is_active() {
    const uint32_t cutoffRaw = prop(kCutoff);
    if (!host_->alternative_mode()) {
        const float cutoff = float(cutoffRaw) / 65536.0f;
        // The gap of 100 on either side stops flicker around the cutoff. With 5100 a running stage
        // stops above 5200 and a stopped one restarts below 5000.
        activeState_ = activeState_ ? ambient_ <= cutoff + 100 : ambient_ < cutoff - 100;
    } else {
        const uint32_t level = prop(kBrightnessLevel);
        // Here the gap lies below the cutoff only: 0xA0000 is 10.0 in 16.16, so with 125 the stage
        // runs up to 125 and returns at 115. The signed 64-bit subtraction keeps a cutoff under 10
        // from wrapping to a huge value.
        activeState_ = activeState_ ? level <= cutoffRaw : int64_t(level) <= int64_t(cutoffRaw) - 0xA0000;
    }
    // activeState_ has been updated before the other conditions are looked at, so it follows the
    // light level even while the stage is held off.
    return prop(kEnable) && buffersAllocated_ && normalMode_ && activeState_ && tablesComplete_;
}

// ---- programming ----

void UPBlock_PDC_v3::program_format(CorvaneRegisterStream* stream) {
    Format& f = *format_;
    if (!f.bandwidthA) init_pdc_bwr();
    uint32_t w = 0, h = 0;
    get_panel_size(&w, &h);
    // Width in the low half, height in the high half: 1920 x 1080 is 0x04380780.
    f.frameSize = w | h << 16;
    f.wordE = 0;
    // These registers are written only when boot found no format. Otherwise they keep what they
    // already hold, and only the common group below is repeated.
    if (f.unconfigured) {
        put(stream, kWordE, f.wordE);
        put(stream, kFrameSize, f.frameSize);
        put(stream, kWordC, f.wordC);
        put(stream, kWordD, f.wordD);
        put3(stream, kRowA, f.rowA, 3);
        put3(stream, kRowB, f.rowB, 3);
        put3(stream, kRowD, f.rowD, 3);
        put3(stream, kRowE, f.rowE, 3);
        put3(stream, kPreIn, f.preIn, 3);
        put3(stream, kMatrixIn, f.matrixIn, 9);
        put3(stream, kPostIn, f.postIn, 3);
        put3(stream, kRowC, f.rowC, 3);
        put3(stream, kMatrixOut, f.matrixOut, 9);
        put3(stream, kOffsetsOut, f.offsetsOut, 3);
    }
    put(stream, kFormat, f.formatWord);
    put(stream, kSubsampling, f.subsampling);
    put(stream, kBandwidthA, f.bandwidthA);
    put(stream, kBandwidthB, f.bandwidthB);
    put(stream, kWordE, f.wordE);
    put(stream, kFrameSize, f.frameSize);
    put3(stream, kRowF, f.rowF, 3);
}

// The addresses go to the pipe's immediate stream, not to the stream of the swap being programmed.
void UPBlock_PDC_v3::set_compressed_buffers() {
    if (!tilesSize_ || !headersSize_ || !buffersAllocated_) {
        GLB_LOG("GLB %s: PDC frame buffers not allocated yet\n", "set_compressed_buffers");
        return;
    }
    CorvaneRegisterStream* now = host_->immediate_stream();
    for (int s = 0; s < 2; ++s) {
        const uint32_t* r = kBufferRegs[s];
        put(now, r[0], uint32_t(headers_[s].device >> 32));
        put(now, r[1], uint32_t(headers_[s].device));
        put(now, r[2], headersSize_);
        put(now, r[3], uint32_t(tiles_[s].device >> 32));
        put(now, r[4], uint32_t(tiles_[s].device));
        put(now, r[5], tilesSize_);
    }
}

int32_t UPBlock_PDC_v3::clamp_temperature(int64_t t) const {
    // Without a temperature axis there is nothing to limit to. Otherwise only the first and last
    // entries are used, read as signed so that a limit below zero works.
    if (!config_.countA) return int32_t(t);
    const int64_t first = int32_t(config_.a[0]), last = int32_t(config_.a[config_.countA - 1]);
    return int32_t(t < first ? first : t > last ? last : t);
}

// The grid from the 2D compensator's copy: axes when they changed, then
// the 18 x 18 zones limited to the temperature axis.
void UPBlock_PDC_v3::program_grid_temp(CorvaneRegisterStream* stream) {
    if (axesChanged_)
        for (uint32_t k = 0; k < 2; ++k) {
            int32_t p[kBreakpoints] = {};
            const uint32_t n = grid_.axis(k, p);
            // An axis without points leaves its registers as they are.
            if (!n) continue;
            uint32_t recips[kBreakpoints];
            for (uint32_t i = 0; i < n; ++i) {
                // The first point is measured from 0, the others from their predecessor. A step of
                // 64 gives 0x100000 / 64 = 16384; a zero step gives 0 instead of a division by
                // zero.
                const int64_t d = int64_t(p[i]) - (i ? p[i - 1] : 0);
                recips[i] = d ? uint32_t(int64_t(0x100000) / d) & 0xFFFFF : 0;
            }
            put3(stream, kAxisPoints[k], reinterpret_cast<const uint32_t*>(p), n);
            put3(stream, kAxisRecips[k], recips, n);
        }
    // temperature_at takes the column first, while the array is stored row by row. The shift by 13
    // turns 16.16 into eighths of a degree: 25.0 becomes 200.
    for (uint32_t i = 0; i < 18; ++i)
        for (uint32_t j = 0; j < 18; ++j)
            tempGrid_[i * 18 + j] = uint32_t(clamp_temperature(grid_.temperature_at(j, i)) >> 13);
    put3(stream, kTempGrid, tempGrid_, 18 * 18);
    // Bit 0 clear selects the grid; program_global_temp sets it for a single value.
    put(stream, kTempMode, 0);
}

// The compensator's first sensor (the four's average in the alternative
// mode); without a compensator holding a key, the PMU's "Temperature".
int64_t UPBlock_PDC_v3::single_temperature() {
    if (tempSource_ && (tempSource_->flags() & TableCompensator::kKeyPresent)) {
        int32_t s[4];
        sensor_temperatures(tempSource_, s);
        // The sum is formed in 64 bits so that four large readings cannot overflow.
        return host_->alternative_mode() ? (int64_t(s[0]) + s[1] + s[2] + s[3]) / 4 : s[0];
    }
    int32_t hundredths = 0;
    const int got = host_->pmu_temperature(&hundredths);
    // Hundredths to 16.16: 2550 becomes 25.5, or 1671168. The 0 returned when there is no reading
    // is still limited to the axis by the caller.
    if (got > 0) return (int64_t(hundredths) << 16) / 100;
    if (got < 0) GLB_LOG("%s temperature hint no pmu\n", "program_global_temp");
    else GLB_LOG("%s: PDC temperature hint no data\n", "program_global_temp");
    return 0;
}

void UPBlock_PDC_v3::program_global_temp(CorvaneRegisterStream* stream, uint32_t globalTemp) {
    const bool grid = grid_.valid();
    // With a valid grid, a nonzero global temperature and no pending grid change, nothing is
    // written and the grid already in the registers stays.
    if (grid && (globalTemp == 0 || gridChanged_ || axesChanged_)) {
        program_grid_temp(stream);
    } else if (!grid) {
        uint32_t value;
        if (globalTemp) {
            // Whole degrees to sixteenths: 25 becomes 400, written as 401 with the mode bit.
            value = (globalTemp & 0x7F) << 4;
        } else {
            const int32_t clamped = clamp_temperature(single_temperature());
            host_->publish_u32("OmkvPDCTemperature", uint32_t(clamped));
            // The same scale as above, so 25.0 also gives 400. The mask drops the lowest bit,
            // which the mode flag needs.
            value = uint32_t(clamped >> 12) & 0x7FE;
        }
        put(stream, kTempMode, value | 1);
    }
    tempChanged_ = gridChanged_ = axesChanged_ = false;
    lastGlobalTemp_ = globalTemp;
}

uint32_t UPBlock_PDC_v3::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    const bool active = is_active();
    const uint32_t globalTemp = prop(kGlobalTemp);
    // The other bits are read back and kept, as program_control puts its own settings in the same
    // register.
    uint32_t control = (stream->read(kControl) & ~1u) | (active ? 1 : 0);
    // While the stage is inactive the dirty and change flags are left standing, so the work is
    // done at the first swap that runs it.
    if (active) {
        if (dirty_ & (kDirtyFormat | kDirtyBuffers)) {
            program_format(stream);
            set_compressed_buffers();
            if (tablesComplete_) program_breakpoints(stream);
            dirty_ &= uint8_t(~(kDirtyFormat | kDirtyBuffers));
        }
        if (dirty_ & kDirtyTables) {
            build_LUTs();
            dirty_ &= uint8_t(~kDirtyTables);
        }
        if (tempChanged_ || gridChanged_ || axesChanged_ || globalTemp != lastGlobalTemp_)
            program_global_temp(stream, globalTemp);
        // Clears bits 1, 4 and 5 before setting them: PM on with a settle count of 2 gives 0x22.
        control = (control & ~0x32u) | (prop(kEnablePM) ? 2 : 0) | (prop(kSettleCount) & 3) << 4;
    }
    put(stream, kControl, control);
    return 0;
}

uint32_t UPBlock_PDC_v3::program_control(CorvaneRegisterStream* stream) {
    const bool active = is_active();
    // Until all tables are loaded, mode 2 stands in (2 * 4 = 8). With tables loaded, mode 1 and an
    // active stage, the first line gives 4 | 1 | 0x10 = 0x15. The word is written whole, without
    // reading the register.
    const uint32_t control = (tablesComplete_ ? (config_.mode & 3u) * 4 : 8) | (active ? 1 : 0) | 0x10 |
                             (prop(kSaveLongFrames) ? 0x40 : 0) | (prop(kSaveRepeatUnstablePCC) ? 0x80 : 0);
    put(stream, kControl, control);
    put(stream, kValueA, tablesComplete_ ? config_.valueA : 5);
    put(stream, kFixed264, 0xFFFF02);
    // Without complete tables the four values are 2, 3, 4 and 5.
    for (uint32_t k = 0; k < 4; ++k) put(stream, kValuesB + 4 * k, tablesComplete_ ? config_.valuesB[k] & 0xFF : k + 2);
    // Last, because it depends on lutBuilt_: before the upload exists it writes only the fallback
    // selection.
    program_table_selection(stream);
    return 0;
}

}  // namespace GLB
