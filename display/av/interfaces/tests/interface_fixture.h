// Video interfaces on AV services that record the link commands they get
// and can be told to fail one; tiled displays of two tiles.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace avif_test {

// What every service of a test saw, in order: "<tile> <command> <hActive>".
inline std::vector<std::string>& calls() {
    // One list for the whole process, shared by all services so that the order between tiles can
    // be compared. Nothing here empties it, so entries from earlier work remain until a test
    // clears them.
    static std::vector<std::string> list;
    return list;
}

class TileService : public LyxAVService {
public:
    uint8_t tiled[40] = {};
    uint32_t tile[2] = {0, 0};
    bool isTiled = false;
    // The recorded commands run from 3 to 9, so the default 0 matches none and nothing fails.
    uint32_t failCommand = 0;       // the command this service refuses
    uint32_t failSource = ~0u;      // at this source only, when set
    std::vector<uint32_t> sources;  // of every command, in order
    // Keeps the options of the latest startLink; all ones means that none has come yet.
    uint32_t startOptions = ~0u;

    // Describes one row of columns tiles on a 3840 x 2160 display, with this service at the given
    // column. The row part of the location stays 0.
    void setTiled(uint32_t column, uint32_t columns) {
        isTiled = true;
        memcpy(tiled, "TOPOLOGY1", 9);
        uint32_t width = 3840, height = 2160, rows = 1;
        // The four 32-bit values fill bytes 24 to 39, the end of the 40-byte block, in native byte
        // order. Bytes 9 to 23 remain zero.
        memcpy(tiled + 24, &width, 4);
        memcpy(tiled + 28, &height, 4);
        memcpy(tiled + 32, &columns, 4);
        memcpy(tiled + 36, &rows, 4);
        tile[0] = column;
    }
    const uint8_t* getTiledDisplayInfo() override { return isTiled ? tiled : nullptr; }
    const uint32_t* getTileLocation() override { return isTiled ? tile : nullptr; }
    uint32_t getMaxSplitIndex() override { return 1; }
    uint32_t supportedSources = 1;  // a bit per source
    bool isSourceSupported(uint32_t, uint32_t source) override {
        // The shift is reached just for sources 0 to 2. The default mask 1 supports source 0
        // alone; a mask of 5 would support 0 and 2.
        return source <= 2 && (supportedSources >> source) & 1;
    }
    // Each link override passes its command number to record, 3 for prepare up to 9 for complete.
    // These numbers are what failCommand and the expected call strings refer to.
    uint32_t prepareLink(LyxAVLinkRecord* l, uint32_t s, uint32_t) override { return record(3, l, s); }
    uint32_t startLink(LyxAVLinkRecord* l, uint32_t s, uint32_t o) override {
        startOptions = o;
        return record(4, l, s);
    }
    uint32_t didStartLink(LyxAVLinkRecord* l, uint32_t s, uint32_t) override { return record(5, l, s); }
    uint32_t updateLink(LyxAVLinkRecord* l, uint32_t s, uint32_t) override { return record(6, l, s); }
    uint32_t willStopLink(LyxAVLinkRecord* l, uint32_t s, uint32_t) override { return record(7, l, s); }
    uint32_t stopLink(LyxAVLinkRecord* l, uint32_t s, uint32_t) override { return record(8, l, s); }
    uint32_t completeLink(LyxAVLinkRecord* l, uint32_t s, uint32_t) override { return record(9, l, s); }
    std::vector<uint32_t> passed;  // the values the pass-throughs carried
    uint32_t passThrough5(uint32_t v) override {
        passed.push_back(v);
        return 0;
    }
    bool queryProviderSource(uint32_t type, uint32_t source) override { return type == 1 && source == 2; }
    // Fills the value with one byte that tells tile and source apart: tile 1, source 2 gives 0xa0
    // + 4 + 2 = 0xa6.
    void copyLinkValue(uint32_t source, uint8_t out[32]) override { memset(out, int(0xa0 + tile[0] * 4 + source), 32); }

private:
    // Logs first and decides on failure afterwards, so a refused command appears in both lists
    // too. Tile 1 getting command 4 with 1920 active pixels adds "1 4 1920" to the shared list,
    // while the source goes to this service's own list.
    uint32_t record(uint32_t command, LyxAVLinkRecord* l, uint32_t source) {
        calls().push_back(std::to_string(tile[0]) + " " + std::to_string(command) + " " +
                          std::to_string(l->data.video.timing.horizontal.Active));
        sources.push_back(source);
        // With failSource left at all ones, the command fails at every source; otherwise just at
        // the one named.
        bool fail = command == failCommand && (failSource == ~0u || failSource == source);
        return fail ? 0xe00002bcu : 0u;
    }
};

// A client that only holds interfaces open.
class Holder : public QumbService {
public:
    Holder() : QumbService(nullptr) {}
};

// Builds the smallest set the tests need: one timing and one colour, both with ID 1. The caller
// releases the returned dictionary.
inline QumbDictionary* interfaceProperties() {
    QumbDictionary* props = QumbDictionary::create();
    QumbArray* timings = QumbArray::create();
    QumbArray* colors = QumbArray::create();
    QumbDictionary* attributes = QumbDictionary::create();
    LyxAVVideoTimingElement* t = LyxAVVideoTimingElement::withCEAShortID(16, true);
    LyxAVVideoColorData c{8, 0, 1, 1, 0, 0, {0, 0}};
    LyxAVVideoColorElement* color = LyxAVVideoColorElement::withData(&c, 1, nullptr, nullptr, nullptr, nullptr);
    t->setID(1);
    color->setID(1);
    timings->addObject(t);
    colors->addObject(color);
    props->setObject("TimingElements", timings);
    props->setObject("ColorElements", colors);
    props->setObject("DisplayAttributes", attributes);
    // Gives up the references from creation, leaving the containers to hold the objects. The casts
    // give the braced list one common element type.
    for (QumbObject* o :
         {static_cast<QumbObject*>(t), static_cast<QumbObject*>(color), static_cast<QumbObject*>(timings),
          static_cast<QumbObject*>(colors), static_cast<QumbObject*>(attributes)})
        o->release();
    return props;
}

// One AV service on its own provider, with a video interface of type T on it.
template <class T>
struct Link {
    QumbService* provider;
    TileService* service;
    T* interface = nullptr;
    // Without columns the display isn't tiled and column is ignored; Link(1, 2) makes the second
    // of two tiles.
    explicit Link(uint32_t column = 0, uint32_t columns = 0) {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
        service = new TileService();
        // Done before the service is attached, so the tile data is already in place if attaching
        // asks for it.
        if (columns) service->setTiled(column, columns);
        provider->attachClient(service, nullptr);
    }
    T* attach() {
        QumbDictionary* props = interfaceProperties();
        // The reference from new stays with the test after a successful attach. A test that wants
        // to see the interface freed must release it, as the lifecycle tests do.
        interface = new T();
        if (!service->attachClient(interface, props)) interface = nullptr;
        props->release();
        return interface;
    }
};

}  // namespace avif_test
