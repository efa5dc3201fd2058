/*
 * Keeps the registered properties in a small hash table and takes a change through three steps:
 * set_gated stores it inside the gate, the owner's callback accepts or refuses it, and the relay
 * publishes what was accepted. Registration hands the property to the manager, which publishes its
 * starting value and then calls the callback. The relay must be attached before properties are
 * added if their starting values are to be published. Depending on its mode, the relay sends a
 * record over the link or stores it in a locked cache.
 */
#include "display/framebuffer/props/prop_mgr.h"

#include <stdlib.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {
constexpr uint32_t kSelectorD300 = 0x44333030;  // "D300"
constexpr uint32_t kBadType = 0x8000000Cu;
constexpr uint32_t kUnknownType = 0x80010001u;

// The memory is zeroed, so a new Listener already ends its list with a null next. Running out of
// memory aborts, so callers don't test the result.
void* heap_object(size_t size) {
    void* memory = calloc(1, size);
    if (!memory) ZIV_abort("GLB %s: no memory for a property object\n", "operator new");
    return memory;
}
}  // namespace

// ---- one property ----

PropBase::PropBase(RuntimeProperty id, uint32_t value, Callback callback, void* contextA, void* contextB)
    : contextA_(contextA), contextB_(contextB), id_(id), value_(value), callback_(callback) {}

PropBase::~PropBase() {
    while (listeners_) {
        Listener* listener = listeners_;
        listeners_ = listener->next;
        ::free(listener);
    }
}

void PropBase::warnOnType(RuntimePropertyType type, const char* owner) const {
    // The range test comes first because getRuntimePropertyType aborts on an id outside the
    // enumeration. A mismatch is logged and the property is still built.
    if (!isRuntimeProperty(id_) || getRuntimePropertyType(id_) != type)
        GLB_LOG("%s: Warning -- Wrong type for property %s\n", owner, getRuntimePropertyName(id_));
}
void PropBase::publish() {
    if (manager_ && manager_->relay()) manager_->relay()->publish(id_, value());
}

uint32_t PropBase::invokeCallback(const Args* args) {
    return callback_ ? callback_(contextA_, this, args, contextB_) : 0;
}

void PropBase::addListener(ListenerFunction function, void* context) {
    auto* listener = static_cast<Listener*>(heap_object(sizeof(Listener)));
    listener->function = function;
    listener->context = context;
    Listener** tail = &listeners_;
    while (*tail) tail = &(*tail)->next;
    *tail = listener;
}

// A refused change puts the old value back; the listeners still hear of
// any change that was asked for.
uint32_t PropBase::set_gated(uint32_t value) {
    uint32_t old = value_;
    // Stored before the callback runs, so the callback reads the new value through the property
    // and can replace it with narrow_gated. When 500 to 600 is refused, the callback sees 600,
    // then 500 is put back and the listeners read 500.
    __atomic_store_n(&value_, value, __ATOMIC_RELEASE);
    uint32_t status = 0;
    if (callback_) {
        Args args = {old != value};
        status = callback_(contextA_, this, &args, contextB_);
        if (status) __atomic_store_n(&value_, old, __ATOMIC_RELEASE);
    }
    // Setting the same value still asks the callback, with changed 0, and still returns its
    // refusal; the listeners are skipped.
    if (old == value) return status;
    for (Listener* listener = listeners_; listener; listener = listener->next)
        listener->function(listener->context, this);
    return status;
}

// ---- the manager ----

PropMgr::~PropMgr() {
    for (PropBase*& bucket : buckets_)
        while (PropBase* property = bucket) {
            // The head moves on first, because next_ goes away with the property.
            bucket = property->next_;
            delete property;
        }
}

PropBase* PropMgr::find(RuntimeProperty id) const {
    // Ids 11, 74 and 137 all fall into bucket 11, so the chain has to be compared by id.
    for (PropBase* property = buckets_[id % kBuckets]; property; property = property->next_)
        if (property->id_ == id) return property;
    return nullptr;
}

uint32_t PropMgr::addProp(PropBase* property) {
    const char* name = getRuntimePropertyName(property->id_);
    if (property->next_)
        GLB_LOG("GLB %s: [WARNING] adding property %s to table with non-null 'next' pointer.\n", "addProp", name);
    // The duplicate is deleted here and 0 returned, so the caller must not use its pointer after
    // addProp.
    if (find(property->id_)) {
        GLB_LOG("GLB %s: [WARNING] property %s is multiply instanced (ignoring new instance).\n", "addProp", name);
        delete property;
        return 0;
    }
    PropBase*& bucket = buckets_[property->id_ % kBuckets];
    property->next_ = bucket;
    bucket = property;
    // publish finds the relay through manager_ and does nothing without it, so this is set first.
    property->manager_ = this;
    property->publish();
    // The starting value counts as a change. A refusal is returned to the caller, but the property
    // stays registered.
    PropBase::Args args = {1};
    return property->invokeCallback(&args);
}

namespace {
uint64_t run_set(void*, void* property, void* value, void*, void*) {
    return static_cast<PropBase*>(property)->set_gated(uint32_t(uintptr_t(value)));
}
}  // namespace

uint32_t PropMgr::change(PropBase* property, uint32_t value) {
    // Gate actions take pointer-sized arguments, so the value travels as a pointer and run_set
    // casts it back.
    void* word = reinterpret_cast<void*>(uintptr_t(value));
    uint32_t status = gate_ ? gate_->runAction(run_set, property, word)
                            : uint32_t(run_set(nullptr, property, word, nullptr, nullptr));
    if (status) return status;
    // publish reads the property again, so a value narrowed by the callback goes out instead of
    // the one asked for.
    property->publish();
    return 0;
}

uint32_t PropMgr::setTyped(RuntimePropertyType type, RuntimeProperty id, uint32_t value) {
    PropBase* property = find(id);
    if (!property) return kAbsent;
    if (property->getType() != type) {
        GLB_LOG("%s: WARNING - type mismatch on %s\n", "setProp", getRuntimePropertyName(id));
        return kRefused;
    }
    return change(property, type == kBoolean ? value != 0 : value);
}

uint32_t PropMgr::getTyped(RuntimePropertyType type, RuntimeProperty id) const {
    PropBase* property = find(id);
    // An absent property and a wrong type both read as 0, which a caller can't tell from a stored
    // 0.
    if (!property) return 0;
    if (property->getType() != type) {
        GLB_LOG("%s: WARNING - type mismatch on %s\n", "getVal", getRuntimePropertyName(id));
        return 0;
    }
    return type == kBoolean ? property->value() != 0 : property->value();
}

bool PropMgr::setDefault(RuntimeProperty id, uint32_t value) {
    PropBase* property = find(id);
    if (!property) return false;
    property->narrow_gated(property->getType() == kBoolean ? value != 0 : value);
    return true;
}

uint32_t PropMgr::applyProp(RuntimeProperty id, uint32_t raw) {
    PropBase* property = find(id);
    if (!property) {
        GLB_LOG("property not found: %s\n", getRuntimePropertyName(id));
        return kBadArgument;
    }
    // The raw word is read by the property's own type, so no type mismatch arises here: raw 5
    // turns a boolean on as 1.
    switch (property->getType()) {
        case kBoolean: return change(property, raw != 0);
        case kUInt32:
        case kIOFixed: return change(property, raw);
        default: return uint32_t(property->getType()) == 3 ? kBadType : kUnknownType;
    }
}

// ---- the relay ----

PropRelay::PropRelay(uint32_t instance) { track(kPropRelay, instance); }

void PropRelay::attach(PropMgr* manager) {
    manager_ = manager;
    if (manager) manager->setRelay(this);
}
void PropRelay::publish(uint32_t id, uint32_t value) {
    // The hold-back test is asked in host mode alone; outside it every record goes to the cache.
    if (!hostMode_ || (holdBack_ && holdBack_(holdBackContext_))) {
        cache(id, value);
        return;
    }
    uint32_t record[2] = {id, value};
    rpc_caller(kSelectorD300, record, sizeof record, nullptr, 0);
}

void PropRelay::cache(uint32_t id, uint32_t value) {
    lock_.lock();
    uint32_t i = 0;
    while (i < cached_ && records_[i].id != id) ++i;
    if (i < cached_) {
        records_[i].value = value;
    } else if (cached_ < RuntimeProperties::COUNT) {
        // With one record per id, ids below COUNT can't run out of room.
        records_[cached_++] = {id, value};
    } else {
        GLB_LOG("GLB %s: no room for property %u\n", "PropRelay::cache", id);
    }
    lock_.unlock();
}

}  // namespace GLB
