// The PRC step of the microcontroller's configuration: the pending LUT sets
// (or the built-in identity set) become pinned register buffers, one per
// table entry, and the microcontroller is told the counts, the durations
// and every entry's buffer. Entries of one parity share a register slot,
// so neighbouring entries always load different slots.
#include "display/framebuffer/object/glb_log.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/prc_tables.h"

using namespace GLB;

namespace {

constexpr const char* kBuild = "build_prc_LUTs";
constexpr const char* kCompute = "compute_prc_pinned_buffers";
// The extra word is the frame command that closes a buffer. The nine packets are the eight entries
// of kRuns plus that command, so adding a run means raising this count too.
constexpr uint32_t kBufferWords = PRCTables::kPackedWords + 1, kBufferPackets = 9;
constexpr uint32_t kFrameCommand = 0x4602C;
constexpr uint32_t kCountWord = 0xc2d8, kDurationWords = 0xc2fc, kFirstValue = 0xc33c, kTable = 0xc340;
// Byte distances between the two slots of a run, equal to the run's own size: 192 words are 0x300
// bytes and 3 words are 0xc. Slot 1 therefore starts right where slot 0 ends.
constexpr uint32_t kPlaneSlotStep = 0x300, kEndSlotStep = 0xc;

// Where each run of the 780 words goes: {first word, count, slot-0 register, slot step}.
struct Run {
    uint32_t first, count, reg, step;
};
// The runs cover the packed words without gaps, 4 * (192 + 3) = 780. Register order differs from
// word order: both polarities of high come first, then both of low.
constexpr Run kRuns[] = {
    {0, 192, 0x11460c, kPlaneSlotStep},   {192, 3, 0x114c0c, kEndSlotStep},  // high, polarity 0
    {195, 192, 0x11523c, kPlaneSlotStep}, {387, 3, 0x11583c, kEndSlotStep},  // low, polarity 0
    {390, 192, 0x114c24, kPlaneSlotStep}, {582, 3, 0x115224, kEndSlotStep},  // high, polarity 1
    {585, 192, 0x115854, kPlaneSlotStep}, {777, 3, 0x115e54, kEndSlotStep},  // low, polarity 1
};

// Parity of the three indices. Moving any one of them by one flips the result: (1, 2, 3) gives 0
// and (1, 2, 4) gives 1.
uint32_t slot_of(uint32_t t, uint32_t b, uint32_t d) { return (t ^ b ^ d) & 1; }

}  // namespace

uint32_t UPPipeLyx_Vardon::prc_set_tab_config(const PRCTabConfig* config) { return prc().set_tab_config(config); }
uint32_t UPPipeLyx_Vardon::prc_get_tab_config(PRCTabConfig* out) { return prc().get_tab_config(out); }
uint32_t UPPipeLyx_Vardon::prc_set_normal_mode_LUTs(const GLBPRCLUTs* luts, uint32_t temperature, uint32_t backlight,
                                                    uint32_t duration, bool polarity) {
    return prc().set_normal_mode_LUTs(luts, temperature, backlight, duration, polarity);
}

// Every run is written between the begin and end calls, and the frame command must come last. The
// result may be null, so callers test it; until set_pinned_buffer accepts the buffer, the caller
// has to delete it.
PRCTables::PinnedBuffer* UPPipeLyx_Vardon::build_prc_LUTs(CorvaneRegisterStream* stream, const uint32_t* words,
                                                          uint32_t slot) {
    if (!CorvaneRegisterStream::beginPinnedBuffer(stream->engine, kBufferWords, kBufferPackets)) {
        GLB_LOG("%s: beginPinnedBuffer failed\n", kBuild);
        return nullptr;
    }
    // With slot 1 the first run goes to 0x11460c + 0x300 = 0x11490c, and its three end words to
    // 0x114c0c + 0xc = 0x114c18.
    for (const Run& r : kRuns) stream->write(r.reg + (slot & 1) * r.step, words + r.first, r.count);
    const uint32_t zero = 0;
    stream->write(kFrameCommand, &zero, 1);
    return CorvaneRegisterStream::endPinnedBuffer(stream->engine);
}

// Walks the distinct buffers rather than the table, because many entries can point at one buffer
// and it must be deleted only once. clear_buffers then drops the pointers that would otherwise
// dangle.
void UPPipeLyx_Vardon::release_prc_pinned_buffers() {
    PRCTables& t = prc();
    for (uint32_t i = 0; i < t.distinct_count(); ++i) delete t.distinct(i);
    t.clear_buffers();
}

// Two buffers with the same words, one per slot, serve the whole table.
uint32_t UPPipeLyx_Vardon::compute_default_prc_buffers(CorvaneRegisterStream* stream) {
    PRCTables& t = prc();
    uint32_t words[PRCTables::kPackedWords];
    PRCTables::default_words(words);
    PRCTables::PinnedBuffer* slots[2] = {build_prc_LUTs(stream, words, 0), build_prc_LUTs(stream, words, 1)};
    if (!slots[0] || !slots[1]) {
        GLB_LOG("%s: error allocating pinned buffers\n", kCompute);
        // Neither buffer is in the table yet, so release_prc_pinned_buffers could not reach them.
        // Deleting the null one does nothing.
        delete slots[0];
        delete slots[1];
        return kRefused;
    }
    for (uint32_t tt = 0; tt < PRCTables::kTemperatures; ++tt)
        for (uint32_t b = 0; b < PRCTables::kBacklights; ++b)
            for (uint32_t d = 0; d < PRCTables::kDurations; ++d)
                if (uint32_t status = t.set_pinned_buffer(tt, b, d, slots[slot_of(tt, b, d)])) return status;
    return kSuccess;
}

// Each pending set gets a buffer of its own, in the slot its indices choose. Buffers listed before
// a failure stay in the table for compute_prc_pinned_buffers to release.
uint32_t UPPipeLyx_Vardon::compute_pending_prc_buffers(CorvaneRegisterStream* stream) {
    PRCTables& t = prc();
    uint32_t built = 0;
    for (const PRCTables::Pending* p = t.pending(); p; p = p->next) {
        // Bounds the walk, so a list that is too long or loops back on itself cannot keep building
        // buffers.
        if (++built > PRCTables::kMaxPending + 1) {
            GLB_LOG("%s: more pending LUTs than expected, bailing\n", kCompute);
            return kRefused;
        }
        PRCTables::PinnedBuffer* buffer =
            build_prc_LUTs(stream, p->words, slot_of(p->temperature, p->backlight, p->duration));
        if (!buffer) {
            GLB_LOG("%s: error allocating pinned buffer (%u, %u, %u)\n", kCompute, p->temperature, p->backlight,
                    p->duration);
            return kRefused;
        }
        if (uint32_t status = t.set_pinned_buffer(p->temperature, p->backlight, p->duration, buffer)) {
            GLB_LOG("%s: set_prc_pinned_buffer failed with 0x%x\n", kCompute, status);
            delete buffer;  // not listed: nobody else holds it
            return status;
        }
    }
    return kSuccess;
}

// Rebuilds the table from nothing: the old buffers go first, and any failure releases whatever was
// built, so no partly filled table remains. The dirty mark is cleared only on success, so after a
// failure the next program_M3_PRC_config tries again.
uint32_t UPPipeLyx_Vardon::compute_prc_pinned_buffers(CorvaneRegisterStream* stream, uint32_t* firstValue) {
    PRCTables& t = prc();
    release_prc_pinned_buffers();
    uint32_t status = t.pending_count() ? compute_pending_prc_buffers(stream) : compute_default_prc_buffers(stream);
    // The first distinct buffer is dereferenced below, so an empty list has to fail here.
    if (!status && !t.distinct_count()) {
        GLB_LOG("%s: unexpected null pinned buffer\n", kCompute);
        status = kRefused;
    }
    // Freed only after the build, which reads the words out of the list, and on failure as well,
    // so the same sets are not tried twice.
    t.free_pending();
    if (status) {
        release_prc_pinned_buffers();
        GLB_LOG("%s: compute_prc_pinned_buffers failed with 0x%x\n", kCompute, status);
        return status;
    }
    *firstValue = t.distinct(0)->commandWord();
    t.set_dirty(false);
    return kSuccess;
}

// Buffers are rebuilt only when the tables are dirty; otherwise the existing ones are announced
// again. If the rebuild fails, the counts and durations have already been written, but the first
// value and the table have not.
uint32_t UPPipeLyx_Vardon::program_M3_PRC_config(CorvaneRegisterStream* stream) {
    PRCTables& t = prc();
    const uint32_t count = t.count_word();
    write(stream, kCountWord, count);
    for (uint32_t i = 0; i < PRCTables::kDurations; ++i) write(stream, kDurationWords + 4 * i, t.duration(i) & 0xFF);
    uint32_t first = 0;
    if (t.dirty()) {
        if (uint32_t status = compute_prc_pinned_buffers(stream, &first)) return status;
    } else if (t.distinct_count()) {
        first = t.distinct(0)->commandWord();
    }
    // This stays 0 when the tables are not dirty and hold no buffer.
    write(stream, kFirstValue, first);
    // One word per entry: (1, 2, 3) is written at 0xc340 + 0x400 + 0x80 + 0xc = 0xc7cc. Entries
    // without a buffer are skipped, so their words are not cleared here. The low 32 bits of the
    // device address are what is sent.
    for (uint32_t tt = 0; tt < PRCTables::kTemperatures; ++tt)
        for (uint32_t b = 0; b < PRCTables::kBacklights; ++b)
            for (uint32_t d = 0; d < PRCTables::kDurations; ++d)
                if (PRCTables::PinnedBuffer* buffer = t.entry(tt, b, d))
                    write(stream, kTable + tt * 0x400 + b * 0x40 + d * 4, uint32_t(buffer->deviceAddress()));
    return kSuccess;
}
