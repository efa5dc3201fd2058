// Registration, driver matching, service notifications and three-phase
// termination. Matching runs on the "config" queue (or on the registering
// thread for a synchronous registration); termination's second phase and
// every finalization on the "termination" queue. Registry and notifier
// walks take a copy under the registry lock and work outside it; the
// registry lock is never taken while a service lock is held.
#include <stdlib.h>

#include "display/runtime/service/qumb_driver_table.h"

// Carries a service from registration to its end. registerService enters it in g_registry and
// passes a retained reference to match_drivers, which tells the publish notifiers and then starts
// at most one driver per category. terminate marks a subtree inactive, parents first, and queues
// the list for qumb_terminate_phase2, which runs willTerminate downwards and didTerminate upwards
// before qumb_finalize_terminate stops, detaches and unregisters. The registry and the notifier
// lists are guarded by g_registry_lock, while the category tables are built once and then read
// without it.
QUMB_DEFINE_CLASS(QumbNotification, QumbObject)
QUMB_DEFINE_CLASS(QumbServiceNotification, QumbNotification)

QumbService* QumbService::gRoot;
// Static storage starts out zeroed, so count is 0 before the first static initialiser appends an
// entry.
QumbDriverTable _qumb_sys_drv;

namespace {

constexpr const char* kSource = "QumbService";
constexpr size_t kQueueStack = 16384;

// Taking it again on the same thread must work: printRegistry holds it during the whole walk.
mtx_t g_registry_lock;  // zero: a counting (recursive) mutex
QumbArray* g_registry;
QumbArray* g_categories;
// Indexed by notification type, so 0 and 1 are the valid types. A list stays null until the first
// notifier of its type is added.
QumbArray* gNotifiers[2];
once_flag g_lists_once;

QumbDispatchQueue* g_queues[3];
once_flag g_queue_once[3];

// The table's entries grouped by category (categories in the order they
// first appear, each category's entries in table order): a registration
// looks at each entry once, not once per category.
uint32_t* g_by_category;     // entry indices
// For entries of the categories A, B, A the counts are 2 and 1, the first positions 0 and 2, and
// g_by_category holds 0, 2, 1.
uint32_t* g_category_first;  // per category: its first position in g_by_category
uint32_t* g_category_count;

// Runs once, at the first registration, and sizes its arrays by the driver count at that moment.
// An entry appended later would not be in the grouping, so the table must be complete by then.
void make_lists() {
    g_registry = QumbArray::create();
    g_categories = QumbArray::create();
    uint32_t entries = _qumb_sys_drv.count;
    // One element more than needed, so that an empty table does not ask for zero bytes, for which
    // calloc may return null and trip the assertion below.
    auto* category_of = static_cast<uint32_t*>(calloc(entries + 1, sizeof(uint32_t)));
    g_by_category = static_cast<uint32_t*>(calloc(entries + 1, sizeof(uint32_t)));
    g_category_first = static_cast<uint32_t*>(calloc(entries + 1, sizeof(uint32_t)));
    g_category_count = static_cast<uint32_t*>(calloc(entries + 1, sizeof(uint32_t)));
    QUMB_ASSERT(category_of && g_by_category && g_category_first && g_category_count, kSource);
    for (uint32_t i = 0; i < entries; ++i) {
        QumbObject* category = _qumb_sys_drv.entries[i].category;
        // Entries without a category share the default one and so compete with each other for a
        // single start.
        if (!category) category = kQumbKeyDefault();
        uint32_t c = 0;
        while (c < g_categories->getCount() && !g_categories->getObject(c)->isEqualTo(category)) ++c;
        if (c == g_categories->getCount()) g_categories->addObject(category);
        category_of[i] = c;
        ++g_category_count[c];
    }
    // Running sum of the counts. Category 0 keeps the zero from calloc, so the loop starts at 1.
    for (uint32_t c = 1; c < g_categories->getCount(); ++c)
        g_category_first[c] = g_category_first[c - 1] + g_category_count[c - 1];
    auto* filled = static_cast<uint32_t*>(calloc(entries + 1, sizeof(uint32_t)));
    QUMB_ASSERT(filled, kSource);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t c = category_of[i];
        // filled counts what is already placed per category, which keeps the entries of a category
        // in table order.
        g_by_category[g_category_first[c] + filled[c]++] = i;
    }
    ::free(filled);
    ::free(category_of);
}

// Creates the queue on first use and returns the same one afterwards. If creation left a null
// pointer, the core stops with the getter's name in the message instead of handing null to a
// caller.
QumbDispatchQueue* queue(uint32_t which, const char* name, void (*make)(), const char* check) {
    call_once(&g_queue_once[which], make);
    QumbDispatchQueue* q = g_queues[which];
    if (!q) ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: %s", kSource, __LINE__, "q", check);
    (void)name;
    return q;
}

void make_config_queue() { g_queues[0] = QumbDispatchQueue::create("config", kQueueStack); }
void make_termination_queue() { g_queues[1] = QumbDispatchQueue::create("termination", kQueueStack); }
void make_global_queue() { g_queues[2] = QumbDispatchQueue::create("global", kQueueStack); }

void check_type(uint32_t type) {
    if (type >= sizeof(gNotifiers) / sizeof(gNotifiers[0]))
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: Invalid notification type", kSource, __LINE__,
                  "(size_t)type < (sizeof (gNotifiers) / sizeof(gNotifiers[0]))");
}

void notify(uint32_t type, QumbService* service) {
    check_type(type);
    mtx_lock(&g_registry_lock);
    // The copy lets handlers add or remove notifiers without disturbing this walk. A notifier
    // removed in the meantime is still in the copy, but invoke sees its cleared flag and skips it.
    QumbArray* copy = gNotifiers[type] ? QumbArray::create(gNotifiers[type]) : nullptr;
    mtx_unlock(&g_registry_lock);
    if (!copy) return;
    for (uint32_t i = 0; i < copy->getCount(); ++i) static_cast<QumbNotification*>(copy->getObject(i))->invoke(service);
    copy->release();
}

struct Candidate {
    const QumbDriverEntry* entry;
    uint32_t score;
};

// Scores the entries of one category, then tries them from the best down until one starts. A score
// of 0 means no match. The candidates array is shared by the calls for all categories and needs no
// clearing, because only the first n elements written here are read.
void match_category(QumbService* service, uint32_t c, Candidate* candidates) {
    QumbObject* category = g_categories->getObject(c);
    uint32_t n = 0;
    for (uint32_t k = 0; k < g_category_count[c]; ++k) {
        const QumbDriverEntry& entry = _qumb_sys_drv.entries[g_by_category[g_category_first[c] + k]];
        QUMB_ASSERT(entry.match, kSource);
        uint32_t score = entry.match(service, entry.argument);
        if (score) candidates[n++] = Candidate{&entry, score};
    }
    // Highest score first (insertion sort; ties in any order).
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && candidates[j - 1].score < candidates[j].score; --j) {
            Candidate t = candidates[j];
            candidates[j] = candidates[j - 1];
            candidates[j - 1] = t;
        }
    for (uint32_t i = 0; i < n; ++i) {
        const QumbDriverEntry* driver = candidates[i].entry;
        QUMB_ASSERT(driver->start, kSource);
        QumbService* started = driver->start(service, driver->argument);
        // A driver may still decline at this point, and the next best candidate gets its turn.
        if (!started) continue;
        started->setProperty(kQumbKeyScore(), uint64_t(candidates[i].score));
        started->setProperty(kQumbKeyCategory(), category, nullptr);
        // Drops the reference that start returned, after the last use of the pointer here.
        started->release();
        return;
    }
}

// Takes over one reference to the service and releases it at the end, so the caller must retain
// first. Notifiers hear of the service before a driver is started on it.
void match_drivers(QumbService* service) {
    notify(QumbServiceNotification::Publish, service);
    auto* candidates = static_cast<Candidate*>(calloc(_qumb_sys_drv.count + 1, sizeof(Candidate)));
    QUMB_ASSERT(candidates, kSource);
    for (uint32_t c = 0; c < g_categories->getCount(); ++c) match_category(service, c, candidates);
    ::free(candidates);
    service->release();
}

}  // namespace

mtx_t* qumb_registry_lock() { return &g_registry_lock; }

QumbDispatchQueue* getConfigQueue() { return queue(0, "config", make_config_queue, "getConfigQueue"); }
QumbDispatchQueue* getTerminationQueue() {
    return queue(1, "termination", make_termination_queue, "getTerminationQueue");
}
QumbDispatchQueue* getGlobalQueue() { return queue(2, "global", make_global_queue, "getGlobalQueue"); }

void qumb_driver_register(const QumbDriverEntry& entry) {
    // The last entry accepted goes to index 255.
    QUMB_ASSERT(_qumb_sys_drv.count < kQumbDriverTableCapacity, "QumbDriverTable");
    _qumb_sys_drv.entries[_qumb_sys_drv.count++] = entry;
}

QumbService* QumbService::getRoot() {
    mtx_lock(&g_registry_lock);
    QumbService* root = gRoot;
    // Retained while the lock is still held, so the caller gets a reference of its own and has to
    // release it. The result is null if there is no root.
    if (root) root->retain();
    mtx_unlock(&g_registry_lock);
    return root;
}

void QumbService::registerService(uint32_t async) {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] registerService (async:%d)", className(), this, async);
    call_once(&g_lists_once, make_lists);
    if (!qumb_cast<QumbService>(this))
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: Cannot dynamic cast QumbService: %s", kSource, __LINE__,
                  "_QumbDynamicCast(QumbService::classTypeName(), this)", className());
    mtx_lock(&g_registry_lock);
    // Looks for the same object, not an equal one, so registering again does not list a service
    // twice.
    if (!g_registry->containsIdentical(this)) g_registry->addObject(this);
    mtx_unlock(&g_registry_lock);
    lock();
    // The old bit is read and the new one set under one lock, so of two threads registering the
    // same service just one sees a first registration.
    bool again = state_ & kQumbServiceRegistered;
    state_ |= kQumbServiceRegistered;
    unlock();
    // Must be set before matching starts: builtinNodeMatch looks for it and returns 0, so a
    // repeated registration does not start the built-in nodes a second time.
    if (again) setProperty(kQumbKeyReRegistered(), QumbTrueValue(), nullptr);
    // This reference keeps the service alive until match_drivers releases it, which for an
    // asynchronous call happens later on the config queue.
    retain();
    if (!async) {
        match_drivers(this);
        return;
    }
    getConfigQueue()->dispatchAsync([this] {
        match_drivers(this);
        return true;
    });
}

// ---- notifications ----

void QumbServiceNotification::invoke(QumbService* service) {
    if (!__atomic_load_n(&enabled_, __ATOMIC_ACQUIRE)) return;
    // The handler may remove the notification and drop its references, so one is held until the
    // call is over.
    retain();
    handler_.invoke_or(false, type_, service, this);
    release();
}

void QumbServiceNotification::remove() {
    // The flag is cleared first, so a walk that already copied the list skips this notifier. A
    // handler call that has passed the check in invoke still runs to its end.
    __atomic_store_n(&enabled_, false, __ATOMIC_RELEASE);
    mtx_lock(&g_registry_lock);
    if (gNotifiers[type_] && gNotifiers[type_]->containsIdentical(this)) gNotifiers[type_]->removeObject(this);
    mtx_unlock(&g_registry_lock);
}

void QumbServiceNotification::free() {
    handler_.reset();
    QumbNotification::free();
}

QumbServiceNotification* QumbServiceAddNotification(
    uint32_t type, std::function<bool(uint32_t, QumbService*, QumbServiceNotification*)> handler) {
    check_type(type);
    auto* notification = qumb_create<QumbServiceNotification>("QumbServiceNotification", type);
    notification->handler_.set_function(std::move(handler));
    QumbArray* registered = nullptr;
    mtx_lock(&g_registry_lock);
    if (!gNotifiers[type]) gNotifiers[type] = QumbArray::create();
    gNotifiers[type]->addObject(notification);
    // The notifier is added and the registry copied under one lock, so a service registered at the
    // same time is not missed. It may be reported twice, though: once from this copy and once by
    // its own matching. The registry is null before the first registration, and then there is
    // nothing to replay.
    if (type == QumbServiceNotification::Publish && g_registry) registered = QumbArray::create(g_registry);
    mtx_unlock(&g_registry_lock);
    if (registered) {
        notification->retain();
        for (uint32_t i = 0; i < registered->getCount(); ++i) {
            auto* service = static_cast<QumbService*>(registered->getObject(i));
            // Services already being terminated are left out of the replay.
            if (!(service->getState() & kQumbServiceInactive)) notification->invoke(service);
        }
        notification->release();
        registered->release();
    }
    return notification;
}

QumbServiceNotification* QumbService::addNotification(
    uint32_t type, std::function<bool(uint32_t, QumbService*, QumbServiceNotification*)> handler) {
    return QumbServiceAddNotification(type, std::move(handler));
}

// ---- built-in node personalities ----

uint32_t builtinNodeMatch(QumbService* service, void* record) {
    // copyProperty returns a reference, or null if the property is not set. The result is compared
    // by address with the shared true object before it is released.
    QumbObject* again = service->copyProperty(kQumbKeyReRegistered(), nullptr);
    bool re_registered = again == QumbTrueValue();
    if (again) again->release();
    if (re_registered) return 0;
    auto* personality = static_cast<QumbNodePersonality*>(record);
    // A personality with a provider matches that very service, and one without matches the root.
    // The score is 1, the lowest that counts as a match.
    if (personality->provider) return service == personality->provider ? 1 : 0;
    return service == QumbService::gRoot ? 1 : 0;
}

QumbService* builtinNodeStart(QumbService* service, void* record) {
    auto* personality = static_cast<QumbNodePersonality*>(record);
    return service->attachClient(personality->client, nullptr);
}

// ---- termination ----

void qumb_visit_for_termination(QumbService* s, QumbArray* list) {
    s->lock();
    // Stops at a service that is already on its way out. A child reachable through two parents is
    // therefore listed once.
    if (s->inactive()) {
        s->unlock();
        return;
    }
    // Without providers the service goes. With providers it is enough that one of them takes it
    // along.
    bool goes = true;
    QumbArray* providers = s->services_[kQumbServiceProviders];
    for (uint32_t i = 0; providers && i < providers->getCount(); ++i) {
        goes = s->terminatesWithProvider(static_cast<QumbService*>(providers->getObject(i)));
        if (goes) break;
    }
    if (!goes) {
        s->unlock();
        return;
    }
    // Marked in the same locked section as the check above, so two concurrent terminations cannot
    // both list the service. The children are copied here too, for the walk after unlocking.
    s->state_ |= kQumbServiceInactive | kQumbServiceTerminationRequested;
    QumbArray* children =
        s->services_[kQumbServiceChildren] ? QumbArray::create(s->services_[kQumbServiceChildren]) : nullptr;
    s->unlock();
    list->addObject(s);
    // Comes after the unlock because notify takes the registry lock, which must not be taken under
    // a service lock.
    notify(QumbServiceNotification::Terminate, s);
    if (!children) return;
    for (uint32_t i = 0; i < children->getCount(); ++i)
        qumb_visit_for_termination(static_cast<QumbService*>(children->getObject(i)), list);
    children->release();
}

bool QumbService::terminate() {
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] terminate [state:%x]", className(), this, getState());
    QumbArray* list = QumbArray::create();
    qumb_visit_for_termination(this, list);
    // An empty list means that this service was inactive already or does not go, so no second
    // phase is queued.
    if (list->getCount() == 0) {
        list->release();
        return true;
    }
    // The list passes to the second phase, which releases it. Until then it keeps the services
    // alive.
    getTerminationQueue()->dispatchAsync([list] {
        ::qumb_terminate_phase2(list);
        return true;
    });
    return true;
}

namespace {

// The workloop a service's termination steps run in: its provider's, or
// its own without a provider.
QumbWorkloop* termination_workloop(QumbService* s, QumbService* provider) {
    return provider ? provider->getWorkloop() : s->getWorkloop();
}

// The step has to be finished when this returns, since the callers capture local variables by
// reference and read defer right afterwards.
void run_gated(QumbWorkloop* workloop, const std::function<uint32_t()>& step) {
    if (workloop) workloop->runAction(step);
    else step();
}

}  // namespace

void qumb_terminate_phase2(QumbArray* list) {
    QUMB_DEBUG(kSource, "[Qumb]handleTerminate");
    uint32_t n = list->getCount();
    // Parents come before their children in the list. For a root with the children first and
    // second, and grandchild below first, the order is root, first, grandchild, second.
    for (uint32_t i = 0; i < n; ++i) {
        auto* s = static_cast<QumbService*>(list->getObject(i));
        QumbService* provider = s->getProvider();
        run_gated(termination_workloop(s, provider), [&] {
            s->willTerminate(provider);
            return 0u;
        });
    }
    // The same list backwards, so children finish before their parents: second, grandchild, first,
    // root.
    for (uint32_t i = n; i-- > 0;) {
        auto* s = static_cast<QumbService*>(list->getObject(i));
        QumbService* provider = s->getProvider();
        s->messageRelatives(kQumbServiceClients, kQumbMessageServiceIsTerminated, nullptr);
        bool defer = false;
        run_gated(termination_workloop(s, provider), [&] {
            s->didTerminate(provider, &defer);
            return 0u;
        });
        if (defer) QUMB_DEBUG(kSource, "[Qumb][%s:%p] deferred termination", s->className(), s);
        s->lock();
        // Set only after didTerminate has returned. The base didTerminate asks for this bit, so
        // its first call does not schedule a finalization on top of the one below.
        s->state_ |= kQumbServiceDidTerminate | (defer ? uint32_t(kQumbServiceTerminationDeferred) : 0u);
        s->unlock();
    }
    for (uint32_t i = n; i-- > 0;) qumb_finalize_terminate(static_cast<QumbService*>(list->getObject(i)));
    list->release();
}

void qumb_finalize_terminate(QumbService* s) {
    QUMB_DEBUG(kSource, "[Qumb]finalizeTerminate for [%s:%p]", s->className(), s);
    bool newly = false;
    s->lock();
    // Goes ahead only if the service is neither deferred nor open. The finalized bit is set under
    // the same lock, so a second request ends here and stop runs once.
    if (!(s->state_ & (kQumbServiceTerminationDeferred | kQumbServiceFinalized)) && !s->isOpen(nullptr)) {
        s->state_ |= kQumbServiceFinalized;
        newly = true;
    }
    s->unlock();
    if (!newly) return;
    // Detaching and leaving the registry both give up references, and the service is still used
    // after them.
    s->retain();
    QumbService* provider = s->getProvider();
    QumbWorkloop* workloop = termination_workloop(s, provider);
    // Unlike the two steps of the second phase, stopping has no fallback without a workloop: the
    // core stops.
    if (!workloop)
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: 0x%lx 0x%lx", kSource, __LINE__, "workloop", (unsigned long)s,
                  (unsigned long)provider);
    workloop->runAction([&] {
        s->stop(provider);
        if (provider) s->detach(provider);
        return 0u;
    });
    QUMB_DEBUG(kSource, "[Qumb][%s:%p] unregisterService", s->className(), s);
    mtx_lock(&g_registry_lock);
    if (g_registry && g_registry->containsIdentical(s)) g_registry->removeObject(s);
    mtx_unlock(&g_registry_lock);
    s->release();
}

void qumb_schedule_finalize(QumbService* service) {
    // Held until the queued block has run, because the caller may drop its own reference before
    // that.
    service->retain();
    getTerminationQueue()->dispatchAsync([service] {
        qumb_finalize_terminate(service);
        service->release();
        return true;
    });
}

// Serves both the first call in the second phase and a later one that ends a deferral. A subclass
// that sets defer leaves the state untouched here. When called again with defer false, the old
// state has all three bits and finalization is scheduled, unless the service is still open.
void QumbService::didTerminate(QumbService*, bool* defer) {
    if (*defer) return;
    lock();
    uint32_t old = state_;
    state_ &= ~kQumbServiceTerminationDeferred;
    uint32_t due = kQumbServiceTerminationDeferred | kQumbServiceTerminationRequested | kQumbServiceDidTerminate;
    bool finalize = (old & due) == due && !isOpen(nullptr);
    unlock();
    if (finalize) qumb_schedule_finalize(this);
}

// ---- registry dump ----

namespace {

void print_service(QumbService* s, char* indent, size_t depth) {
    QumbObject* name = s->copyProperty(kQumbKeyName(), nullptr);
    auto* text = qumb_cast<QumbString>(name);
    qumb_log(kQumbLogDump, kSource, __LINE__, "[Qumb]%s+-o %s:%p '%s' <state:0x%x retain:%d>", indent, s->className(),
             s, text ? text->getCStringNoCopy() : "???", s->getState(), s->getRetainCount());
    if (name) name->release();
    QumbArray* children = s->copyRelatives(kQumbServiceChildren);
    if (!children) return;
    size_t at = depth * 2;
    // The buffer has 512 bytes. At depth 254 the blanks go to 508 and 509 and the end mark to 510.
    // At depth 255 the condition fails, so children below that are not printed.
    for (uint32_t i = 0; i < children->getCount() && at + 2 < 512; ++i) {
        indent[at] = ' ';
        indent[at + 1] = ' ';
        indent[at + 2] = 0;
        print_service(static_cast<QumbService*>(children->getObject(i)), indent, depth + 1);
        // Cuts the prefix back to this level, since the siblings share the one buffer.
        indent[at] = 0;
    }
    children->release();
}

}  // namespace

void QumbService::printRegistry() {
    mtx_lock(&g_registry_lock);
    if (qumb_log_enabled(kQumbLogRegistry))
        qumb_log(kQumbLogRegistry, kSource, __LINE__, "[Qumb]Services:%zu",
                 size_t(g_registry ? g_registry->getCount() : 0));
    auto* indent = static_cast<char*>(calloc(1, 512));
    // Without the buffer or a root the tree is left out, and the count above may still have been
    // logged.
    if (indent && gRoot) print_service(gRoot, indent, 0);
    ::free(indent);
    mtx_unlock(&g_registry_lock);
}
