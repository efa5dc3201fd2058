// Services of the tests: a node that notes its lifecycle calls, and the
// root on a workloop of its own.
#pragma once
#include <string>
#include <vector>

#include "display/runtime/service/qumb_driver_table.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/thread.h"

namespace service_test {

inline std::vector<std::string> g_notes;
inline void note(const std::string& s) { g_notes.push_back(s); }

class TestNode : public QumbService {
public:
    static TestNode* make(const char* name, bool registers = true) {
        QumbDictionary* properties = QumbDictionary::create();
        QumbString* n = QumbString::withCString(name);
        properties->setObject(kQumbKeyName(), n);
        n->release();
        auto* node = new TestNode(properties);
        node->name_ = name;
        node->registers_ = registers;
        return node;
    }
    bool start(QumbService* provider) override {
        note("start " + name_);
        if (fail_start_) return false;
        QumbService::start(provider);
        if (registers_) registerService(0);
        return true;
    }
    void stop(QumbService* provider) override {
        QumbWorkloop* w = provider ? provider->getWorkloop() : getWorkloop();
        note("stop " + name_ + (w && w->inGate() ? " in gate" : " outside the gate"));
    }
    void willTerminate(QumbService* provider) override {
        QumbWorkloop* w = provider ? provider->getWorkloop() : getWorkloop();
        note("willTerminate " + name_ + (w && w->inGate() ? " in gate" : " outside the gate"));
    }
    void didTerminate(QumbService* provider, bool* defer) override {
        note("didTerminate " + name_);
        *defer = defer_;
        QumbService::didTerminate(provider, defer);
    }
    void message(uint32_t type, void*, QumbService* sender) override {
        note("message " + name_ + " 0x" + std::to_string(type == kQumbMessageServiceIsTerminated) + " from " +
             static_cast<TestNode*>(sender)->name_);
    }
    bool handlePowerStateChange(const uint32_t*, const uint32_t* change, void*) override {
        note("power " + name_ + " " + std::to_string(change[1]));
        return true;
    }
    bool handleOpen(QumbService* client) override {
        note("handleOpen " + name_);
        return QumbService::handleOpen(client);
    }
    std::string name_;
    bool registers_ = true;
    bool fail_start_ = false;
    bool defer_ = false;

private:
    explicit TestNode(QumbDictionary* properties) : QumbService(properties) {}
};

inline std::string state_of(QumbService* s) {
    char text[16];
    snprintf(text, sizeof text, "0x%02x", s->getState());
    return text;
}

// The root on a workloop "main" of its own (not started yet).
inline QumbRootService* make_root() {
    QumbWorkloop* loop = QumbWorkloop::create(nullptr, "main", 16384);
    QumbRootService* root = QumbRootService::create(loop);
    loop->release();
    return root;
}

// Lets the queues' threads (priority 15) run.
inline void let_queues_run() { ZIV_scheduler_pause(2000); }

}  // namespace service_test
