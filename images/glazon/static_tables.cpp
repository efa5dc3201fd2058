// The display image's static initialisers, in slot order, and the start-up
// tree of this build: "endpoints" under the root and "ap-route" under it,
// attached by the driver table when their providers register. The display
// subsystems fill their own slots as they land.
#include "display/runtime/service/qumb_driver_table.h"
#include "display/runtime/startup/static_init.h"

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

QumbNodePersonality g_endpoints;
QumbNodePersonality g_ap_route;

StartupNode* make_node(const char* name) {
    QumbDictionary* properties = QumbDictionary::create();
    QumbString* text = QumbString::withCStringNoCopy(name);
    properties->setObject(kQumbKeyName(), text);
    text->release();
    return new StartupNode(properties);
}

void register_node(QumbNodePersonality* record, QumbService* provider, QumbService* node, const char* name) {
    *record = {provider, node};
    qumb_driver_register({builtinNodeMatch, builtinNodeStart, record, QumbString::withCStringNoCopy(name)});
}

void build_service_tree() {
    StartupNode* endpoints = make_node("endpoints");
    StartupNode* ap_route = make_node("ap-route");
    register_node(&g_endpoints, nullptr, endpoints, "endpoints");
    register_node(&g_ap_route, endpoints, ap_route, "ap-route");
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
