// The display image's static initialisers, in slot order, and the service
// tree of this build: the framework's own services (system, test) under a
// stand-in for the platform expert, and "endpoints" with "ap-route" and
// the endpoint nodes, attached by the driver table when their providers
// register. The display subsystems fill their own slots as they land.
//
// The thirteen shared-memory endpoints are built as remote arbiters that
// wait for the host's ready, with options 0 and 16 KiB rings: the host
// hands each one a 32 KiB buffer on request (docs/display.md).
#include "display/runtime/service/qumb_driver_table.h"
#include "display/runtime/startup/static_init.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/system/qumb_remote_memory.h"
#include "display/runtime/system/qumb_system_service.h"

namespace {

// A node of the start-up tree: registers once started, so that the nodes
// under it are attached in turn.
class StartupNode : public QumbService {
public:
    explicit StartupNode(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override {
        if (!QumbService::start(provider)) return false;
        registerService(0);
        return true;
    }
};

// Stands in for the display service's start, which brings the host link
// up, until that service lands: the link's set-up runs on the global queue
// (it waits for the host's acknowledgement). "A001" and "A500" are the
// two callee selectors this build serves: the first answers its one byte
// 1, the second quiesces the link for a power-down.
uint32_t answer_one(LinkState*, const void*, uint32_t, void* output, uint32_t output_size) {
    if (output_size) static_cast<uint8_t*>(output)[0] = 1;
    return 0;
}

class LinkStandIn : public QumbDTService {
public:
    explicit LinkStandIn(QumbDictionary* properties) : QumbDTService(properties) {}
    bool startDTService(QumbService*) override {
        link_register_callee(link_selector("A001"), answer_one);
        link_register_callee(link_selector("A500"), link_quiesce);
        getGlobalQueue()->dispatchAsync([] {
            uint32_t status = link_setup();
            QUMB_LOG(status ? kQumbLogError : kQumbLogNote, "ap_link", "ap_link: set-up: 0x%x", status);
            return true;
        });
        return true;
    }
};

constexpr size_t kNodes = 40;
QumbNodePersonality g_nodes[kNodes];
size_t g_node_count;

QumbDictionary* node_properties(const char* name, uint32_t phandle) {
    QumbDictionary* properties = QumbDictionary::create();
    QumbString* text = QumbString::withCStringNoCopy(name);
    QumbNumber* number = QumbNumber::create(phandle);
    properties->setObject(kQumbKeyName(), text);
    properties->setObject(kQumbKeyPhandle(), number);
    text->release();
    number->release();
    return properties;
}

void set_number(QumbDictionary* properties, QumbObject* key, uint64_t value) {
    QumbNumber* number = QumbNumber::create(value);
    properties->setObject(key, number);
    number->release();
}

void set_text(QumbDictionary* properties, const char* key, const char* value) {
    QumbString* text = QumbString::withCStringNoCopy(value);
    properties->setObject(key, text);
    text->release();
}

template <class T>
T* add(QumbService* provider, T* node, const char* name) {
    QumbNodePersonality* record = &g_nodes[g_node_count++];
    *record = {provider, node};
    qumb_driver_register({builtinNodeMatch, builtinNodeStart, record, QumbString::withCStringNoCopy(name)});
    return node;
}

struct SharedEndpoint {
    uint32_t phandle;
    const char* name;
    uint8_t number;
    const char* transport;  // the kernel's name of the endpoint
    bool create_workloop;
};
const SharedEndpoint kSharedEndpoints[] = {
    {51, "system-ep", 32, "system", false},
    {54, "test-ep", 33, "test", false},
    {55, "lyxexpert-ep", 34, "lyxexpert", false},
    {56, "disp0-ep", 35, "disp0", false},
    {57, "lyxav-controller-ep", 36, "lyxav-controller", false},
    {58, "lyxav-power-ep", 37, "lyxav-power", false},
    {59, "lyxav-sac-ep", 38, "lyxav-sac", false},
    {60, "lyxav-device-ep", 39, "lyxav-device", false},
    {61, "lyxav-service-ep", 40, "lyxav-service", false},
    {62, "lyxav-interface-ep", 41, "lyxav-interface", false},
    {63, "lyxdptx-port-ep", 42, "lyxdptx-port", false},
    {65, "brq-ap-to-lyx-service-ep", 44, "brq-ap-to-lyx-service", false},
    {66, "allocator-ep", 45, "allocator", true},
};

const struct {
    uint32_t phandle;
    const char* name;
    uint8_t number;
} kBuiltinEndpoints[] = {
    {45, "management-ep", 0}, {46, "crashlog-ep", 1}, {47, "syslog-ep", 2},
    {48, "ktr-ep", 3},        {49, "report-ep", 4},   {50, "glb-link", 55},
};

QumbDictionary* client_properties(const char* name, uint32_t phandle, uint32_t endpoint) {
    QumbDictionary* properties = node_properties(name, phandle);
    set_number(properties, kQumbKeyEndpoint(), endpoint);
    return properties;
}

void build_service_tree() {
    // Stands in for the platform expert until it lands.
    auto* expert = add(nullptr, new QumbDTService(node_properties("lyxexpert-service", 1)), "lyxexpert-service");
    auto* system = add(expert, new QumbSystemService(node_properties("system", 5)), "system");
    add(system, new QumbSystemServiceClient(client_properties("system-opux", 6, 51)), "system-opux");
    auto* test = add(expert, new LyxTestService(node_properties("test-service", 9)), "test-service");
    add(test, new LyxTestEPClient(client_properties("test-opux", 10, 54)), "test-opux");

    add(nullptr, new LinkStandIn(node_properties("ap-link", 68)), "ap-link");

    auto* endpoints = add(nullptr, new StartupNode(node_properties("endpoints", 43)), "endpoints");
    static const uint8_t route_config[1] = {};
    auto* route = add(endpoints, new QumbMBIRoute(node_properties("ap-route", 44), route_config), "ap-route");
    for (const auto& e : kBuiltinEndpoints) {
        QumbDictionary* properties = node_properties(e.name, e.phandle);
        set_text(properties, "version", "1");
        add(route, new QumbBuiltinAPMailboxEndpoint(properties, e.number), e.name);
    }
    for (const SharedEndpoint& e : kSharedEndpoints) {
        QumbDictionary* properties = node_properties(e.name, e.phandle);
        if (e.create_workloop) properties->setObject(kQumbKeyCreateWorkloop(), QumbTrueValue());
        set_text(properties, "version", "1");
        QumbSharedMemoryEndpointConfig config = {e.number, e.transport, 0, false, true, 0, 0};
        auto* endpoint = add(route, new QumbMailboxRemoteSharedMemoryEndpoint(properties, config), e.name);
        if (e.phandle == 66) {
            QumbDictionary* client = client_properties("remote-allocator", 67, 66);
            QumbDictionary* interface = QumbDictionary::create();
            set_text(interface, "name", "qumb-remote-allocator");
            client->setObject(kQumbKeyEpIfProperties(), interface);
            interface->release();
            add(endpoint, new QumbRemoteMemoryDescriptorAllocator(client), "remote-allocator");
        }
    }
}

struct StaticInitializers {
    StaticInitializers() { qumb_run_static_initializers(); }
};
StaticInitializers g_static_initializers;

}  // namespace

const QumbStaticInitializer gQumbStaticInitializers[kQumbInitSlots] = {
    build_service_tree,  // kQumbInitServiceTree
    nullptr,             // kQumbInitFramework: its keys are built on first use
    nullptr,             // kQumbInitFramebuffer
    nullptr,             // kQumbInitPipeline
    nullptr,             // kQumbInitPipeBlocks
    nullptr,             // kQumbInitPlatformPipe
    nullptr,             // kQumbInitAudioVideo
    nullptr,             // kQumbInitOutputs
    nullptr,             // kQumbInitImage
};
