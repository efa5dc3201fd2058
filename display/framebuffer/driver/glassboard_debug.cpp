// The host's debug information: a dictionary of the display, the swaps in
// flight and the recent swap history, serialized into one host-shared
// buffer the driver keeps between jobs. The job runs on "glb_driver_low"
// and enters the command gate only to copy swap state.
#include <string.h>

#include <memory>
#include <new>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"

namespace GLB {

namespace {

// Builds a keyed report of what the display shows, which swaps wait and which have finished, then
// hands it to the host. startThreadWithActionSync queues writeDebugInfoJob on the scheduler and
// blocks until it ends. The job fills one dictionary through debug_state and addHistory, adds the
// power flags, serializes it, and sendDebugInfo copies the bytes to debugBuffer_ before the "D583"
// call says where they lie. A section that can't be allocated is left out and the rest still goes;
// only a missing top dictionary or serializer ends the job early.
constexpr uint32_t kBufferOptions = 0x703, kMapOptions = 0x700, kBufferGrain = 4096;

// Takes over the caller's reference: the value is released once the dictionary has been given it,
// so callers must not release it again. A null value leaves the key out, which lets callers pass a
// failed allocation straight in.
void put(QumbDictionary* d, const char* key, QumbObject* value) {
    if (!value) return;
    d->setObject(key, value);
    value->release();
}
void put(QumbDictionary* d, const char* key, uint64_t value) { put(d, key, QumbNumber::create(value)); }

// An empty layer has a null surface: its id, stride and format read 0, while the rectangles are
// still reported as they stand.
QumbDictionary* layer_of(const Surface* surface, const SwapRect& src, const SwapRect& dst) {
    QumbDictionary* d = QumbDictionary::withCapacity(11);
    if (!d) return nullptr;
    put(d, "src_buffer_Id", surface ? surface->id() : 0);
    put(d, "src_stride", surface ? surface->stride() : 0);
    put(d, "src_x", uint32_t(src.x)), put(d, "src_y", uint32_t(src.y));
    put(d, "src_width", uint32_t(src.width)), put(d, "src_height", uint32_t(src.height));
    put(d, "dst_x", uint32_t(dst.x)), put(d, "dst_y", uint32_t(dst.y));
    put(d, "dst_width", uint32_t(dst.width)), put(d, "dst_height", uint32_t(dst.height));
    put(d, "format", surface ? surface->format() : 0);
    return d;
}

const char* const kLayerKeys[kSwapLayers] = {"layer0", "layer1", "layer2"};

QumbDictionary* swap_of(const SwapRequest* request) {
    QumbDictionary* d = QumbDictionary::withCapacity(6);
    if (!d) return nullptr;
    const SwapRequest::Body& b = request->body;
    for (unsigned i = 0; i < kSwapLayers; ++i) {
        QumbDictionary* layer = layer_of(b.surfaces[i], b.src[i], b.dst[i]);
        // Added here because layer_of also serves the displayed layers, which are reported without
        // a rotation.
        if (layer) put(layer, "rotation", b.rotation[i]);
        put(d, kLayerKeys[i], layer);
    }
    put(d, "enabled", b.enabled), put(d, "completed", b.completed), put(d, "swapId", b.swapId);
    return d;
}

// Walks the live list through its next links, so it has to run in the command gate. A swap whose
// dictionary can't be allocated is skipped, so the array may be shorter than the list.
QumbArray* swaps_of(const SwapList& list) {
    QumbArray* a = QumbArray::create(list.count());
    for (SwapRequest* r = list.head(); a && r; r = r->next) {
        QumbDictionary* swap = swap_of(r);
        if (!swap) continue;
        a->addObject(swap);
        swap->release();
    }
    return a;
}

// One history entry as the job keeps it (72 bytes).
struct Snapshot {
    uint32_t intent, writtenRegisters;
    uint32_t surfaceId[kSwapLayers], width[kSwapLayers], height[kSwapLayers], format[kSwapLayers],
        allocationSize[kSwapLayers];
    uint32_t state;
};
// Two words, five arrays of three and the state make 18 words of 4 bytes, 72 in all; a fourth
// layer would break this.
static_assert(sizeof(Snapshot) == 72);

// Works only on the copied entries, so it needs no gate. Returns null unless both outer containers
// exist; a later allocation failure just shortens the list.
QumbDictionary* last_swaps(const Snapshot* entries, unsigned count) {
    QumbDictionary* d = QumbDictionary::withCapacity(2);
    QumbArray* all = QumbArray::create(count);
    uint64_t sum = 0, nonZero = 0;
    for (unsigned i = 0; d && all && i < count; ++i) {
        const Snapshot& s = entries[i];
        // Entries with a zero count stay out of the average: counts of 0, 100 and 201 give 301 / 2
        // = 150, the fraction dropped.
        if (s.writtenRegisters) sum += s.writtenRegisters, ++nonZero;
        QumbDictionary* entry = QumbDictionary::withCapacity(2);
        QumbArray* layers = QumbArray::create(kSwapLayers);
        for (unsigned l = 0; entry && layers && l < kSwapLayers; ++l) {
            QumbDictionary* layer = QumbDictionary::withCapacity(7);
            if (!layer) break;
            put(layer, "Last Swap Layer Surface ID", s.surfaceId[l]);
            put(layer, "Last Swap Layer Format", s.format[l]);
            put(layer, "Last Swap Layer Width", s.width[l]);
            put(layer, "Last Swap Layer Height", s.height[l]);
            put(layer, "Last Swap Layer Allocation Size", s.allocationSize[l]);
            // Intent and state belong to the whole swap, yet each layer repeats them.
            put(layer, "Last Swap Intent", s.intent);
            put(layer, "Last Swap Completion State", s.state);
            layers->addObject(layer);
            layer->release();
        }
        // Either one may have been allocated without the other, so each is released on its own;
        // entries already in the list are kept.
        if (!entry || !layers) {
            if (entry) entry->release();
            if (layers) layers->release();
            break;
        }
        put(entry, "Last Swap Written Registers", s.writtenRegisters);
        put(entry, "Last Swap Layers Array", layers);
        all->addObject(entry);
        entry->release();
    }
    if (!d || !all) {
        if (d) d->release();
        if (all) all->release();
        return nullptr;
    }
    put(d, "Last Swaps Array", all);
    put(d, "Average Written Registers", nonZero ? sum / nonZero : 0);
    return d;
}

// Lives on the stack of the waiting caller, which is why it must not be touched once done has been
// signalled.
struct SyncJob {
    Glassboard* driver;
    uint64_t job;
    bool result;
    _ziv_semaphore done;
};

}  // namespace

// Reads surfaces and queues that the swap path changes, so call it in the command gate, as
// writeDebugInfoJob does. With no current swap the "Pending Swap" key is absent, whereas an empty
// queue still gives an empty array.
void Glassboard::debug_state(QumbDictionary* info) {
    QumbDictionary* current = QumbDictionary::withCapacity(kSwapLayers);
    for (unsigned i = 0; current && i < kSwapLayers; ++i) {
        const DisplayedLayer& shown = swaps_->displayed(i);
        put(current, kLayerKeys[i], layer_of(shown.surface, shown.src, shown.dst));
    }
    put(info, "Current Display", current);
    if (swaps_->current()) put(info, "Pending Swap", swap_of(swaps_->current()));
    put(info, "Swap Queue", swaps_of(swaps_->queued()));
    put(info, "Temp Queue", swaps_of(swaps_->pending()));
}

bool Glassboard::writeDebugInfoJob(uint64_t job) {
    QumbDictionary* info = QumbDictionary::withCapacity(5);
    if (!info) {
        GLB_LOG("%s: failed to allocate RlyDictionary\n", __func__);
        return false;
    }
    QumbSerialize* serializer = QumbSerialize::binarySerializer(0, 0);
    if (!serializer) {
        GLB_LOG("%s: failed to allocate QumbSerialize::binarySerializer\n", __func__);
        info->release();
        return false;
    }
    QumbDictionary* global = QumbDictionary::withCapacity(2);
    if (global) put(global, "width", swaps_->display().width), put(global, "height", swaps_->display().height);
    put(info, "Global", global);
    // The gate is entered here and again in addHistory, so a swap may finish in between and the
    // history can be slightly newer than the queues.
    inGate([&] { return debug_state(info), 0u; });
    addHistory(info);
    QumbDictionary* power = QumbDictionary::withCapacity(2);
    if (power) {
        // put releases what it is given, so the extra retain supplies the reference it will drop.
        put(power, "GLB power info controller", QumbBoolValue(powerOn_ != 0)->retain());
        put(power, "GLB power info panel", QumbBoolValue(displayOn_ != 0)->retain());
        put(info, "GLB power info", power);
    } else {
        GLB_LOG("%s: failed when gathering power info\n", __func__);
    }
    bool ok = serializer->serialize(info) && sendDebugInfo(job, serializer);
    serializer->release();
    info->release();
    return ok;
}

void Glassboard::addHistory(QumbDictionary* info) {
    // Allocated before the gate is entered, so that only plain copying happens inside it. The copy
    // loop relies on history.count() staying within kRecords.
    std::unique_ptr<Snapshot[]> entries(new (std::nothrow) Snapshot[SwapEventHistory::kRecords]());
    QumbDictionary* last = nullptr;
    if (entries) {
        unsigned count = inGate([&] {
            const SwapEventHistory& history = swaps_->history();
            for (unsigned i = 0; i < history.count(); ++i) {
                const SwapEventHistory::Record& r = history.at(i);
                Snapshot& s = entries[i];
                s.intent = r.intent, s.writtenRegisters = r.programmedValue, s.state = r.state;
                for (unsigned l = 0; l < kSwapLayers; ++l) {
                    s.surfaceId[l] = r.surfaceId[l], s.width[l] = r.width[l], s.height[l] = r.height[l];
                    s.format[l] = r.format[l], s.allocationSize[l] = r.allocationSize[l];
                }
            }
            return history.count();
        });
        last = last_swaps(entries.get(), count);
    }
    if (last) put(info, "Last Swaps Dictionary", last);
    else GLB_LOG("%s: failed when gathering last completed swap transactions\n", __func__);
}

// The bytes into the kept buffer (grown to the next 4 KiB when short), then
// "D583" {u64 job, u64 address (low 32 bits), u32 length, u8 no-buffer}.
bool Glassboard::sendDebugInfo(uint64_t job, QumbSerialize* serializer) {
    const uint64_t length = serializer->getLength();
    // The mapping is reused while it is long enough, so the buffer grows but never shrinks.
    if (!debugMap_ || debugMap_->getLength() < length) {
        if (debugMap_) debugMap_->release();
        if (debugBuffer_) debugBuffer_->release();
        debugMap_ = nullptr;
        // Rounds up to whole grains: 5000 bytes become (5000 + 4095) / 4096 = 2 grains, 8192
        // bytes.
        debugBuffer_ = BufferDescriptor::withOptions(
            kBufferOptions, (length + kBufferGrain - 1) / kBufferGrain * kBufferGrain, kBufferGrain);
        debugMap_ = debugBuffer_ ? debugBuffer_->map(kMapOptions) : nullptr;
        // A mapping without an address or too short is dropped, so that a null debugMap_ alone
        // means "no buffer" below. The descriptor stays held until the next call replaces it.
        if (debugMap_ && (!debugMap_->getVirtualAddress() || debugMap_->getLength() < length)) {
            debugMap_->release();
            debugMap_ = nullptr;
        }
    }
    // The fields fill 21 bytes; the last three stay zero.
    uint8_t record[24] = {};
    memcpy(record, &job, 8);
    if (debugMap_) {
        auto* bytes = reinterpret_cast<uint8_t*>(debugMap_->getVirtualAddress());
        memcpy(bytes, serializer->getBytes(), length);
        // Pushes the bytes out of the CPU cache to memory; it must come before the call that tells
        // the host to read them.
        ZIV_cache_clean(bytes, length);
        uint64_t address = uint32_t(debugBuffer_->getAddress());
        uint32_t serialized = uint32_t(length);
        memcpy(record + 8, &address, 8);
        memcpy(record + 16, &serialized, 4);
    } else {
        GLB_LOG("GLB %s: no debug buffer of %llu bytes\n", __func__, static_cast<unsigned long long>(length));
        // The host is still called, with address and length zero, so it hears that this job has no
        // data.
        record[20] = 1;
    }
    uint8_t accepted = 0;
    if (!link_is_up() || !link_calls_allowed()) return false;
    if (rpc_caller(fourcc("D583"), record, sizeof record, &accepted, 1) != kLinkOk) return false;
    return accepted != 0;
}

// Must not be called with the command gate held: the job needs the gate itself, and this thread
// would wait for it forever.
bool Glassboard::startThreadWithActionSync(uint64_t job) {
    SyncJob sync = {this, job, false, {}};
    ZIV_semaphore_init(&sync.done);
    // Captures nothing; everything the job needs travels through the context integer.
    auto action = [](uint64_t context, uint64_t, uint64_t, uint64_t) {
        auto* s = reinterpret_cast<SyncJob*>(context);
        s->result = s->driver->writeDebugInfoJob(s->job);
        // Has to be the last use of s, since the waiter may return and its stack frame vanish
        // right after.
        ZIV_semaphore_signal(&s->done);
    };
    UPAsynchronousScheduler::ArgumentID id = 0;
    uint32_t status = scheduler_->startThreadWithAction(action, &id, reinterpret_cast<uintptr_t>(&sync));
    // Nothing was queued, so no signal will come and waiting would hang.
    if (status != kSuccess) {
        GLB_LOG("GLB %s: startThreadWithAction failed with 0x%x\n", __func__, status);
        ZIV_semaphore_uninit(&sync.done);
        return false;
    }
    ZIV_semaphore_wait(&sync.done);
    ZIV_semaphore_uninit(&sync.done);
    return sync.result;
}

}  // namespace GLB
