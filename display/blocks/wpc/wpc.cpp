// The white-point block's state, control word, matrix and order of
// programming; the curves and the uniformity grid are in wpc_curves.cpp.
#include "display/blocks/wpc/wpc.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Turns the block's current inputs into a control word, a 3x3 matrix with offsets and a set of
// dirty bits, then writes what a swap needs. Setters and matrix_changed only mark bits or fill
// buffers; program_swap recomputes the flags, compares them with controlFlags_ and programs
// control word, size, matrix, curves and grid in that order. The matrix has two routes: through
// the swap's register stream, or through the direct buffers that hand_over_direct_matrix later
// copies to the configuration region. did_boot and will_power_off set controlFlags_ so that the
// next swap's comparison starts from a known state.
constexpr int32_t kUnity = 0x10000;
constexpr uint32_t kS16_16 = formatWord(16, 16), kS2_30 = formatWord(2, 30), kS4_12 = formatWord(4, 12);

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

// The offsets' register form: a 2.30 word scaled into the 24 bits the
// hardware takes (computed on the unsigned word, as the hardware expects).
uint32_t offset_word(uint32_t v) { return v ? uint32_t((uint64_t(v) * 0x3FFFFF) >> 30) : 0; }

// Sign-extends the low integerBits + fractionBits bits before scaling. For 4.12, 0xF000 is shifted
// up 16 bits and back to give -4096, and dividing by 4096 yields -1.0. A 32-bit format such as
// 2.30 is already a full signed word.
double from_fixed(uint32_t v, unsigned integerBits, unsigned fractionBits) {
    const unsigned bits = integerBits + fractionBits;
    const int64_t s = bits >= 32 ? int64_t(int32_t(v)) : int64_t(int32_t(v << (32 - bits)) >> (32 - bits));
    return double(s) / double(uint64_t(1) << fractionBits);
}

}  // namespace

// ---- the abstract block: inputs and matrix handlers ----

void UPBlock_WPC::mark(uint16_t bits) {
    // Without a pipe the bits are kept but no refresh is requested.
    dirty_ |= bits;
    if (pipe_) host_->request_refresh();
}

// The range test keeps a bad kind from indexing past the two-entry array; a null or inactive
// handler counts as absent.
bool UPBlock_WPC::handler_active(uint32_t kind) const {
    const MatrixHandler* h = kind < 2 ? matrixHandler_[kind] : nullptr;
    return h && h->active();
}

void UPBlock_WPC::register_matrix_handler(MatrixHandler* handler, uint32_t kind) {
    if (kind >= 2) {
        GLB_LOG("GLB::%s: Config error: unsupported mat ilk (%d).\n", "register_matrix_handler", int(kind));
        return;
    }
    // Null is accepted and unregisters the kind, since handler_active treats it as inactive. The
    // change notice must follow the store, because it may recompute the matrix at once.
    matrixHandler_[kind] = handler;
    matrix_changed(kind);
}

void UPBlock_WPC::matrix_changed(uint32_t kind) {
    if (kind >= 2) {
        GLB_LOG("GLB::%s: Config error: unsupported mat ilk (%d).\n", "matrix_changed", int(kind));
        return;
    }
    if (!pipe_) {
        dirty_ |= kDirtyMatrix;
        return;
    }
    if (host_->direct_matrix_ready()) {
        // A null stream is fine on this route: program_matrix fills the direct buffers and returns
        // before it looks at the stream. No dirty bit is needed, as the hand-over sends the
        // result.
        program_matrix(nullptr);
        return;
    }
    mark(kDirtyMatrix);
}

// Decodes matrix_, which holds the words before the offsets are squeezed into register form; the
// register words would not decode as 2.30.
void UPBlock_WPC::get_matrix(double out[15]) const {
    for (int i = 0; i < 3; ++i) {
        out[i] = from_fixed(matrix_[i], 2, 30);
        out[12 + i] = from_fixed(matrix_[12 + i], 2, 30);
    }
    for (int k = 0; k < 9; ++k) out[3 + k] = from_fixed(matrix_[3 + k], 4, 12);
}

// ---- the concrete block ----

UPBlock_WPC_v5::~UPBlock_WPC_v5() { ::free(sizeRecord_); }

// Repeated calls keep the existing size record. On allocation failure it returns before the base
// class is initialised.
bool UPBlock_WPC_v5::init(UPPipe* pipe) {
    if (!sizeRecord_) sizeRecord_ = static_cast<SizeRecord*>(calloc(1, sizeof(SizeRecord)));
    if (!sizeRecord_) return false;
    UPBlock::init(pipe);
    dirty_ &= uint16_t(~(kDirtyTempReload | kDirtyTempGrid));
    return true;
}

uint32_t UPBlock_WPC_v5::compute_flags(uint32_t* mode) const {
    auto usable = [](const Table* t) { return t && t->valid() && t->active() && t->present(); };
    uint32_t f = 0;
    const bool gained = gain_ && *gain_ != uint32_t(kUnity);
    if (gained) f |= wpc::kMatrixOn;
    if (directSource_ && directSource_->direct) {
        if (gained && !directSource_->noGain) f |= wpc::kMatrixOn;
    } else if (handler_active(1) || handler_active(0)) {
        f |= wpc::kMatrixOn;
    }
    const bool twoD = usable(tempTable2D_), single = usable(tempTable_);
    if (twoD || single) f |= wpc::kTemperatureOn;
    if (backlightTable_ && backlightTable_->valid() && backlightTable_->active()) f |= wpc::kBacklightOn;
    if (uniformity_ && uniformity_->loaded() && uniformity_->enabled()) f |= wpc::kUniformityOn;
    if (f & (wpc::kTemperatureOn | wpc::kBacklightOn)) f |= wpc::kCurvesOn;
    // 0x3E covers every stage bit except kOn, so the block is on exactly when some stage is. A
    // backlight table alone gives 0x10, then 0x14 with the curves bit, then 0x15.
    if (f & 0x3E) f |= wpc::kOn;
    // The two-dimensional table wins when both temperature tables are usable.
    if (mode) *mode = twoD ? 2 : single ? 1 : 0;
    return f;
}

// Composes in a fixed order, which matters because matrix products do not commute: the sRGB-space
// handler between its two conversions, the panel-space handler, then the common gain. A direct
// source bypasses both handlers and, with noGain, the gain too.
void UPBlock_WPC_v5::compute_wpc_matrix(uint32_t out[15]) {
    Matrix3x4 m;
    m.identity();
    const bool direct = directSource_ && directSource_->direct;
    bool applyGain = !(direct && directSource_->noGain);
    if (!direct) {
        if (sRGBMatrixEnable_ && handler_active(1)) {
            host_->to_srgb(host_->screen_kind(), m);
            m.applyHandler(matrixHandler_[1]);
            host_->from_srgb(m);
        }
        if (panelMatrixEnable_ && handler_active(0)) m.applyHandler(matrixHandler_[0]);
        if (handler_active(1)) host_->update_gamut(m);
    }
    if (applyGain && gain_) {
        const uint32_t g[3] = {*gain_, *gain_, *gain_};
        m.scale(g, kS16_16);
    }
    m.toRegisterFormat(out, kS2_30, kS4_12, kS2_30);
    // The copy must come before the register conversion below, since get_matrix expects plain 2.30
    // and 4.12 words.
    memcpy(matrix_, out, sizeof matrix_);
    // An offset of 1.0, 0x40000000 in 2.30, becomes 0x3FFFFF.
    for (int i = 0; i < 3; ++i) out[i] = offset_word(out[i]), out[12 + i] = offset_word(out[12 + i]);
    // Keeps the 16-bit 4.12 field and drops sign extension above it: 0xFFFFF000, or -1.0, becomes
    // 0xF000.
    for (int k = 3; k < 12; ++k) out[k] &= 0xFFFF;
}

// On the direct route the words are only buffered, and a second call before the frame done
// replaces them, so the newest matrix is the one handed over. Otherwise they go to the stream;
// with a null stream only matrix_ is updated.
void UPBlock_WPC_v5::program_matrix(CorvaneRegisterStream* stream) {
    uint32_t words[15];
    compute_wpc_matrix(words);
    if (pipe_ && host_->direct_matrix_ready()) {
        memcpy(directPre_, words, sizeof directPre_);
        memcpy(directCoef_, words + 3, sizeof directCoef_);
        memcpy(directPost_, words + 12, sizeof directPost_);
        directPending_ = true;
        return;
    }
    if (!stream) return;
    stream->write(wpc::kPre, words, 3);
    stream->write(wpc::kPost, words + 12, 3);
    stream->write(wpc::kCoefficients, words + 3, 9);
}

// In normal mode the hand-off still follows, so that an older slot the
// microcontroller has not taken yet is overtaken by this matrix.
void UPBlock_WPC_v5::write_matrix(CorvaneRegisterStream* stream) {
    program_matrix(stream);
    // On the direct route program_matrix has written nothing to the stream, so the buffered words
    // are written here.
    if (!directPending_) return;
    stream->write(wpc::kPre, directPre_, 3);
    stream->write(wpc::kPost, directPost_, 3);
    stream->write(wpc::kCoefficients, directCoef_, 9);
}

// At the frame done in normal mode: the slot's words, then its ready word.
void UPBlock_WPC_v5::hand_over_direct_matrix() {
    if (!directPending_) return;
    const uint32_t s = directSlot_;
    // A ready word that is still set means the slot was not taken; this is logged and the slot is
    // overwritten.
    if (host_->read_config(wpc::kDirectReady + 4 * s)) GLB_LOG("GLB: Direct WPC matrix not consumed!!\n");
    host_->write_config(wpc::kDirectPre + 0xC * s, directPre_, 3);
    host_->write_config(wpc::kDirectPost + 0xC * s, directPost_, 3);
    host_->write_config(wpc::kDirectCoefficients + 0x24 * s, directCoef_, 9);
    // The ready word goes last so that a reader who sees it set finds the whole matrix. Slot 1 has
    // its ready word at 0xE3D4, its pre-offsets at 0xE3E4 and its coefficients at 0xE414.
    const uint32_t ready = 1;
    host_->write_config(wpc::kDirectReady + 4 * s, &ready, 1);
    directPending_ = false;
    directSlot_ ^= 1;
}

void UPBlock_WPC_v5::reset_direct_matrix() {
    directSlot_ = 0;
    directPending_ = false;
    const uint32_t zeros[2] = {};
    host_->write_config(wpc::kDirectReady, zeros, 2);
}

void UPBlock_WPC_v5::program_size(CorvaneRegisterStream* stream, const SwapRequest* swap) {
    uint32_t w = 0, h = 0;
    if (swap) w = swap->body.display_size[0], h = swap->body.display_size[1];
    // Height sits in the upper half and width in the lower: 1920 x 1080 packs to 0x04380780.
    // Without a swap the recorded size is kept, and is rewritten only if already dirty.
    const uint32_t size = (h & 0xFFFF) << 16 | (w & 0xFFFF);
    if (swap && size != sizeRecord_->size) {
        sizeRecord_->size = size;
        dirty_ |= kDirtySize;
    }
    if (dirty_ & kDirtySize) {
        put(stream, wpc::kOrigin, sizeRecord_->origin);
        put(stream, wpc::kSize, sizeRecord_->size);
    }
    dirty_ &= uint16_t(~kDirtySize);
}

uint32_t UPBlock_WPC_v5::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    uint32_t mode = 0;
    const uint32_t flags = compute_flags(&mode);
    // With no stage wanted nothing is written, and the dirty bits wait for a swap that has the
    // block on.
    if (!(flags & wpc::kOn)) return 0;
    // The frame that turns the stage on must find its matrix there: the
    // microcontroller's hand-off lands a frame later, after a frame of
    // whatever the coefficients held (black, after reset).
    const bool matrixTurnsOn = (flags & wpc::kMatrixOn) && !(controlFlags_ & wpc::kMatrixOn);
    // matrixTurnsOn above depends on the old controlFlags_, so this update cannot move ahead of
    // it.
    if (flags != controlFlags_) {
        controlFlags_ = flags;
        put(stream, wpc::kControl, flags);
    }
    if (host_->tap_armed()) put(stream, wpc::kTap, (tapWord_ > 2 ? 2 : tapWord_) & 3);
    if (optionRequested_) {
        put(stream, wpc::kOption, option_);
        optionRequested_ = false;
    }
    program_size(stream, swap);
    if (matrixTurnsOn) {
        write_matrix(stream);
        dirty_ &= uint16_t(~kDirtyMatrix);
    } else if ((flags & wpc::kMatrixOn) && (dirty_ & kDirtyMatrix)) {
        // The stage is already running, so program_matrix may choose either route.
        program_matrix(stream);
        dirty_ &= uint16_t(~kDirtyMatrix);
    }
    if (flags & wpc::kTemperatureOn) program_temperature(stream, mode);
    if (flags & wpc::kBacklightOn) program_backlight(stream);
    // The tests short-circuit, so the grid is programmed only when its stage is on and its bit is
    // set.
    if ((flags & wpc::kUniformityOn) && uniformity_ && (dirty_ & kDirtyUniformity) && !program_uniformity(stream))
        refuse_uniformity_in_control(stream);
    return 0;
}

// A refused grid must not be shown with the planes the hardware holds:
// the control word drops the uniformity stage in this swap already.
void UPBlock_WPC_v5::refuse_uniformity_in_control(CorvaneRegisterStream* stream) {
    uint32_t flags = controlFlags_ & ~wpc::kUniformityOn;
    // If uniformity was the only stage, 0x21 becomes 0x01 and then 0, switching the block off;
    // 0x23 becomes 0x03 and the matrix stays on.
    if (!(flags & 0x3E)) flags = 0;
    controlFlags_ = flags;
    put(stream, wpc::kControl, flags);
}

void UPBlock_WPC_v5::will_power_off(CorvaneRegisterStream*) {
    temperatureMode_ = 0;
    // compute_flags produces only bits 0 to 5, so this value never matches its result. The next
    // swap with a stage on therefore rewrites the control word, and a wanted matrix counts as
    // turning on.
    controlFlags_ = kPowerOffFlags;
    dirty_ = kDirtyAll;
}

// Block type 5: the request is the 1484-byte record itself, filled in place.
void UPBlock_WPC_v5::register_data_blocks(BlockManager* manager) {
    if (!manager) return;
    const PBTBlockHandler::Shape shape = {5, 0, 0, wpc::kBlockDataBytes, nullptr, 0, false};
    PBTBlockHandler* h = PBTBlockHandler::create(
        shape, this,
        [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
            // The block itself is the callback's context, so it must outlive the handler's use.
            static_cast<UPBlock_WPC_v5*>(c)->block_data(static_cast<uint8_t*>(const_cast<void*>(r)));
            return 0u;
        },
        nullptr, nullptr);
    manager->add(h);
    h->release();
}

bool UPBlock_WPC_v5::did_boot(CorvaneRegisterStream* stream) {
    register_data_blocks(host_->block_manager());
    temperatureMode_ = 0;
    dirty_ |= kDirtyTempLut | kDirtyBacklightLut | kDirtyTempPosition | kDirtyBacklightPosition;
    const uint32_t v = stream->read(wpc::kControl);
    // The matrix bit is dropped so that the first swap wanting a matrix writes it to the stream:
    // 0x23 is kept as 0x21. With no higher stage bit, as in 0x03, the result is 0.
    controlFlags_ = (v & wpc::kOn) ? ((v & ~3u) | (v > 3 ? 1u : 0u)) : 0;
    if (uniformity_) {
        const bool on = controlFlags_ & wpc::kUniformityOn;
        uniformity_->flags = on ? uniformity_->flags | UniformityCompensator::kEnabled
                                : uniformity_->flags & ~UniformityCompensator::kEnabled;
        if (on) read_back_uniformity(stream);
    }
    // Found off, the block has no running state to keep, so the uniformity and temperature grids
    // are marked for loading as well.
    if (!(controlFlags_ & wpc::kOn)) dirty_ |= kDirtyTempReload | kDirtyUniformity | kDirtyTempGrid;
    dirty_ |= kDirtySize;
    return true;
}

bool UPBlock_WPC_v5::read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = stream->read(wpc::kReadBack + 4 * i) & 0xFFFFFF;
    return true;
}

bool UPBlock_WPC_v5::is_settled() {
    uint32_t mode = 0;
    const uint32_t flags = compute_flags(&mode);
    if (flags != controlFlags_) return false;
    if (!(flags & wpc::kOn)) return true;
    if ((dirty_ & kDirtySize) || ((flags & wpc::kMatrixOn) && (dirty_ & kDirtyMatrix))) return false;
    if ((flags & wpc::kBacklightOn) && (dirty_ & (kDirtyBacklightLut | kDirtyBacklightPosition))) return false;
    // With uniformity or the two-dimensional temperature field on, the block never reports itself
    // settled.
    return !(flags & wpc::kUniformityOn) && mode != 2;
}

void UPBlock_WPC_v5::block_data(uint8_t out[wpc::kBlockDataBytes]) {
    memset(out, 0, wpc::kBlockDataBytes);
    const uint32_t head[2] = {4, controlFlags_};
    memcpy(out, head, sizeof head);
    uint32_t words[15];
    // This also refreshes matrix_ and can call the host's update_gamut, so filling the record is
    // not a pure read.
    compute_wpc_matrix(words);
    // The 15 words occupy bytes 524 to 583; bytes outside them and the 8-byte head stay zero.
    memcpy(out + 524, words, sizeof words);
}

}  // namespace GLB
