// The AV model's real video interface on a test service that records its
// link commands and pass-throughs, and a VideoInterfaceVidra whose client
// callback records what reaches the pipeline.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "display/av/interfaces/tests/interface_fixture.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/video/video_interface_vidra.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace vidra_test {

using avif_test::calls;

// A panel's service: the link reads up once started, down once stopped.
class PanelService : public avif_test::TileService {
public:
    bool up = false;
    uint32_t psr = 0;  // what "supports self refresh" answers
    uint32_t startStatus = 0;
    uint16_t dscBpp = 0;  // non-zero: the prepare chooses compression at this rate
    std::vector<uint32_t> temperatures;

    uint32_t prepareLink(LyxAVLinkRecord* l, uint32_t s, uint32_t o) override {
        if (dscBpp && !l->data.video.dscBitsPerPixel) {
            l->data.video.flags |= 1;
            l->data.video.dscBitsPerPixel = dscBpp;
        }
        return TileService::prepareLink(l, s, o);
    }
    bool getLinkStatus(uint32_t type, uint32_t source) override { return up && type == 1 && source == 0; }
    uint32_t startLink(LyxAVLinkRecord* l, uint32_t s, uint32_t o) override {
        if (startStatus) return startStatus;
        uint32_t status = TileService::startLink(l, s, o);
        up = up || status == 0;
        return status;
    }
    uint32_t stopLink(LyxAVLinkRecord* l, uint32_t s, uint32_t o) override {
        up = false;
        return TileService::stopLink(l, s, o);
    }
    uint32_t passThrough1() override { return psr; }
    uint32_t passThrough2() override { return note("enterPSR"); }
    uint32_t passThrough3() override { return note("exitPSR"); }
    uint32_t passThrough4(uint32_t v) override { return note("flag0 " + std::to_string(v)); }
    uint32_t passThrough5(uint32_t v) override { return note("byte " + std::to_string(v)); }
    uint32_t passThrough6(uint32_t v) override { return note("value " + std::to_string(v)); }
    uint32_t passThrough7(uint32_t v) override { return note("flag1 " + std::to_string(v)); }
    uint32_t passThrough8(uint32_t v) override { return note("level " + std::to_string(v)); }
    uint32_t passThrough9(uint32_t v) override { return note("flag2 " + std::to_string(v)); }
    uint32_t setScreenVirtualTemperature(uint32_t value) override {
        temperatures.push_back(value);
        return 0;
    }

private:
    uint32_t note(const std::string& s) {
        calls().push_back(s);
        return 0;
    }
};

struct Element {
    uint32_t id, score;
    bool valid;
    uint32_t encoding = 0;  // colour elements
};

// An interface offering 1080p timings and 8-bit RGB colours.
inline QumbDictionary* panelProperties(std::vector<Element> timings, std::vector<Element> colours, uint32_t depth = 8) {
    QumbDictionary* props = QumbDictionary::create();
    QumbArray* t = QumbArray::create();
    QumbArray* c = QumbArray::create();
    for (const Element& e : timings) {
        LyxAVVideoTimingElement* element = LyxAVVideoTimingElement::withCEAShortID(16, true);
        element->setID(e.id);
        element->setVirtual(!e.valid);
        element->setScore(e.score);
        t->addObject(element);
        element->release();
    }
    for (const Element& e : colours) {
        LyxAVVideoColorData data{depth, e.encoding, 1, 1, 0, 0, {0, 0}};
        LyxAVVideoColorElement* element =
            LyxAVVideoColorElement::withData(&data, 1, nullptr, nullptr, nullptr, nullptr);
        element->setID(e.id);
        element->setVirtual(!e.valid);
        element->setScore(e.score);
        c->addObject(element);
        element->release();
    }
    QumbDictionary* attributes = QumbDictionary::create();
    props->setObject("TimingElements", t);
    props->setObject("ColorElements", c);
    props->setObject("DisplayAttributes", attributes);
    for (QumbObject* o :
         {static_cast<QumbObject*>(t), static_cast<QumbObject*>(c), static_cast<QumbObject*>(attributes)})
        o->release();
    return props;
}

// One panel link: the service on its provider, the interface published on demand.
struct Panel {
    QumbService* provider;
    PanelService* service;
    LyxAVSimpleVideoInterface* interface = nullptr;
    Panel() {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
        service = new PanelService();
        provider->attachClient(service, nullptr);
    }
    // Attached, started and so published.
    LyxAVSimpleVideoInterface* publish(QumbDictionary* props) {
        interface = new LyxAVSimpleVideoInterface();
        if (!service->attachClient(interface, props)) interface = nullptr;
        props->release();
        return interface;
    }
};

// What reached the pipeline, in order with the link commands.
struct Events {
    uint32_t answer4 = 0;  // what the pipeline answers the compression set-up
    static uint32_t record(void* reference, uint32_t event, uint64_t a, uint64_t b) {
        calls().push_back("event " + std::to_string(event) + " " + std::to_string(a) + " " + std::to_string(b));
        return event == 4 ? static_cast<Events*>(reference)->answer4 : 0;
    }
};

// The display-link byte of the provider's configuration word.
// The display service's stand-in, with a node's properties.
class DisplayNode : public QumbService {
public:
    DisplayNode() : QumbService(QumbDictionary::create()) {}
};

class TestVidra : public GLB::VideoInterfaceVidra {
public:
    explicit TestVidra(uint32_t linkConfig = 0) : config_(linkConfig), client_(new DisplayNode()) {}
    // The display service's stand-in: its properties are the display node's.
    QumbService* display() { return client_; }
    void free() override {
        GLB::VideoInterfaceVidra::free();
        client_->release();
    }

protected:
    uint32_t link_config_word() override { return config_; }
    QumbService* av_client() override { return client_; }

private:
    uint32_t config_;
    QumbService* client_;
};

inline TestVidra* make_vidra(Events* events, uint32_t linkConfig = 0) {
    auto* vidra = new TestVidra(linkConfig);
    GLB::UPIOSvcProxy* provider = GLB::UPIOSvcProxy::withService(GLB::fourcc("PROV"));
    bool ok = vidra->init(provider, Events::record, events, false);
    provider->release();
    if (ok) return vidra;
    vidra->release();
    return nullptr;
}

// Lets the notification, the gate and the scheduler threads run.
inline void settle() { QumbSleepMilliseconds(20); }

}  // namespace vidra_test
