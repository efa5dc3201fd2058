/*
 * Packs exposure requests into fixed-size message records and posts them to the filter's task.
 * Requests sent through Ask always run immediately and return the handler's own result, and
 * getters unpack their values from the record that comes back. The other setters go through PostMF
 * with the caller's immediate flag and return only the result of the post. Small arguments are
 * copied into the record, while tables and large blocks travel as addresses and must stay valid
 * until the call returns. The byte offsets written here are a contract with the handlers, so both
 * sides have to change together.
 */
#include "camera/algorithms/ae/ae_base.h"

#include <string.h>

using filters3a::sMFRecord;

CAEBase::CAEBase(const char* name, CObject* parent, int priority, unsigned long channels)
    : CAMFBase(name, parent, priority, channels, channels, 1, 1, kInputs, 1, 1) {}

int CAEBase::Ask(uint32_t op, uint64_t ch, const void* args, unsigned long bytes, sMFRecord* reply) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = 1;
    // Preset to failure, so a command whose handler sets no result reads as refused.
    r.result = -1;
    // The record's argument room is fixed, so the size is checked before the copy. With zero bytes
    // the copy is skipped and args may be null.
    if (bytes > sizeof r.args) return -1;
    if (bytes) memcpy(r.args, args, bytes);
    if (PostMF(op, &r, bytes) != 0) return -1;
    // Copied whatever the handler's result is, so callers must test the return value before
    // unpacking the reply.
    if (reply) *reply = r;
    return r.result;
}

// The last flag has no effect, since Ask always posts as immediate. A null p is still noted before
// it is refused.
int CAEBase::EITBoundariesSet(uint64_t ch, uint32_t context, const aecore::sEITParams* p, bool) {
    Note("EITBoundariesSet", ch, context);
    if (!p) return -1;
    const aebase::sEITArgs a = {context, *p};
    return Ask(kOpEITSet, ch, &a, sizeof a);
}

int CAEBase::EITBoundariesUpdate(uint64_t ch, uint32_t context, bool) {
    Note("EITBoundariesUpdate", ch, context);
    return Ask(kOpEITUpdate, ch, &context, sizeof context);
}

int CAEBase::ExpGainTableSet(uint64_t ch, uint32_t type, uint16_t count, const aecore::sCAEExpGainEntry* entries,
                             uint8_t selector, bool) {
    Note("ExpGainTableSet", type, count);
    const aebase::sTableArgs a = {type, count, selector, 0, entries};
    return Ask(kOpTableSet, ch, &a, sizeof a);
}

int CAEBase::EVMinusMinMaxSet(uint64_t ch, uint32_t lo, uint32_t hi, bool immediate) {
    Note("EVMinusMinMaxSet", lo, hi);
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    // Only the low 16 bits of each end are sent, so both must stay below 65536.
    const uint16_t ends[2] = {static_cast<uint16_t>(lo), static_cast<uint16_t>(hi)};
    memcpy(r.args, ends, sizeof ends);
    return PostMF(kOpEVMinusSet, &r, sizeof ends);
}

int CAEBase::EVMinusMinMaxGet(uint64_t ch, uint16_t* lo, uint16_t* hi) {
    // The reply's room: the record's 24 bytes.
    const uint16_t room[2] = {};
    sMFRecord reply{};
    // The pointers are tested before anything is posted, and the outputs are written only once the
    // handler has answered 0.
    if (!lo || !hi || Ask(kOpEVMinusGet, ch, room, sizeof room, &reply) != 0) return -1;
    memcpy(lo, reply.args, 2);
    memcpy(hi, reply.args + 2, 2);
    return 0;
}

int CAEBase::MainFlashParamsSet(uint64_t ch, const sAEMainFlashParams* p, bool immediate) {
    // Words 2 and 4 lie at bytes 4 + 2 * 4 = 12 and 4 + 4 * 4 = 20, the frame count and the
    // exposure. A null p is noted as zeros.
    Note("MainFlashParamsSet", p ? p->word[2] : 0, p ? p->word[4] : 0);
    if (!p) return -1;
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    memcpy(r.args, p, sizeof *p);
    return PostMF(kOpMainFlashSet, &r, sizeof *p);
}

int CAEBase::MainFlashParamsGet(uint64_t ch, sAEMainFlashParams* p) {
    const sAEMainFlashParams room{};
    sMFRecord reply{};
    if (!p || Ask(kOpMainFlashGet, ch, &room, sizeof room, &reply) != 0) return -1;
    memcpy(p, reply.args, sizeof *p);
    return 0;
}

int CAEBase::ContextSwitchConfig(uint64_t ch, uint32_t mode, bool immediate) {
    Note("ContextSwitchConfig", ch, mode);
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    memcpy(r.args, &mode, sizeof mode);
    return PostMF(kOpContextSwitch, &r, sizeof mode);
}

// The count and kind come back in the record; the entries are written on
// the task into the caller's room while it waits.
int CAEBase::ExpGainTableGet(uint64_t ch, uint32_t type, uint16_t* count, aecore::sCAEExpGainEntry* entries,
                             uint8_t* kind) {
    if (!count || !kind) return -1;
    const aebase::sTableQuery q = {type, 0, 0, 0, entries};
    sMFRecord reply{};
    if (Ask(kOpTableGet, ch, &q, sizeof q, &reply) != 0) return -1;
    aebase::sTableQuery back;
    // Copied out rather than cast, because the reply is raw bytes with no promise of the struct's
    // type or alignment.
    memcpy(&back, reply.args, sizeof back);
    *count = back.count;
    *kind = back.kind;
    return 0;
}

int CAEBase::ConvergeAndSaveAEParams(uint64_t ch, bool fast, bool immediate) {
    Note("ConvergeAndSaveAEParams", ch, fast);
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    r.args[0] = fast;
    return PostMF(kOpConverge, &r, 1);
}

int CAEBase::ManualExposureGainSet(uint64_t ch, uint32_t exposureUs, uint16_t analog, uint16_t isp, uint16_t digital,
                                   uint32_t frameRate, uint32_t frameValue, bool immediate) {
    Note("ManualExposureGainSet", exposureUs, analog);
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    // The record's order is analogue, digital, ISP, while the parameters come as analogue, ISP,
    // digital; keep the swap when editing either.
    const uint16_t gains[3] = {analog, digital, isp};
    memcpy(r.args, &exposureUs, 4);
    memcpy(r.args + 4, gains, sizeof gains);
    // The gains fill bytes 4 to 9; bytes 10 and 11 stay zero so that the two words start aligned
    // at 12 and 16, making 20 bytes in all.
    memcpy(r.args + 12, &frameRate, 4);
    memcpy(r.args + 16, &frameValue, 4);
    return PostMF(kOpManualExposureSet, &r, 20);
}

// ch only addresses the message; the two channels concerned travel as data and need not equal it.
int CAEBase::UpdateSuspendAutoResume(uint64_t ch, uint64_t suspended, uint64_t waited, bool immediate) {
    Note("UpdateSuspendAutoResume", suspended, waited);
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    memcpy(r.args, &suspended, 8);
    memcpy(r.args + 8, &waited, 8);
    return PostMF(kOpSuspendAutoResume, &r, 16);
}

int CAEBase::ManualFlashExposureSet(uint64_t ch, const void* exposure, bool immediate) {
    if (!exposure) return -1;
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    // The pointer is untyped, so the caller must supply at least kFlashExposureBytes (16) readable
    // bytes.
    memcpy(r.args, exposure, kFlashExposureBytes);
    return PostMF(kOpFlashExposureSet, &r, kFlashExposureBytes);
}

int CAEBase::UnifiedBracketingParamsSet(uint64_t ch, const void* params, bool) {
    // Passing &params puts the pointer itself in the record, not the block it points to. Ask's
    // wait is what keeps the caller's memory valid for the handler.
    return params ? Ask(kOpUnifiedBracketing, ch, &params, sizeof params) : -1;
}

int CAEBase::MultiChUnifiedBracketingParamsSet(uint64_t ch, const void* params, bool) {
    return params ? Ask(kOpMultiChBracketing, ch, &params, sizeof params) : -1;
}

int CAEBase::ExposureBiasSet(uint64_t ch, uint16_t bias, uint32_t frames, bool immediate) {
    Note("ExposureBiasSet", ch, bias);
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    memcpy(r.args, &bias, sizeof bias);
    // Starts at byte 4 to stay aligned; bytes 2 and 3 remain zero from the cleared record, hence
    // the length of 8.
    memcpy(r.args + 4, &frames, sizeof frames);
    return PostMF(kOpBiasSet, &r, 8);
}

int CAEBase::ExposureBiasGet(uint64_t ch, uint16_t* bias) {
    uint32_t v = 0;
    if (!bias || WordGet(ch, kOpBiasGet, &v) != 0) return -1;
    *bias = static_cast<uint16_t>(v);
    return 0;
}

int CAEBase::WordSet(uint64_t ch, uint32_t op, uint32_t value, bool immediate) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    // All four bytes go out even for one-byte settings; on a little-endian target a handler
    // reading a single byte at the start gets the low one.
    memcpy(r.args, &value, sizeof value);
    return PostMF(op, &r, sizeof value);
}

int CAEBase::WordGet(uint64_t ch, uint32_t op, uint32_t* value) {
    const uint32_t room = 0;
    sMFRecord reply{};
    if (!value || Ask(op, ch, &room, sizeof room, &reply) != 0) return -1;
    *value = 0;
    // Takes only the bytes the opcode's reply defines, into a word already zeroed: bias bytes 00
    // 01 read as 256 on a little-endian target. A new getter with a reply shorter than four bytes
    // needs its own case here.
    memcpy(value, reply.args, op == kOpGainNormalizationGet ? 1 : op == kOpBiasGet ? 2 : 4);
    return 0;
}

int CAEBase::StableGet(uint64_t ch, uint8_t* stable, uint8_t* second, uint8_t* third) {
    const uint8_t room[3] = {};
    sMFRecord reply{};
    if (!stable || !second || !third || Ask(kOpStableGet, ch, room, sizeof room, &reply) != 0) return -1;
    *stable = reply.args[0];
    *second = reply.args[1];
    *third = reply.args[2];
    return 0;
}

// Generic form for commands without a facade of their own. Ask checks the argument size, so only
// the reply size and a null args with a non-zero length are refused here. A null reply is allowed
// and just skips the copy.
int CAEBase::Command(uint64_t ch, uint32_t op, const void* args, unsigned long bytes, void* reply,
                     unsigned long replyBytes) {
    sMFRecord back{};
    if (replyBytes > sizeof back.args || (bytes && !args)) return -1;
    const int rc = Ask(op, ch, args, bytes, &back);
    if (rc == 0 && reply) memcpy(reply, back.args, replyBytes);
    return rc;
}

int CAEBase::FlickerFreqSet(uint64_t ch, uint32_t status, uint16_t count, const uint32_t* freq, const uint16_t* first,
                            const uint16_t* second, bool immediate, bool apply) {
    sFlickerArgs a{};
    a.status = status;
    a.count = count;
    a.apply = apply;
    // The record has room for two measurements, so later ones are not copied. Each array is
    // optional, and a null one leaves its fields at zero.
    for (uint16_t k = 0; k < count && k < 2; ++k) {
        if (freq) a.freq[k] = freq[k];
        if (first) a.values[k][0] = first[k];
        if (second) a.values[k][1] = second[k];
    }
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    memcpy(r.args, &a, sizeof a);
    return PostMF(kOpFlickerFreqSet, &r, sizeof a);
}

int CAEBase::MultiCamSessionSet(uint64_t ch, uint8_t count, const uint8_t* list) {
    uint8_t groups[kSessionChannels];
    // Channels the list does not reach stay at 0xFF, no group: a count of 2 with groups 0, 0 sends
    // 0, 0 and four times 0xFF. A null list takes every channel out of its group.
    memset(groups, 0xFF, sizeof groups);
    for (uint8_t i = 0; list && i < count && i < kSessionChannels; ++i) groups[i] = list[i];
    return Ask(kOpMultiCamSession, ch, groups, sizeof groups);
}

int CAEBase::TileWeightsSet(uint64_t ch, uint32_t cols, uint32_t rows, const uint8_t* weights) {
    // Mirrors what the handler reads: two words, then the address at byte 8. The weights
    // themselves stay in the caller's memory.
    struct {
        uint32_t cols, rows;
        const uint8_t* weights;
    } a = {cols, rows, weights};
    return Ask(kOpTileWeightsSet, ch, &a, sizeof a);
}

// Does not check the size as Ask does, so bytes must fit the record's arguments; the callers below
// send at most 16.
int CAEBase::PostArgs(uint32_t op, uint64_t ch, bool immediate, const void* args, unsigned long bytes) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    if (bytes) memcpy(r.args, args, bytes);
    return PostMF(op, &r, bytes);
}

int CAEBase::StabilityToUnstableSet(uint64_t ch, uint32_t frames, bool immediate) {
    Note("StabilityToUnstableSet", ch, frames);
    return PostArgs(kOpToUnstableSet, ch, immediate, &frames, sizeof frames);
}

int CAEBase::ConvergenceSpeedSet(uint64_t ch, uint32_t l2s, uint32_t s2l, bool immediate) {
    Note("ConvergenceSpeedSet", l2s, s2l);
    // Each speed is cut to one byte, so values must stay below 256.
    const uint8_t speeds[2] = {static_cast<uint8_t>(l2s), static_cast<uint8_t>(s2l)};
    return PostArgs(kOpConvergenceSpeedSet, ch, immediate, speeds, sizeof speeds);
}

int CAEBase::ControlParamGet(uint64_t ch, uint8_t* control) {
    // Sends the caller's pointer, through which the handler fills the control record; the buffer
    // must have room for all of it.
    return control ? Ask(kOpControlParamGet, ch, &control, sizeof control) : -1;
}

int CAEBase::VirtualFrameSizeSet(uint64_t ch, uint32_t unused, uint32_t lo, uint32_t hi, uint32_t clock,
                                 bool immediate) {
    Note("VirtualFrameSizeSet", lo, hi);
    // The unused word still takes the first slot, which keeps lo, hi and clock at bytes 4, 8 and
    // 12.
    const uint32_t w[4] = {unused, lo, hi, clock};
    return PostArgs(kOpVirtualFrameSize, ch, immediate, w, sizeof w);
}

// Field by field; the tables stay in the caller's memory, read on the task
// while the caller waits.
int CAEBase::BracketingParamsSet(uint64_t ch, const sAEBracketingParams* p, bool) {
    if (!p) return -1;
    // Zeroed first, so the gaps at byte 7 and bytes 17 to 23 have a defined value.
    uint8_t a[kBracketRecordBytes] = {};
    memcpy(a, &p->type, 4);
    memcpy(a + 4, p->bytes, 3);
    memcpy(a + 8, &p->word, 4);
    memcpy(a + 12, p->halves, 4);
    a[kBracketCountAt] = p->count;
    // Copies the addresses, not the tables: they land at 24, 32 and 40, and the last ends at 48,
    // exactly kBracketRecordBytes.
    for (unsigned long i = 0; i < kBracketTables; ++i) memcpy(a + kBracketTablesAt + 8 * i, &p->tables[i], 8);
    return Ask(kOpBracketingSet, ch, a, sizeof a);
}

int CAEBase::LuxCalcParamsSet(uint64_t ch, const void* params, bool immediate) {
    Note("LuxCalcParamsSet", ch);
    constexpr unsigned long kBytes = 8;
    return params ? PostArgs(kOpLuxCalcSet, ch, immediate, params, kBytes) : -1;
}

int CAEBase::TAVIStart(uint64_t ch, uint8_t kind, uint32_t rate, uint32_t session, uint32_t retries) {
    Note("TAVIStart", ch, kind);
    // The kind takes byte 0 and the initialiser zeroes the rest, so bytes 1 to 3 are clear and the
    // three words follow from byte 4.
    uint8_t a[16] = {kind};
    const uint32_t w[3] = {rate, session, retries};
    memcpy(a + 4, w, sizeof w);
    return Ask(kOpTAVIStart, ch, a, sizeof a);
}

int CAEBase::TAVIStop(uint64_t ch) {
    Note("TAVIStop", ch);
    return Ask(kOpTAVIStop, ch, nullptr, 0);
}

int CAEBase::FlickerDetectionTuningParamsConfigure(uint64_t ch, const void* params) {
    Note("FlickerDetectionTuningParamsConfigure", ch);
    // The size is fixed here because params is untyped; the caller must provide all 12 bytes.
    constexpr unsigned long kBytes = 12;
    return params ? Ask(kOpFlickerTuningSet, ch, params, kBytes) : -1;
}

int CAEBase::suspendMaskGet(uint64_t ch, uint8_t* mask) {
    const uint8_t room = 0;
    // Null is refused here because Command would accept a null reply and could report success
    // without delivering a mask.
    return mask ? Command(ch, kOpSuspendMaskGet, &room, sizeof room, mask, sizeof *mask) : -1;
}
