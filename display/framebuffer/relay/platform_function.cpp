/*
 * Asks the host for function handles, invokes and frees them, and pairs its later answers with the
 * code waiting for them. Requests are packed into fixed byte layouts and sent with rpc_caller; the
 * host's own calls are checked for length, unpacked and handed to the one shared relay. The relay
 * keeps waiting callbacks in slots under its lock, plus one pending kLcd completion and one kPcc
 * result pointer. An asynchronous request must be recorded before its answer is handled, or the
 * answer is dropped.
 */
#include "display/framebuffer/relay/platform_function.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

bool linked() { return link_is_up() && link_calls_allowed(); }

constexpr uint32_t kHostStatus[19] = {0,          0x8000000A, 0x8000000B, 0x80010001, 0x80000001,
                                      0x80000006, 0x80000104, 0x80000101, 0x80000007, 0x80000100,
                                      0x80000005, 0x80000102, 0x8000000F, 0x80000103, 0x8000000C,
                                      0x80000002, 0x80000105, 0x80000106, 0x80000015};

}  // namespace

PlatformFunctionRelay& PlatformFunctionRelay::shared() {
    static PlatformFunctionRelay relay;
    return relay;
}

// The bound keeps the host's number inside the table: 4 gives 0x80000001, while 19 gives 0, as
// index 0 does.
uint32_t PlatformFunctionRelay::statusFromHost(uint32_t index) { return index < 19 ? kHostStatus[index] : 0; }

uint32_t PlatformFunctionRelay::allocate(uint32_t serviceTag, const char* name, uint32_t functionTag, bool async) {
    if (!linked()) return 0;
    uint8_t request[76] = {};
    memcpy(request, &serviceTag, 4);
    // At most 63 bytes go into the 64 at offset 4, so the zeroed byte at 67 still ends the name.
    if (name) memcpy(request + 4, name, strnlen(name, 63));
    const uint32_t tag = functionTag, flag = async;
    memcpy(request + 68, &tag, 4);
    memcpy(request + 72, &flag, 4);
    uint32_t id = 0;
    if (rpc_caller(fourcc("D500"), request, sizeof request, &id, sizeof id) != kLinkOk) return 0;
    return id;
}

bool PlatformFunctionRelay::record(uint32_t slot, Callback callback, void* a, void* b, void* c) {
    if (slot == 0 || slot > kSlots) return false;
    lock_.lock();
    // Slots count from 1 because 0 means refused, so slot 32 lands in slots_[31]. An entry already
    // there is overwritten.
    slots_[slot - 1] = {callback, a, b, c};
    lock_.unlock();
    return true;
}

void PlatformFunctionRelay::freeHandle(uint32_t id) {
    if (!linked()) return;
    uint32_t answer = 0;
    rpc_caller(fourcc("D501"), &id, sizeof id, &answer, sizeof answer);
}

uint32_t PlatformFunctionRelay::invoke(uint32_t id, uint32_t functionTag, uint64_t a, const Completion* completion,
                                       uint32_t* result) {
    // The kLcd completion and result pointer stay here for complete(), and the host is sent zeros
    // in their place. They are stored before the call so that a completion arriving during it
    // finds them.
    if (functionTag == kLcd) {
        lcd_ = completion ? *completion : Completion{};
        lcdResult_ = result;
        completion = nullptr;
        result = nullptr;
    } else if (functionTag == kPcc) {
        // complete() writes eight bytes through this pointer, so a kPcc caller has to pass the
        // address of a uint64_t despite the parameter's type.
        pccResult_ = reinterpret_cast<uint64_t*>(result);
    }
    if (!linked()) return kAbsent;
    // Layout: id at 0, a at 4, completion at 12, result at 20. The 64-bit fields are not 8-byte
    // aligned, hence memcpy.
    uint8_t request[28] = {};
    memcpy(request, &id, 4);
    memcpy(request + 4, &a, 8);
    const uint64_t pair = uint64_t(uintptr_t(completion)), pointer = uint64_t(uintptr_t(result));
    memcpy(request + 12, &pair, 8);
    memcpy(request + 20, &pointer, 8);
    uint32_t index = 0;
    if (rpc_caller(fourcc("D502"), request, sizeof request, &index, sizeof index) != kLinkOk) return kRefused;
    return statusFromHost(index);
}

void PlatformFunctionRelay::allocate_record_callback(uint32_t slot, bool ok, uint32_t functionTag) {
    lock_.lock();
    if (slot == 0 || slot > kSlots || !slots_[slot - 1].callback) {
        lock_.unlock();
        // An answer nobody waits for: the host's own bookkeeping is off.
        // Nothing is freed on its word: the id may be a live handle's.
        GLB_LOG("GLB %s: no request waits in slot %u: answer dropped\n", "allocate_record_callback", slot);
        return;
    }
    // The slot is copied and emptied before the callback runs, so a second answer for it is
    // dropped. The slot number is also the host's id for the handle: the new proxy carries it on
    // success, and it is freed on refusal. The callback runs with the lock held and takes over the
    // handle's reference.
    Slot waiting = slots_[slot - 1];
    slots_[slot - 1] = {};
    UPQRFProxy* handle = nullptr;
    if (ok) handle = UPQRFProxy::withId(functionTag, slot);
    else freeHandle(slot);
    waiting.callback(handle, waiting.a, waiting.b, waiting.c);
    lock_.unlock();
}

uint32_t PlatformFunctionRelay::complete(uint32_t functionTag, uint64_t value, uint32_t result) {
    if (functionTag == kLcd) {
        if (lcdResult_) *lcdResult_ = result;
        lcdResult_ = nullptr;
        // Copied and cleared before the call, so the function can start another kLcd invocation
        // without its new completion being wiped. With value 1 and result 77, 77 is stored first,
        // then the function gets true.
        Completion done = lcd_;
        lcd_ = {};
        if (done.function) done.function(done.context, value != 0);
    } else if (functionTag == kPcc) {
        if (pccResult_) *pccResult_ = value;
        pccResult_ = nullptr;
    }
    return 0;
}

// ---- the host's later answers ----

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool whole(const char* selector, uint32_t inputSize, uint32_t bytes) {
    if (inputSize >= bytes) return true;
    GLB_LOG("GLB %s: refused: %u input bytes of %u\n", selector, inputSize, bytes);
    return false;
}

// "A300": {u32 slot, u8 ok, three bytes not read, u32 function tag}.
uint32_t a300(LinkState*, const void* input, uint32_t inputSize, void*, uint32_t) {
    if (!whole("A300", inputSize, PlatformFunctionRelay::kAllocationAnswerBytes)) return 0;
    const auto* in = static_cast<const uint8_t*>(input);
    // Only the low byte of the second word counts: 0xFFFFFF01 is an acceptance, 0xFFFFFF00 a
    // refusal.
    PlatformFunctionRelay::shared().allocate_record_callback(le32(in), in[4] != 0, le32(in + 8));
    return 0;
}

// "A301": {u32 function tag, four bytes not read, u64 value, u32 result,
// four bytes not read}; the answer, a u32, is 0.
uint32_t a301(LinkState*, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    // Zeroed before the length check, so a short record still gets an answer of 0.
    if (outputSize) memset(output, 0, outputSize < 4 ? outputSize : 4);
    if (!whole("A301", inputSize, PlatformFunctionRelay::kCompletionBytes)) return 0;
    const auto* in = static_cast<const uint8_t*>(input);
    const uint64_t value = uint64_t(le32(in + 8)) | uint64_t(le32(in + 12)) << 32;
    const uint32_t answer = PlatformFunctionRelay::shared().complete(le32(in), value, le32(in + 16));
    if (outputSize >= 4) memcpy(output, &answer, 4);
    return 0;
}

}  // namespace

void registerPlatformFunctionCallees() {
    link_register_callee(fourcc("A300"), a300);
    link_register_callee(fourcc("A301"), a301);
}

UPQRFProxy* UPQRFProxy::withId(uint32_t functionTag, uint32_t id) {
    auto* proxy = new UPQRFProxy(functionTag, id);
    if (proxy->init()) return proxy;
    proxy->release();
    return nullptr;
}

UPQRFProxy* UPQRFProxy::withService(uint32_t serviceTag, const char* name, uint32_t functionTag) {
    const uint32_t id = PlatformFunctionRelay::shared().allocate(serviceTag, name, functionTag, false);
    if (!id) {
        GLB_LOG("%s: BufferDescRelay::allocate_buffer failed\n",
                "static GLB::UPQRFProxy* GLB::UPQRFProxy::withService(GLB::UPIOSvcProxy*, const char*, uint32_t)");
        return nullptr;
    }
    return withId(functionTag, id);
}

// Asked under the relay's lock, so the host's answer (on the link's callee
// thread) finds the callback in its slot.
uint32_t UPQRFProxy::withServiceAsync(uint32_t serviceTag, const char* name, uint32_t functionTag,
                                      PlatformFunctionRelay::Callback callback, void* a, void* b, void* c) {
    PlatformFunctionRelay& relay = PlatformFunctionRelay::shared();
    relay.lock().lock();
    const uint32_t slot = relay.allocate(serviceTag, name, functionTag, true);
    if (slot) relay.record(slot, callback, a, b, c);  // the lock is recursive
    relay.lock().unlock();
    // Without a slot the callback is never called; the returned status is the caller's only
    // notice.
    if (!slot) {
        GLB_LOG("%s: BufferDescRelay::allocate_buffer failed\n",
                "static GLBStatus GLB::UPQRFProxy::withServiceAsync(GLB::UPIOSvcProxy*, const char*, uint32_t, "
                "callback_t, void*, void*, void*)");
        return kRefused;
    }
    return kSuccess;
}

void UPQRFProxy::free() {
    PlatformFunctionRelay::freeHandle(id_);
    RefCounted::free();
}

}  // namespace GLB
