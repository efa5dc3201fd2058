// QumbService, the node of the display firmware's service registry: three
// copy-on-write relation lists (children, providers, clients), a property
// dictionary, a recursive lock guarding both and the state word, a workloop
// and an identity. Registration, matching, notifications and termination
// are in qumb_registry.cpp. Subclasses append their virtual operations after
// handleClose; the order below is kept.
#pragma once
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/thread_cond.h"

class QumbService;
class QumbServiceNotification;
QumbServiceNotification* QumbServiceAddNotification(
    uint32_t type, std::function<bool(uint32_t, QumbService*, QumbServiceNotification*)> handler);
void qumb_finalize_terminate(QumbService* service);
void qumb_terminate_phase2(QumbArray* list);
void qumb_visit_for_termination(QumbService* service, QumbArray* list);

enum QumbServiceRelation : uint32_t {
    kQumbServiceChildren = 0,
    kQumbServiceProviders = 1,
    kQumbServiceClients = 2,
};

enum QumbServiceState : uint32_t {
    kQumbServiceInactive = 0x01,
    kQumbServiceTerminationDeferred = 0x02,
    kQumbServiceTerminationRequested = 0x04,
    kQumbServiceDidTerminate = 0x08,
    kQumbServiceFinalized = 0x10,
    kQumbServiceRegistered = 0x20,
};

// Sent to the clients of a terminating service.
constexpr uint32_t kQumbMessageServiceIsTerminated = 0x40000010;

namespace QumbPowerTarget {
constexpr uint32_t TargetSystemLocal = 0;
}
namespace QumbPowerStateChange {
constexpr uint32_t StateOn = 8;
}

class QumbService : public QumbObject {
    QUMB_DECLARE_CLASS(QumbService)
public:
    using RelativeBlock = std::function<bool(QumbObject*)>;

    static QumbService* gRoot;
    // The root with a reference for the caller (null before start-up).
    static QumbService* getRoot();

    bool serialize(QumbSerialize* serializer) const override;
    // The description `serialize` writes, without "children": properties,
    // class, id, state, retain and the clients by their ids.
    QumbDictionary* copyDescription() const;
    void free() override;

    virtual void message(uint32_t type, void* argument, QumbService* sender);
    virtual void willTerminate(QumbService* provider);
    // May ask to defer by setting *defer; the base completes a deferred
    // termination when called with *defer false.
    virtual void didTerminate(QumbService* provider, bool* defer);
    virtual bool init(QumbDictionary* properties);
    virtual bool attach(QumbService* provider);
    virtual void detach(QumbService* provider);
    virtual bool start(QumbService* provider);
    virtual void stop(QumbService* provider);
    virtual bool terminate();
    virtual bool open(QumbService* client);
    virtual void close(QumbService* client);
    virtual bool terminatesWithProvider(QumbService* provider);
    virtual QumbWorkloop* getWorkloop();
    virtual QumbObject* copyProperty(const QumbObject* key, QumbService* requester);
    virtual QumbObject* copyPropertySearch(const QumbObject* key, uint32_t flags, QumbService* requester);
    virtual uint32_t setProperty(const QumbObject* key, const QumbObject* value, QumbService* requester);
    virtual QumbDictionary* copyProperties();
    virtual uint32_t getServiceID() const { return id_; }
    virtual bool handlePowerStateChange(const uint32_t* target, const uint32_t* change, void* completion);
    virtual bool handleOpen(QumbService* client);
    virtual void handleClose(QumbService* client);

    // Non-virtual helpers.
    bool init() override { return init(nullptr); }
    QumbObject* copyProperty(const char* key);
    uint32_t setProperty(const QumbObject* key, uint64_t value);
    uint32_t setProperty(const char* key, const QumbObject* value);
    void detachChild(QumbService* child);
    void setWorkloop(QumbWorkloop* workloop);
    QumbService* getProvider();
    bool isOpen(QumbService* client);
    void applyToRelatives(const RelativeBlock& block, uint32_t relation);
    void messageRelatives(uint32_t relation, uint32_t type, void* argument);
    // A copy of one relation list (null when none), for the caller.
    QumbArray* copyRelatives(uint32_t relation);
    uint32_t getState();
    QumbService* attachClient(QumbService* client, QumbDictionary* properties);
    void powerStateChange(const uint32_t* target, const uint32_t* change, void* completion);

    // Registration, matching and termination (qumb_registry.cpp).
    void registerService(uint32_t async);
    static void printRegistry();
    static QumbServiceNotification* addNotification(
        uint32_t type, std::function<bool(uint32_t, QumbService*, QumbServiceNotification*)> handler);

protected:
    // Adopts `properties` (the caller's reference; null allowed).
    explicit QumbService(QumbDictionary* properties = nullptr);
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    friend void qumb_terminate_phase2(QumbArray* list);
    friend void qumb_finalize_terminate(QumbService* service);
    friend void qumb_visit_for_termination(QumbService* service, QumbArray* list);

    void lock() { mtx_lock(&lock_); }
    void unlock() { mtx_unlock(&lock_); }
    // Replaces a relation list under the lock; returns the old one, which
    // the caller releases after unlocking.
    QumbArray* replace(uint32_t relation, QumbArray* list);
    bool inactive() const { return state_ & kQumbServiceInactive; }

    QumbArray* services_[3] = {nullptr, nullptr, nullptr};
    QumbDictionary* properties_;
    mtx_t lock_;
    QumbWorkloop* workloop_ = nullptr;
    uint32_t id_ = 0;
    uint32_t state_ = 0;
};

// The root of the tree: the main workloop's service, created once.
class QumbRootService : public QumbService {
    QUMB_DECLARE_CLASS(QumbRootService)
public:
    // Creates, initialises and stores the root; a second root stops the core.
    static QumbRootService* create(QumbWorkloop* workloop);
    QumbWorkloop* getWorkloop() override { return root_workloop_; }
    bool start(QumbService* provider) override;
    void free() override;

protected:
    explicit QumbRootService(QumbWorkloop* workloop) : root_workloop_(workloop) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    QumbWorkloop* root_workloop_;
};

// The registry lock (recursive): gRoot's read, the registry list and the
// notifier lists.
mtx_t* qumb_registry_lock();
// Runs finalizeTerminate for the service on the termination queue.
void qumb_schedule_finalize(QumbService* service);
void qumb_finalize_terminate(QumbService* service);

// The process-wide queues, created on first use (16 KiB stacks).
QumbDispatchQueue* getConfigQueue();
QumbDispatchQueue* getTerminationQueue();
QumbDispatchQueue* getGlobalQueue();

// Service notifications: a publish notification sees every service already
// registered and every one registered later; a terminate notification every
// service that termination takes.
class QumbNotification : public QumbObject {
    QUMB_DECLARE_CLASS(QumbNotification)
public:
    virtual void invoke(QumbService* service) = 0;
    virtual void remove() = 0;

protected:
    QumbNotification() = default;
};

class QumbServiceNotification : public QumbNotification {
    QUMB_DECLARE_CLASS(QumbServiceNotification)
public:
    enum Type : uint32_t { Publish = 0, Terminate = 1 };
    using Handler = QumbHandler<bool(uint32_t, QumbService*, QumbServiceNotification*)>;
    void invoke(QumbService* service) override;
    void remove() override;
    void free() override;
    uint32_t type() const { return type_; }

private:
    friend QumbServiceNotification* QumbServiceAddNotification(
        uint32_t, std::function<bool(uint32_t, QumbService*, QumbServiceNotification*)>);
    explicit QumbServiceNotification(uint32_t type) : type_(type) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    bool enabled_ = true;
    uint32_t type_;
    Handler handler_;
};

// Adds a notification (the caller owns the returned reference).
QumbServiceNotification* QumbServiceAddNotification(
    uint32_t type, std::function<bool(uint32_t, QumbService*, QumbServiceNotification*)> handler);

// The driver table: match and start functions per category, filled by the
// static initialisers before main (qumb_driver_table.h).
struct QumbDriverEntry {
    uint32_t (*match)(QumbService* service, void* argument);
    QumbService* (*start)(QumbService* service, void* argument);  // retained, or null
    void* argument;
    QumbObject* category;  // null: "default"
};

// A built-in node's personality: attached under `provider` (the root when
// null) as `client`.
struct QumbNodePersonality {
    QumbService* provider;
    QumbService* client;
};
uint32_t builtinNodeMatch(QumbService* service, void* record);
QumbService* builtinNodeStart(QumbService* service, void* record);

// Shared constant keys.
QumbStaticString* kQumbKeyName();
QumbStaticString* kQumbKeyScore();
QumbStaticString* kQumbKeyCategory();
QumbStaticString* kQumbKeyDefault();
QumbStaticString* kQumbKeyReRegistered();
