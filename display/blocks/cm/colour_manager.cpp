/*
 * Keeps the colour stages' settings in memory and writes to the hardware what has changed. Setters
 * store a value and raise bits in dirty_; program_swap then works out the mode word, writes it
 * when it differs, and visits the stages in turn. A change to a matrix, gamma or degamma stage
 * that is off stays pending until the mode turns the stage on. Under a global calibration
 * extendedRebuild_ marks the calibration's own tables as due: the matrix and table steps read it,
 * and the gamma step, which follows them, clears it.
 */
#include "display/blocks/cm/colour_manager.h"

#include <stdlib.h>
#include <string.h>

#include "display/blocks/cm/colour_accuracy.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/gamma_luts.h"
#include "display/framebuffer/colour/transfer_lut.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/colour/csc.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

namespace {

// The first 256 entries reach 65536 and each doubling after that gets 128 more, which spends
// entries near black, where the curve is steepest.
constexpr LUTBreakpoint kGammaBreakpoints[] = {{0, 0},          {256, 1u << 16}, {384, 1u << 17},
                                               {512, 1u << 18}, {640, 1u << 19}, {768, 1u << 20}};
constexpr LUTBreakpoint kDegammaBreakpoints[] = {{0, 0}, {512, 1u << 20}};
constexpr LUTDescriptor kGammaLut = {cm::kGammaEntries, 0, kGammaBreakpoints, 6, 0x800000, 24, cm::kGamma, 0};
constexpr LUTDescriptor kDegammaLut = {cm::kDegammaEntries, 0, kDegammaBreakpoints, 2, 0x3FFFFF, 22, cm::kDegamma, 0};
constexpr LUTBreakpoint kExtendedRangeBreakpoints[] = {{0, 0}, {128, 1u << 20}, {159, 1u << 25}, {160, 1u << 26}};
constexpr LUTDescriptor kExtendedRangeLut = {cm::kExtendedEntries, 0,  kExtendedRangeBreakpoints, 4,
                                             0x40000000,           31, cm::kExtendedRange,        0};
// Register formats (fraction bits << 16 | integer bits).
constexpr uint32_t kOffsetFormat = 0x180002, kCoefFormat = 0xC0004, kPreOffsetFormat = 0x1E0002;
// Reads as 23 fraction bits and 2 integer bits, one fraction bit fewer than kOffsetFormat.
constexpr uint32_t kStageFormat = 0x170002;

// The default gamma with the contrast's clip: black below h, white above
// e - h, stretched between.
class ClippedSrgb : public TransferFunction {
public:
    // h_ is half the contrast's share of e_. With e_ at 1.0 a contrast of 0.2 gives h_ 0.1 and a
    // remaining span of 0.8, so an encoded 0.3 becomes 0.2 / 0.8 = 0.25.
    explicit ClippedSrgb(float contrast) : e_(srgbEncode(1.0)), h_(srgbEncode(1.0) * contrast / 2) {}
    double evaluate(double x) const override {
        const double y = srgbEncode(x);
        if (y < h_) return 0;
        if (x > e_ - h_) return e_;
        return (y - h_) / (e_ - 2 * h_);
    }

private:
    double e_, h_;
};

// The inverse of the panel response's engamma: the first level at or past
// x names the entry; the entry's input comes from the {entry, input} pairs.
class InverseEngamma : public TransferFunction {
public:
    // Keeps the pointers, not copies, so pairs and levels must outlive the object. n must be at
    // least 1, because the search starts from n - 1.
    InverseEngamma(const uint32_t* pairs, uint32_t count, const double* levels, uint32_t n)
        : pairs_(pairs), count_(count), levels_(levels), n_(n) {}
    double evaluate(double x) const override {
        // The levels are the engamma's outputs, non-decreasing: the first
        // at or past x by halving (the last when none is).
        uint32_t lo = 0, hi = n_ - 1;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (levels_[mid] < x) lo = mid + 1;
            else hi = mid;
        }
        const uint32_t i = lo;
        // Covers an exact hit, an x above the last level and an x at or below the first.
        if (levels_[i] <= x || i == 0) return input(i);
        if (levels_[i - 1] >= x) return input(i - 1);
        // Past the two tests the levels lie strictly on either side of x, so the divisor is above
        // zero: x 0.3 between 0.2 and 0.6 gives t 0.25.
        const double t = (x - levels_[i - 1]) / (levels_[i] - levels_[i - 1]);
        return input(i - 1) + t * (input(i) - input(i - 1));
    }

private:
    // Linear between the pairs whose entries enclose j, clamped at the ends.
    double input(uint32_t j) const {
        // The pairs hold inputs in units of 2^-20, so 1048576 is 1.0.
        constexpr double kUnit = 1.0 / (1u << 20);
        if (j <= pairs_[0]) return pairs_[1] * kUnit;
        for (uint32_t k = 1; k < count_; ++k) {
            const uint32_t* a = pairs_ + 2 * (k - 1);
            const uint32_t* b = pairs_ + 2 * k;
            if (j > b[0]) continue;
            // Getting here means a[0] < j <= b[0], so the divisor is not zero. The inputs are made
            // doubles before they are subtracted, since an unsigned difference would wrap on a
            // falling pair.
            const double t = double(j - a[0]) / double(b[0] - a[0]);
            return (a[1] + t * (double(b[1]) - double(a[1]))) * kUnit;
        }
        return pairs_[2 * (count_ - 1) + 1] * kUnit;
    }
    const uint32_t* pairs_;
    uint32_t count_;
    const double* levels_;
    uint32_t n_;
};

// Builds the curve in a temporary table and copies it only when that has exactly d.count words, so
// a failure leaves the old contents in place. The target must have room for d.count words.
bool copy_table(uint32_t* into, const TransferFunction& curve, const LUTDescriptor& d) {
    TransferLUT* lut = buildTransferLUT(curve, d);
    const bool ok = lut && lut->words() == d.count;
    if (ok) memcpy(into, lut->table(), d.count * 4);
    if (lut) lut->release();
    return ok;
}

// The identity cube of the three-dimensional table: node n of a channel
// is 4096 n (at most 65535); blue runs two nodes to a word.
void identity_cube(uint32_t* words) {
    auto node = [](uint32_t n) { return n * 4096 > 65535 ? 65535u : n * 4096; };
    for (uint32_t r = 0; r < 17; ++r)
        for (uint32_t g = 0; g < 17; ++g)
            for (uint32_t k = 0; k < 9; ++k) {
                // Seventeen blue nodes take 9 words, so a step in red is 17 * 9 = 153. For r 1, g
                // 2, k 3 the word is 174, with blue node 6 (24576) low and node 7 (28672) high. At
                // k 8 the high half has no node of its own and holds 65535.
                const uint32_t at = 153 * r + 9 * g + k;
                words[at] = node(r) | node(r) << 16;
                words[cm::kPlaneWords + at] = node(g) | node(g) << 16;
                words[2 * cm::kPlaneWords + at] = node(2 * k) | node(2 * k + 1) << 16;
            }
}

// x times a constant: the PQ range around the extended-range curves.
class Multiply : public TransferFunction {
public:
    explicit Multiply(double k) : k_(k) {}
    double evaluate(double x) const override { return x * k_; }

private:
    double k_;
};

void put(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) { stream->write(offset, &value, 1); }

// Splits the 15 words in the order toRegisterFormat leaves them: three offsets before the matrix,
// nine coefficients, three offsets after it.
void write_15(CorvaneRegisterStream* stream, uint32_t pre, uint32_t coef, uint32_t post, const uint32_t v[15]) {
    stream->write(pre, v, 3);
    stream->write(coef, v + 3, 9);
    stream->write(post, v + 12, 3);
}

}  // namespace

UPBlock_ColorManager_v4::~UPBlock_ColorManager_v4() {
    ::free(gamma_);
    ::free(degamma_);
}

// Raising bits alone would not bring on the swap that writes them, hence the refresh request.
void UPBlock_ColorManager_v4::mark(uint16_t bits) {
    dirty_ |= bits;
    (host_ ? host_ : &defaultHost_)->request_refresh();
}

bool UPBlock_ColorManager_v4::handler_active(const MatrixHandler* handler) {
    if (!handler) return false;
    const uint16_t f = handler->flags();
    // A handler counts when both bits of 0xA are set and it has a matrix or a gain other than
    // unity, or when it is stashed, whatever the other bits say.
    const bool matrixOrGain = (f & MatrixHandler::kSet) || handler->gain() != MatrixHandler::kUnityGain;
    return ((f & 0xA) == 0xA && matrixOrGain) || (f & MatrixHandler::kStashed);
}

uint32_t UPBlock_ColorManager_v4::ideal_space() { return pipe_ ? pipe_->host_value_d204() : 1; }

bool UPBlock_ColorManager_v4::uses_pre_matrix() {
    Host* h = host_ ? host_ : &defaultHost_;
    if (h->drives_external_display()) return true;
    const uint32_t ideal = ideal_space();
    if (h->native_color_space(ideal) != ideal) return true;
    if (handler_active(handler2_) || handler_active(handler1_)) return true;
    return handler_active(handler3_);
}

// An external display: the pre-matrix and the output conversion, or
// under a global calibration its input matrix (with the identity stage
// and a PQ output's inversion check).
uint32_t UPBlock_ColorManager_v4::external_word(bool u) {
    // In each pair of words here the first is the second plus 0x80, the bit that u adds.
    if (!global_calibration()) return rangeMode_ == 1 ? (u ? 0x481 : 0x401) : (u ? 0x1881 : 0x1801);
    if (!calibration_->globalPQ) {
        const bool space = outputSpace_ != 0 && outputSpace_ != 9;
        return space ? (u ? 0x1888 : 0x1808) : (u ? 0x88 : 0x8);
    }
    const bool gained = gain_ && *gain_ != 0x10000;
    uint32_t word = gained ? (u ? 0x688 : 0x608) : (u ? 0x488 : 0x408);
    // A change of inversion is noticed once: it asks for the tables and a rebuild, and the new
    // state is then stored, so the next call finds no difference. mode_word is therefore more than
    // a query, also when is_settled calls it.
    const uint8_t invert = outputCsc_ == 1;
    if (invert != calibration_->invertOutput) {
        word |= cm::kTableA | cm::kTableB;
        extendedRebuild_ = true;
        dirty_ |= kDirtyTable;
    }
    calibration_->invertOutput = invert;
    return word;
}

// The global calibration's tables (the three-dimensional one and the
// extended range) are in use while its curves ask for them.
uint32_t UPBlock_ColorManager_v4::global_word(uint32_t word) {
    Host* h = host_ ? host_ : &defaultHost_;
    const ColorCalibrationState& s = *calibration_;
    // The same condition as in write_extended_range. The two must stay in step, or the table bits
    // could be on without an extended range having been written for them.
    const bool pqContrast = s.globalPQ && s.contrast != 0;
    if ((!h->drives_external_display() || (!s.slot7Present && !pqContrast)) && !s.slot6Present)
        return word | cm::kEnable;
    // program_swap enters its table step only when kDirtyTable is set, so a pending rebuild has to
    // raise it.
    if (extendedRebuild_) dirty_ |= kDirtyTable;
    return word | cm::kEnable | cm::kTableA | cm::kTableB;
}

uint32_t UPBlock_ColorManager_v4::mode_word() {
    Host* h = host_ ? host_ : &defaultHost_;
    const bool u = uses_pre_matrix();
    uint32_t word;
    if (h->drives_external_display()) {
        word = external_word(u);
    } else {
        const uint32_t s = h->output_transfer_kind();
        // Output kind 1 leaves the pre-matrix off even when u asks for it.
        word = s != 1 && u ? cm::kPreMatrix : 0;
        if (s == 2 && !h->is_normal_mode()) word |= cm::kTableB;
        // With no conversion the word gets 0x2800; a conversion adds 0x1000 to make 0x3800, and a
        // global calibration adds 8.
        if (outputCsc_) word |= 0x3800;
        word |= global_calibration() ? 0x2808 : 0x2800;
    }
    return global_calibration() ? global_word(word) : word | cm::kEnable;
}

// The handler is borrowed: it is not freed here and must stay alive while registered. Null empties
// the slot, and an unknown id is logged without marking anything.
void UPBlock_ColorManager_v4::register_matrix_handler(uint32_t id, const MatrixHandler* handler) {
    switch (id) {
        case 1: handler1_ = handler; break;
        case 2: handler2_ = handler; break;
        case 3: handler3_ = handler; break;
        default:
            GLB_LOG("GLB::%s: Config error: unsupported mat ilk (%d).\n", "register_matrix_handler", int(id));
            return;
    }
    matrix_changed(id);
}

void UPBlock_ColorManager_v4::matrix_changed(uint32_t id) {
    if (id == 2) {
        mark(kDirtyInput | kDirtyPre);
    } else if (id == 1 || id == 3) {
        mark(kDirtyPre);
    } else {
        GLB_LOG("GLB::%s: Config error: unsupported mat ilk (%d).\n", "matrix_changed", int(id));
    }
}

// The host's matrices in order: location 2, then 1, between the panel's
// space and the ideal one; then the internal display's own, scaled so that
// no row passes 1.0 by location 2's gain.
void UPBlock_ColorManager_v4::compute_pre_matrix(uint32_t out[15]) {
    Host* h = host_ ? host_ : &defaultHost_;
    Matrix3x4 m;
    m.identity();
    if (pipe_) pipe_->ISS_to_sRGB(h->native_color_space(ideal_space()), m);
    if (handler_active(handler2_)) m.applyHandler(handler2_);
    if (handler_active(handler1_)) m.applyHandler(handler1_);
    // The steps are matrix products, so their order is part of the result. Location 3 comes after
    // the return to the ideal space and, like the gain, applies to the internal display only.
    if (pipe_) pipe_->sRGB_to_ideal(m);
    if (!h->drives_external_display()) {
        if (handler_active(handler3_)) m.applyHandler(handler3_);
        m.applyGain(handler_active(handler2_) ? handler2_ : nullptr);
    }
    m.toRegisterFormat(out, kPreOffsetFormat, kCoefFormat, kOffsetFormat);
}

void UPBlock_ColorManager_v4::set_table_selector(uint32_t selector) {
    tableSelector_ = selector;
    mark(kDirtyTable);
}

void UPBlock_ColorManager_v4::set_contrast(float contrast) {
    contrast_ = contrast;
    if (calibration_) calibration_->contrast = contrast;
    // With location 3 valid the work is left to the extended rebuild, which finds the new contrast
    // in the calibration; gamma_ is not rebuilt.
    if (calibration_ && calibration_->locationValid[3]) {
        extendedRebuild_ = true;
        return;
    }
    if ((mode_ & cm::kGammaOn) && gamma_ && build_gamma()) dirty_ |= kDirtyGamma;
}

void UPBlock_ColorManager_v4::set_output_csc_method(uint32_t method) {
    // An unchanged method costs neither a matrix write nor a refresh.
    if (method == outputCsc_) return;
    outputCsc_ = method;
    mark(kDirtyOutput);
}

void UPBlock_ColorManager_v4::set_range_mode(uint32_t mode) {
    rangeMode_ = mode;
    mark(kDirtyRange);
}

bool UPBlock_ColorManager_v4::build_gamma() {
    if (contrast_ == 0) return copy_table(gamma_, FunctionCurve(srgbEncode), kGammaLut);
    return copy_table(gamma_, ClippedSrgb(contrast_), kGammaLut);
}

bool UPBlock_ColorManager_v4::build_degamma() {
    return copy_table(degamma_, FunctionCurve(gamma22Decode), kDegammaLut);
}

void UPBlock_ColorManager_v4::compute_degamma(uint32_t method) {
    if (!degamma_) return;
    Host* host = host_ ? host_ : &defaultHost_;
    bool built = false;
    if (method == 1 && host->has_panel_response()) {
        const uint32_t* pairs = nullptr;
        uint32_t count = 0, n = 0;
        double* levels = nullptr;
        // Each test guards the next: levels are allocated only after the layout call has returned
        // 0, its success value, with at least two pairs and two levels. The same count of levels
        // keeps InverseEngamma's search in range.
        if (!host->engamma_layout(&pairs, &count, &n) && pairs && count >= 2 && n >= 2 &&
            (levels = static_cast<double*>(malloc(n * sizeof(double)))) && !host->default_engamma(levels, n))
            built = copy_table(degamma_, InverseEngamma(pairs, count, levels, n), kDegammaLut);
        else GLB_LOG("%s: Failed to get the prc lut\n", "compute_degamma");
        ::free(levels);
    }
    // Other methods, a host without a panel response and a failure above all end up on the plain
    // 2.2 curve.
    if (!built) build_degamma();
    // Patched after the build, which overwrites the whole table.
    if (host->supports_high_gray_od()) degamma_[1] = 3;
    mark(kDirtyDegamma);
}

void UPBlock_ColorManager_v4::write_gamma(CorvaneRegisterStream* stream) {
    uploadLUT(stream, 7, kGammaLut, gamma_, cm::kGammaEntries);
    dirty_ &= uint16_t(~kDirtyGamma);
}

bool UPBlock_ColorManager_v4::did_boot(CorvaneRegisterStream* stream) {
    outputCsc_ = rangeMode_ = 0;
    const uint32_t mode = stream ? stream->read(cm::kMode) : 0;
    // A mode found in the register is taken over only when both bits of 0x9 are set. Otherwise 0
    // is kept, which differs from any enabled word, so the first enabled swap writes the mode.
    mode_ = (mode & 0x9) == 0x9 ? mode : 0;
    flags_ &= uint8_t(~kOverride);
    register_table_record();
    gamma_ = static_cast<uint32_t*>(calloc(cm::kGammaEntries, 4));
    degamma_ = static_cast<uint32_t*>(calloc(cm::kDegammaEntries, 4));
    // If just one buffer was allocated it stays with the object, and the destructor frees it.
    if (!gamma_ || !degamma_) {
        GLB_LOG("GLB CM %s: Could not allocate gamma buffers\n", "did_boot");
        return false;
    }
    if (!build_gamma() || !build_degamma()) return false;
    load_color_accuracy_tables();
    // 0x640000 is 6553600, the id of the first stored table.
    tableSelector_ = 0x640000;
    return true;
}

bool UPBlock_ColorManager_v4::did_program_static(CorvaneRegisterStream* stream, bool keep) {
    // With a gamma source set and keep false, a direct gamma write takes the place of the base
    // class step, whatever dirty_ says.
    if (keep || !gammaSource_) return UPBlock::did_program_static(stream, keep);
    if (gamma_) write_gamma(stream);
    return true;
}

const uint32_t* UPBlock_ColorManager_v4::set_gamma_source(ColorManagerLink* source) {
    gammaSource_ = source;
    // The record handed back is a member, so the pointer is good only as long as this object
    // lives.
    memset(gammaRecord_, 0, sizeof gammaRecord_);
    return gammaRecord_;
}

void UPBlock_ColorManager_v4::gamma_changed() {
    if (calibration_ && calibration_->locationValid[3]) {
        extendedRebuild_ = true;
        return;
    }
    if (gamma_ && build_gamma()) mark(kDirtyGamma);
}

void UPBlock_ColorManager_v4::write_gamma_if_dirty(CorvaneRegisterStream* stream) {
    if (stream && (dirty_ & kDirtyGamma) && gamma_) write_gamma(stream);
}

bool UPBlock_ColorManager_v4::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    dirty_ |= kDirtyInput | kDirtyPre | kDirtyOutput | kDirtyDegamma | kDirtyGamma | kDirtyTable;
    // Forgets what was written: mode_ 0 differs from an enabled mode word and tableId_ 0 matches
    // no stored id, so both the mode and the table count as new.
    mode_ = 0;
    tableId_ = 0;
    modePending_ = false;
    return true;
}

void UPBlock_ColorManager_v4::will_power_off(CorvaneRegisterStream*) {
    // kDirtySelect is raised here and not in did_power_on. That one only ORs bits in, so the mark
    // survives until an enabled swap writes the register.
    dirty_ |= kDirtyDegamma | kDirtyGamma | kDirtySelect;
    if (!global_calibration()) return;
    extendedRebuild_ = true;
    Host* h = host_ ? host_ : &defaultHost_;
    if (h->video_interface_unplugged()) calibration_->slot7Present = 0;
}

uint32_t UPBlock_ColorManager_v4::read_status(CorvaneRegisterStream* stream) { return stream->read(cm::kStatus); }

bool UPBlock_ColorManager_v4::read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = stream->read(cm::kReadback + 4 * i);
    return true;
}

bool UPBlock_ColorManager_v4::is_settled() {
    const uint32_t mode = mode_word();
    // Not settled while the mode word has yet to be written. Without kEnable no stage is
    // programmed, so pending bits do not count.
    if (mode != mode_) return false;
    if (!(mode & cm::kEnable)) return true;
    return !(dirty_ & (kDirtyInput | 0xFC));
}

void UPBlock_ColorManager_v4::write_matrices(CorvaneRegisterStream* stream, uint32_t mode) {
    uint32_t words[15];
    // Under a global calibration every extended rebuild writes it again.
    const bool rebuild = global_calibration() && extendedRebuild_;
    if ((mode & cm::kInputMatrix) && ((dirty_ & kDirtyInput) || rebuild)) {
        Matrix3x4 m;
        m.identity();
        m.toRegisterFormat(words, kOffsetFormat, kCoefFormat, kOffsetFormat);
        write_15(stream, cm::kInPre, cm::kInCoef, cm::kInPost, words);
        dirty_ &= uint16_t(~kDirtyInput);
    }
    if ((mode & cm::kPreMatrix) && (dirty_ & kDirtyPre)) {
        compute_pre_matrix(words);
        write_15(stream, cm::kPrePre, cm::kPreCoef, cm::kPrePost, words);
        dirty_ &= uint16_t(~kDirtyPre);
    }
}

bool UPBlock_ColorManager_v4::load_color_accuracy_tables() {
    Host* h = host_ ? host_ : &defaultHost_;
    uint32_t index = 0;
    if (h->color_accuracy_index(&index)) {
        GLB_LOG("GLB: Found color-accuracy-index in EDT %d\n", int(index));
        if (h->supports_high_gray_od()) {
            if (index > 4) GLB_LOG("GLB: wrong panel vendor requested: %u\n", index);
            // An index above 4 is still loaded, as colour_accuracy_set maps it to the default set.
            // If the load fails the store stays empty, upload_table returns early, and boot goes
            // on.
            load_colour_accuracy_set(index);
        }
    } else {
        index = 0;
    }
    h->publish_color_accuracy_index(index);
    return true;
}

void UPBlock_ColorManager_v4::get_table_record(uint8_t out[24]) const {
    const uint32_t one = 1, zero = 0;
    const uint64_t header = colour_accuracy_store().header;
    // Bytes 20 to 23 stay zero from this. The fields go in by memcpy, so the buffer needs no
    // alignment, and the header reads 0 until a set is loaded.
    memset(out, 0, 24);
    memcpy(out, &one, 4);
    memcpy(out + 4, &zero, 4);
    memcpy(out + 8, &header, 8);
    memcpy(out + 16, &tableSelector_, 4);
}

void UPBlock_ColorManager_v4::register_table_record() {
    BlockManager* manager = pipe_ ? pipe_->block_manager() : nullptr;
    if (!manager) return;
    PBTBlockHandler* h = PBTBlockHandler::create(
        {int32_t(cm::kTableRecordType), 0, 0, cm::kTableRecordBytes, nullptr, 0, false}, this,
        [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) -> uint32_t {
            static_cast<UPBlock_ColorManager_v4*>(c)->get_table_record(static_cast<uint8_t*>(const_cast<void*>(r)));
            return 0;
        },
        nullptr, nullptr);
    if (!h) return;
    manager->add(h);
    h->release();
}

// The stored table nearest the selector, when it is not the one written.
void UPBlock_ColorManager_v4::upload_table(CorvaneRegisterStream* stream) {
    const ColourAccuracyStore& store = colour_accuracy_store();
    if (!store.count) return;
    const ColourAccuracyStore::Entry& e = store.entries[nearest_colour_accuracy_table(store, int32_t(tableSelector_))];
    // tableId_ is the id last uploaded, so a selector that moves but keeps the same nearest table
    // costs no writes: 0x640000 and 0x700000 both give the first one.
    if (e.id == tableId_ || !e.table) return;
    tableId_ = e.id;
    put(stream, cm::kTableStart, 1);
    // Starts past the 15 header words, so that the first plane lands at the start of the hardware
    // table.
    stream->write(cm::kTable, e.table + colour_accuracy::kHeaderWords, cm::kTableWords);
}

// Under a global calibration whose curves need them: the identity cube,
// then the extended-range table of slots 6 and 7.
void UPBlock_ColorManager_v4::write_extended_range(CorvaneRegisterStream* stream) {
    Host* h = host_ ? host_ : &defaultHost_;
    const ColorCalibrationState& s = *calibration_;
    const bool external = h->drives_external_display();
    if (!((external && (s.slot7Present || (s.globalPQ && s.contrast != 0))) || s.slot6Present)) return;
    auto* cube = static_cast<uint32_t*>(calloc(cm::kTableWords, 4));
    if (!cube) return;
    identity_cube(cube);
    put(stream, cm::kTableStart, 1);
    stream->write(cm::kTable, cube, cm::kTableWords);
    ::free(cube);
    const Multiply up(100), down(0.01);
    // The two scales go in as a pair or not at all. They cancel each other: 0.5 becomes 50 and
    // then 0.5 again.
    const bool pq = s.globalPQ && h->no_output_wrapper();
    buildGammaLUTsExtended(calibration_, stream, kExtendedRange, kExtendedRangeLut, pq ? &up : nullptr,
                           pq ? &down : nullptr, h->extended_scale(), external);
}

// Under a global calibration the gamma banks take slot 5's curve at each
// extended rebuild. Where that curve is missing the default table stays in
// use, so the gamma stage never runs on banks nothing wrote.
void UPBlock_ColorManager_v4::write_gamma_stage(CorvaneRegisterStream* stream, uint32_t mode) {
    if (!(mode & cm::kGammaOn)) return;
    Host* h = host_ ? host_ : &defaultHost_;
    if (global_calibration() && extendedRebuild_) {
        // Cleared before the attempt, so a missing curve is not tried again at each swap.
        // kDirtyGamma is left alone in that case, and a pending default table still goes out
        // below.
        extendedRebuild_ = false;
        if (buildGammaLUTsExtended(calibration_, stream, kExtendedGamma, kGammaLut, nullptr, nullptr,
                                   h->extended_scale(), h->drives_external_display())) {
            dirty_ &= uint16_t(~kDirtyGamma);
            return;
        }
    }
    if (dirty_ & kDirtyGamma) write_gamma(stream);
}

uint32_t UPBlock_ColorManager_v4::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool disable) {
    ProgramTrace trace(kTraceId, swap);
    Host* h = host_ ? host_ : &defaultHost_;
    // Goes out even on a disabling swap; a selector above 11 is sent as 11.
    if (h->uses_blend_selector()) put(stream, cm::kBlendSelector, selector_ < 11 ? selector_ : 11);
    if (disable) {
        // Repeated disables write the zero once. mode_ keeps the earlier word, so it is
        // modePending_ that makes the next enabled swap write the mode even when the word is the
        // same.
        if (!modePending_) {
            put(stream, cm::kMode, 0);
            modePending_ = true;
        }
        return kSuccess;
    }
    // Has to come before the table step, because working out the word can raise kDirtyTable and
    // extendedRebuild_.
    const uint32_t mode = mode_word();
    if (mode != mode_ || modePending_) {
        put(stream, cm::kMode, mode);
        mode_ = mode;
        modePending_ = false;
    }
    if (!(mode & cm::kEnable)) return kSuccess;
    if (flags_ & kProgramAll) {
        put(stream, cm::kOverride, (flags_ & kOverride) ? 1 : 0);
        flags_ &= uint8_t(~kProgramAll);
    }
    write_matrices(stream, mode);
    if ((mode & cm::kTableB) && (dirty_ & kDirtyTable)) {
        // This and the extended range both write cm::kTable. When both run, the calibration's cube
        // comes second and is what remains.
        if (h->supports_high_gray_od() && h->output_transfer_kind() == 2) upload_table(stream);
        if (global_calibration() && extendedRebuild_) write_extended_range(stream);
        dirty_ &= uint16_t(~kDirtyTable);
    }
    if (dirty_ & kDirtySelect) {
        put(stream, cm::kSelect, (mode & cm::kSelectZero) ? 0 : 2);
        dirty_ &= uint16_t(~kDirtySelect);
    }
    // The pending state of this stage is in its own flag, not in dirty_; once written, the
    // identity is not sent again while the flag stays down.
    if ((mode & cm::kIdentityStage) && identityPending_) {
        identityPending_ = false;
        uint32_t words[15];
        Matrix3x4 m;
        m.identity();
        m.toRegisterFormat(words, kStageFormat, kCoefFormat, kStageFormat);
        write_15(stream, cm::kIdPre, cm::kIdCoef, cm::kIdPost, words);
    }
    // Must follow the matrix and table steps, because it clears the extendedRebuild_ that both of
    // them read.
    write_gamma_stage(stream, mode);
    if ((mode & cm::kOutputMatrix) && (dirty_ & kDirtyOutput)) {
        const CscRecord* csc = get_CSC(outputCsc_);
        Matrix3x4 m;
        m.identity();
        // Offsets, matrix, offsets: the calls build up one transform, so their order is part of
        // the result. The matrix is read as raw 32-bit words in kCscFormat.
        m.addOffsets(csc->pre, kCscFormat);
        m.multiply(reinterpret_cast<const uint32_t*>(csc->matrix), kCscFormat);
        m.addOffsets(csc->post, kCscFormat);
        uint32_t words[15];
        m.toRegisterFormat(words, kStageFormat, kCoefFormat, kStageFormat);
        write_15(stream, cm::kOutPre, cm::kOutCoef, cm::kOutPost, words);
        dirty_ &= uint16_t(~kDirtyOutput);
    }
    if ((mode & cm::kDegammaOn) && (dirty_ & kDirtyDegamma)) {
        uploadLUT(stream, 7, kDegammaLut, degamma_, cm::kDegammaEntries);
        dirty_ &= uint16_t(~kDirtyDegamma);
    }
    // With no output wrapper the register is left alone and the bit stays pending. Range mode 1
    // selects the alternative value, and other modes write all ones.
    if (!h->no_output_wrapper() && (dirty_ & kDirtyRange)) {
        put(stream, cm::kRange, rangeMode_ == 1 ? cm::kRangeAlternative : 0xFFFFFFFFu);
        dirty_ &= uint16_t(~kDirtyRange);
    }
    return kSuccess;
}

}  // namespace GLB
