// The runtime-property manager of a pipeline. Blocks, the pipe and the
// pipeline register the properties they own (a default value and a change
// callback); values change only inside the pipeline workloop's gate, where
// the callback may refuse a change (the old value stays). Every accepted
// change is published through the property relay, which sends it to the
// host ("D300") or holds it back.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/props/runtime_property.h"
#include "display/pipeline/tracker/instance_tracker.h"
#include "display/pipeline/workloop/glb_lock.h"

namespace GLB {

class PropMgr;
class UPGate;

class PropBase : public HeapObject {
public:
    struct Args {
        uint32_t changed;
    };
    using Callback = uint32_t (*)(void* contextA, PropBase* property, const Args* args, void* contextB);
    using ListenerFunction = void (*)(void* context, PropBase* property);

    virtual ~PropBase();
    virtual RuntimePropertyType getType() const = 0;
    virtual void publish();
    virtual uint32_t invokeCallback(const Args* args);

    RuntimeProperty id() const { return id_; }
    uint32_t value() const { return __atomic_load_n(&value_, __ATOMIC_ACQUIRE); }
    // Called in order after every change of the value.
    void addListener(ListenerFunction function, void* context);
    // Inside the gate: store, ask the callback, tell the listeners.
    uint32_t set_gated(uint32_t value);
    // From a change callback: the value the callback narrowed the new one to.
    void narrow_gated(uint32_t value) { __atomic_store_n(&value_, value, __ATOMIC_RELEASE); }

protected:
    PropBase(RuntimeProperty id, uint32_t value, Callback callback, void* contextA, void* contextB);
    void warnOnType(RuntimePropertyType type, const char* owner) const;

private:
    friend class PropMgr;
    struct Listener {
        Listener* next;
        ListenerFunction function;
        void* context;
    };
    void* contextA_;
    void* contextB_;
    RuntimeProperty id_;
    Listener* listeners_ = nullptr;
    PropMgr* manager_ = nullptr;
    PropBase* next_ = nullptr;
    uint32_t value_;
    Callback callback_;
};

// One property of type P: 0/1 for boolean, the number for u32, 16.16 for
// IOFixed.
template <RuntimePropertyType P>
class TypedProp : public PropBase {
public:
    TypedProp(RuntimeProperty id, uint32_t value, Callback callback, void* contextA, void* contextB)
        : PropBase(id, P == kBoolean ? value != 0 : value, callback, contextA, contextB) {
        warnOnType(P, "GLB::TypedProp");
    }
    RuntimePropertyType getType() const override { return P; }
};

class PropRelay;

class PropMgr : public HeapObject {
public:
    static constexpr unsigned kBuckets = 63;

    PropMgr(UPGate* gate, PropRelay* relay) : gate_(gate), relay_(relay) {}
    PropMgr(const PropMgr&) = delete;
    PropMgr& operator=(const PropMgr&) = delete;
    // The properties go with their manager.
    ~PropMgr();
    PropRelay* relay() const { return relay_; }
    void setRelay(PropRelay* relay) { relay_ = relay; }

    template <RuntimePropertyType P>
    uint32_t addTypedProp(RuntimeProperty id, uint32_t value, PropBase::Callback callback, void* contextA,
                          void* contextB) {
        return addProp(new TypedProp<P>(id, value, callback, contextA, contextB));
    }
    uint32_t addProp(PropBase* property);
    template <RuntimePropertyType P>
    uint32_t setProp(RuntimeProperty id, uint32_t value) {
        return setTyped(P, id, value);
    }
    template <RuntimePropertyType P>
    uint32_t getVal(RuntimeProperty id) const {
        return getTyped(P, id);
    }
    uint32_t applyProp(RuntimeProperty id, uint32_t raw);
    // A registered property's starting value replaced before anything runs
    // on it: no callback, nothing published. False when it is not registered.
    bool setDefault(RuntimeProperty id, uint32_t value);
    PropBase* find(RuntimeProperty id) const;

private:
    uint32_t setTyped(RuntimePropertyType type, RuntimeProperty id, uint32_t value);
    uint32_t getTyped(RuntimePropertyType type, RuntimeProperty id) const;
    uint32_t change(PropBase* property, uint32_t value);
    PropBase* buckets_[kBuckets] = {};
    UPGate* gate_;
    PropRelay* relay_;
};

// Publishes accepted changes: to the host in host mode unless the pipeline
// holds them back, else into its cache (one record per id, newest value).
class PropRelay : public InstanceTracker, public HeapObject {
public:
    using HoldBack = bool (*)(void* context);
    struct Record {
        uint32_t id;
        uint32_t value;
    };

    explicit PropRelay(uint32_t instance);
    ~PropRelay() override = default;
    virtual void attach(PropMgr* manager);
    virtual void publish(uint32_t id, uint32_t value);
    virtual void cache(uint32_t id, uint32_t value);

    PropMgr* manager() const { return manager_; }
    void setHostMode(bool on) { hostMode_ = on; }
    void setHoldBack(HoldBack test, void* context) {
        holdBack_ = test;
        holdBackContext_ = context;
    }
    // The held-back records in the order first cached.
    uint32_t cachedCount() const { return cached_; }
    Record cachedRecord(uint32_t index) const { return records_[index]; }

private:
    PropMgr* manager_ = nullptr;
    bool hostMode_ = false;
    HoldBack holdBack_ = nullptr;
    void* holdBackContext_ = nullptr;
    Lock lock_;
    uint32_t cached_ = 0;
    Record records_[RuntimeProperties::COUNT] = {};
};

// The host's calls "A200"-"A206" to the relay of the call's instance.
void registerPropertyCallees();

}  // namespace GLB
