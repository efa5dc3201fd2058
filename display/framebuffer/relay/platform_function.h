// Platform functions only the host can perform (the panel supply,
// "function-lcd_enable"): the firmware asks the host for a handle by name
// ("D500", at once or answered later), invokes it ("D502") and frees it
// ("D501"). The process-wide relay pairs the host's later answers and
// completions with the requests waiting for them.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"
#include "display/pipeline/workloop/glb_lock.h"

namespace GLB {

class UPQRFProxy;

class PlatformFunctionRelay {
public:
    static constexpr uint32_t kSlots = 32;
    static constexpr uint32_t kLcd = fourcc("LCDf"), kPcc = fourcc("PCCf");
    // The host's records: an allocation's answer ("A300") and an
    // invocation's completion ("A301"), each laid out as its fields align.
    static constexpr uint32_t kAllocationAnswerBytes = 12, kCompletionBytes = 24;
    // A completion of an 'LCDf' invocation: (context, on).
    struct Completion {
        void* context;
        void (*function)(void* context, bool on);
    };
    // An asynchronous allocation's answer: the handle (null when refused).
    using Callback = void (*)(UPQRFProxy* handle, void* a, void* b, void* c);

    static PlatformFunctionRelay& shared();

    // "D500" for "function-lcd_enable": synchronous, the new handle's id;
    // asynchronous, the slot (1-32) the answer will name. 0: refused, or
    // no link to ask over.
    uint32_t allocateLcdFunction(uint32_t serviceTag, bool async) {
        return allocate(serviceTag, "function-lcd_enable", kLcd, async);
    }
    // The same for any function of a service, by name (cut to 63 characters).
    uint32_t allocate(uint32_t serviceTag, const char* name, uint32_t functionTag, bool async);
    Lock& lock() { return lock_; }
    // Records the callback of an asynchronous allocation in its slot;
    // false for a slot outside 1-32.
    bool record(uint32_t slot, Callback callback, void* a, void* b, void* c);
    // "D502" with the host's status index mapped to a status (0 outside 1-18).
    uint32_t invoke(uint32_t id, uint32_t functionTag, uint64_t a, const Completion* completion, uint32_t* result);
    // The host's answer to an asynchronous allocation. A slot outside
    // 1-32, or one nobody waits on, is logged and dropped.
    void allocate_record_callback(uint32_t slot, bool ok, uint32_t functionTag);
    // The host's completion of an invocation.
    uint32_t complete(uint32_t functionTag, uint64_t value, uint32_t result);
    static uint32_t statusFromHost(uint32_t index);
    static void freeHandle(uint32_t id);

private:
    struct Slot {
        Callback callback;
        void *a, *b, *c;
    };
    Completion lcd_ = {};
    uint32_t* lcdResult_ = nullptr;
    uint64_t* pccResult_ = nullptr;
    Slot slots_[kSlots] = {};
    Lock lock_;
};

// The host's calls "A300" (an asynchronous allocation answered) and "A301"
// (an invocation completed), answered whatever they carry: a record
// shorter than its fields is logged and runs nothing.
void registerPlatformFunctionCallees();

class UPQRFProxy : public RefCounted {
public:
    // A handle the host allocated (count 1).
    static UPQRFProxy* withId(uint32_t functionTag, uint32_t id);
    // A handle of the function `name` of the service with tag `serviceTag`
    // (the service proxy's), asked of the host at once; null when refused.
    static UPQRFProxy* withService(uint32_t serviceTag, const char* name, uint32_t functionTag);
    // The same answered later: `callback` gets the handle (null when
    // refused). 0x8000000A when the host gives no slot to wait in.
    static uint32_t withServiceAsync(uint32_t serviceTag, const char* name, uint32_t functionTag,
                                     PlatformFunctionRelay::Callback callback, void* a, void* b, void* c);
    uint32_t getType() const override { return fourcc("QRFP"); }
    void free() override;  // the host frees its handle ("D501")
    uint32_t invoke(uint64_t a, const PlatformFunctionRelay::Completion* completion, uint32_t* result) {
        return PlatformFunctionRelay::shared().invoke(id_, functionTag_, a, completion, result);
    }
    uint32_t id() const { return id_; }
    uint32_t functionTag() const { return functionTag_; }

private:
    UPQRFProxy(uint32_t tag, uint32_t id) : functionTag_(tag), id_(id) {}
    uint32_t functionTag_, id_;
};

}  // namespace GLB
