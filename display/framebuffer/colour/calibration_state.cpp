/*
 * Stores colour curves and matrices per pipe location and builds a location's matrix from them.
 * Blocks enter through the two registered handlers, setMatrix or setCurve checks and copies them,
 * revalidate works out which locations are usable, and notify tells the listeners.
 * programColorMatrixRegisters later reads those flags and matrices. The state owns its copies of
 * curve blocks and samples, but listeners are linked in place and must stay alive while they are
 * in the list. ColorManagerLink stands apart and shares no state with it.
 */
#include "display/framebuffer/colour/calibration_state.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/object/glb_log.h"

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kPayloadBytes = 64;
constexpr BlockBufferDescriptor kCurveSamples[] = {{1, 48, 56}};

// Zeroing after the frees marks the entry as unused, which setCurve recognises by its null block,
// and makes a second call harmless.
void free_entry(ColorCalibrationState::CurveEntry& entry) {
    ::free(entry.block);
    ::free(entry.samples);
    entry = {};
}

uint32_t set_matrix(void* context, const void* payload, const uint32_t* params, uint32_t, uint64_t, uint32_t) {
    return static_cast<ColorCalibrationState*>(context)->setMatrix(static_cast<const uint8_t*>(payload), params);
}

uint32_t set_curve(void* context, const void* payload, const uint32_t* params, uint32_t, uint64_t buffer,
                   uint32_t length) {
    return static_cast<ColorCalibrationState*>(context)->setCurve(static_cast<const uint8_t*>(payload), params,
                                                                  reinterpret_cast<const void*>(buffer), length);
}

}  // namespace

ColorCalibrationState::~ColorCalibrationState() {
    for (auto& location : slots_)
        for (CurveSlot& s : location)
            for (CurveEntry& e : s.entries) free_entry(e);
    for (CurveSlot& s : global_)
        for (CurveEntry& e : s.entries) free_entry(e);
}

void ColorCalibrationState::registerHandlers(GLB::BlockManager* manager) {
    PBTBlockHandler::Shape matrices = {kMatrixBlock, 3, 3, kPayloadBytes, nullptr, 0, false};
    PBTBlockHandler::Shape curves = {kCurveBlock, 4, 4, kPayloadBytes, kCurveSamples, 1, false};
    // Both handlers carry this as their context, so the state must outlive any block delivered
    // through them.
    PBTBlockHandler* handlers[] = {PBTBlockHandler::create(matrices, this, nullptr, set_matrix, nullptr),
                                   PBTBlockHandler::create(curves, this, nullptr, set_curve, nullptr)};
    for (PBTBlockHandler* h : handlers) {
        manager->add(h);
        h->release();
    }
}

// Joins at the tail, so listeners hear in the order they were added. One that is already listed
// must not be added again, since its own link would then cut or loop the list.
void ColorCalibrationState::addListener(Listener* listener) {
    Listener** tail = &listeners_;
    while (*tail) tail = &(*tail)->nextListener;
    listener->nextListener = nullptr;
    *tail = listener;
    listener->attached(this);
}

void ColorCalibrationState::notify(bool perLocation, uint32_t location) {
    for (Listener* l = listeners_; l; l = l->nextListener) {
        if (perLocation) l->locationChanged(location);
        else l->globalChanged();
    }
}

// Slots 0 and 1 are a location's own; 2 and 3 the global location's; 4-7
// the global slots.
ColorCalibrationState::CurveSlot& ColorCalibrationState::slot(uint32_t location, uint32_t number) {
    // Number 3 gives slots_[3][1] and number 6 gives global_[2]; the location matters only below
    // 2. The caller must keep number at 7 or less, as setCurve does.
    if (number < 2) return slots_[location][number];
    if (number < 4) return slots_[3][number - 2];
    return global_[number - 4];
}

uint32_t ColorCalibrationState::setMatrix(const uint8_t* payload, const uint32_t* params) {
    uint32_t index = params[1], location = params[2];
    // Location 3 is refused here because its matrices are reached through indices 2 and 3 instead.
    // The range and version checks come before any write, so a refused block leaves the state as
    // it was.
    if (index > 4 || location > 2) return GLB::kBadArgument;
    uint32_t version = 0;
    if (payload) memcpy(&version, payload, 4);
    if (payload && version != kVersion) return GLB::kAbsent;
    // Index 3 lands in matrices_[3][1]; index 4 goes to extra_, which revalidate does not consult.
    ColorMatrixRecord& record = index < 2 ? matrices_[location][index] : index < 4 ? matrices_[3][index - 2] : extra_;
    // Removal clears only this flag; the old values stay but no longer count.
    record.present = payload != nullptr;
    if (payload) memcpy(record.values, payload + 4, sizeof record.values);
    // Runs before notify so that listeners find the validity flags already up to date.
    revalidate(index < 2, location);
    matrixChanged[location] = 1;
    notify(index < 2, location);
    return 0;
}

uint32_t ColorCalibrationState::setCurve(const uint8_t* payload, const uint32_t* params, const void* buffer,
                                         uint32_t length) {
    uint32_t number = params[1], mask = params[2], location = params[3];
    if (number > 7 || mask > kAllChannels || location > 2) return GLB::kBadArgument;
    GLB::CurveBlock block;
    if (payload) memcpy(&block, payload, sizeof block);
    if (payload && block.version != kVersion) return GLB::kAbsent;
    CurveSlot& target = slot(location, number);
    target.hadPayload = payload != nullptr;
    if (payload && number == 7) slot7Present = 1;
    if (payload && number == 6) slot6Present = 1;
    for (CurveEntry& e : target.entries) {
        // The new curve takes its channels away from older ones: an entry with mask 7 keeps 6 when
        // a curve for mask 1 arrives, and one left with no channel is freed. Masks within a slot
        // thus stay disjoint, so a curve with a nonempty mask finds at most two entries still in
        // use and a third free.
        e.mask &= ~mask;
        if (!e.mask) free_entry(e);
    }
    if (payload)
        for (CurveEntry& e : target.entries) {
            if (e.block) continue;
            e.block = static_cast<GLB::CurveBlock*>(malloc(sizeof block));
            if (!e.block) break;
            memcpy(e.block, &block, sizeof block);
            e.mask = mask;
            // The samples come from the host's buffer: only as many as it holds.
            if (buffer && block.type == 8) {
                // Widened to 64 bits, since a count of 0x40000001 times 4 would wrap to 4 and pass
                // the length test.
                uint64_t bytes = uint64_t(block.sampleCount) * 4;
                if (block.sampleCount > kMaxSamples || bytes > length) {
                    // The curve itself stays stored, with null samples and an entry sampleCount of
                    // 0, although its block still carries the refused count.
                    GLB_LOG("GLB %s: %u samples refused from a buffer of %u bytes\n", "setCurve", block.sampleCount,
                            length);
                } else if ((e.samples = static_cast<float*>(malloc(bytes ? bytes : 4)))) {
                    // A count of 0 still allocates 4 bytes, because malloc(0) may return null and
                    // look like a failure.
                    memcpy(e.samples, buffer, bytes);
                    e.sampleCount = block.sampleCount;
                }
            }
            break;
        }
    revalidate(number < 2, location);
    notify(number < 2, location);
    return 0;
}

// Union of the channels held in the slot: entries with masks 1 and 6 together give 7, a complete
// set.
uint32_t ColorCalibrationState::slotChannels(const CurveSlot& s) {
    uint32_t channels = 0;
    for (const CurveEntry& e : s.entries)
        if (e.block) channels |= e.mask;
    return channels;
}

// A location is usable when each of its slots is either empty or covers all three channels, and at
// least one slot is full or one matrix is present. A slot holding red alone makes it unusable even
// if a matrix is there.
void ColorCalibrationState::revalidate(bool perLocation, uint32_t location) {
    if (perLocation) {
        bool full = false;
        for (const CurveSlot& s : slots_[location]) {
            uint32_t channels = slotChannels(s);
            if (channels && channels != kAllChannels) {
                locationValid[location] = 0;
                return;
            }
            full |= channels == kAllChannels;
        }
        locationValid[location] = full || matrices_[location][0].present || matrices_[location][1].present;
        return;
    }
    // The global location takes in slots 2 to 7 together, so one incomplete slot among the six
    // clears both its flags.
    const CurveSlot* examined[6] = {&slots_[3][0], &slots_[3][1], &global_[0], &global_[1], &global_[2], &global_[3]};
    bool full = false, pq = false;
    for (const CurveSlot* s : examined) {
        uint32_t channels = slotChannels(*s);
        if (channels && channels != kAllChannels) {
            locationValid[3] = 0;
            globalPQ = 0;
            return;
        }
        full |= channels == kAllChannels;
        // Looks at the first entry alone; a type 6 curve in a later entry does not count.
        pq |= s->entries[0].block && s->entries[0].block->type == 6;
    }
    locationValid[3] = full || matrices_[3][0].present || matrices_[3][1].present;
    globalPQ = locationValid[3] && pq;
}

namespace {
void multiply_floats(GLB::Matrix3x4* matrix, const float d[9]) {
    uint32_t words[9];
    // Truncated towards zero; past 64 bits (or NaN) 0, else wrapped to 32.
    for (int k = 0; k < 9; ++k) {
        // Scales by 2 to the 24th for the 7.24 format: 1.0 becomes 0x01000000 and -0.5 becomes
        // 0xFF800000.
        double v = double(d[k]) * 16777216.0;
        words[k] = v > -9.2e18 && v < 9.2e18 ? uint32_t(uint64_t(int64_t(v))) : 0;
    }
    matrix->multiply(words, GLB::kS7_24);
}
}  // namespace

void programColorMatrixRegisters(ColorCalibrationState* state, uint32_t location, GLB::Matrix3x4* matrix,
                                 uint64_t argument) {
    // The range is tested before the flag is indexed; on either refusal the caller's matrix is
    // left untouched.
    if (location > 3 || !state->locationValid[location]) return;
    const ColorMatrixRecord& first = state->matrix(location, 0);
    const ColorMatrixRecord& second = state->matrix(location, 1);
    // Each calibration matrix replaces its own default step: the first stands in for the source
    // and D1, the second for D0. The order first, second, gain matters because matrix products do
    // not commute.
    if (!first.present) {
        if (state->source) state->source->fill(matrix, argument, location);
        multiply_floats(matrix, state->D1);
    } else {
        matrix->applyFloats(first.values);
    }
    if (!second.present) multiply_floats(matrix, state->D0);
    else matrix->applyFloats(second.values);
    matrix->applyGain(nullptr);
}

// ---- the colour manager's link ----

ColorManagerLink::ColorManagerLink(Manager* manager, uint64_t registration)
    : registration_(registration), manager_(manager) {
    // Done in the body, when the other members are already set, because the manager receives this.
    // The returned words are read afresh by results, so they must live as long as the link is
    // asked.
    handle_ = manager_->registerLink(this, registration_);
}

void ColorManagerLink::setRate(float rate) {
    // The rate starts at 1.0, so a first call with 1.0 does nothing.
    if (rate == 0.0f || rate == rate_) return;
    // Stored before recompute, so a manager that asks for rate() during the call gets the new one.
    rate_ = rate;
    manager_->recompute();
}

void ColorManagerLink::results(uint32_t* a, uint32_t* b) const {
    *a = handle_ ? handle_[0] : 0;
    *b = handle_ ? handle_[1] : 0;
}
