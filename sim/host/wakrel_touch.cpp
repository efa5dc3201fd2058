// The host's checks of the touch service "ttw": its dictionary enabled
// (command 30), the controller's announcement answered with the request
// for its information, taps in regions 1 and 8 reaching the host as the
// dictionary's records of the service's command 5 {56, region << 16}, a
// pen position as its press and release events with y flipped, and the
// touch status event of property 211.
#include "sim/board/wakrel_board.h"
#include "sim/host/host_link.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint32_t kTtw = 49;
constexpr uint16_t kEnableDictionary = 30, kSetProperty = 4, kEventType = 196, kDictionaryType = 212;
// The announcement step has no answer to match, so this is how long it lasts; it gives the
// firmware time to ask the controller for its information before the first tap.
constexpr uint64_t kAnnounceUs = 10000;

// The last four bytes are region << 16 in little-endian order: region 8 is 0x00080000, stored as
// 00 00 08 00. The record is compared whole, so a wrong length fails as well.
std::vector<uint8_t> region_entry(uint8_t region) { return {0x4A, 6, 56, 0, 0, region, 0}; }

}  // namespace

// The steps are queued here and run later, holding a reference to the board's touch controller, so
// the board must outlive them. The pen step relies on what the announcement step left in the
// controller.
void WakrelPeer::add_touch_steps() {
    TouchController& touch = board_->touch();
    steps_.push_back({"touch dictionary enabled (ttw command 30)", [this] { request(kTtw, 0, kEnableDictionary, {}); },
                      [this](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                          // tag_ is read when a record arrives, not when the step is queued, so it
                          // is the tag of the request just sent. Returning false leaves the step
                          // waiting.
                          if (endpoint != kTtw || !response(r, kEnableDictionary, tag_)) return false;
                          check(status_of(*r) == 0, "ttw's dictionary is enabled");
                          return true;
                      }});
    steps_.push_back({"touch controller announces itself", [&touch] { touch.announce(); }, nullptr, kAnnounceUs});
    auto tap = [this, &touch](uint8_t region, uint16_t x, uint16_t y) {
        steps_.push_back({host_format("touch tap in region %u", region), [&touch, x, y] { touch.tap(x, y); },
                          [this, region](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                              // The first dictionary record ends the step whatever region it
                              // names, so a wrong region shows as a failed check and not as a
                              // missing answer.
                              if (endpoint != kTtw || !r || r->type != kDictionaryType) return false;
                              link_.say(host_format("wakrel: touch region record %s",
                                                    r->payload == region_entry(region) ? "right" : "wrong"));
                              check(r->payload == region_entry(region),
                                    "a tap in a region reaches the host as command 5");
                              return true;
                          }});
    };
    // The flip is y' = 32768 - y, here 32768 - 32768.
    tap(1, 9362, 32768);  // y' = 0
    tap(8, 100, 2768);    // y' = 30000
    steps_.push_back({"touch pen position", [&touch] { touch.pen(1000, 2768); },
                      [this, &touch](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                          // An event that does not begin 92 00 is passed over, so the press does
                          // not end the step. The size is tested before the two bytes are read.
                          if (endpoint != kTtw || !r || r->type != kEventType || r->payload.size() < 2 ||
                              r->payload[0] != 0x92 || r->payload[1] != 0)
                              return false;
                          // After 92 00 come x = 1000 = 0x03E8 as E8 03 and y' = 32768 - 2768 =
                          // 30000 = 0x7530 as 30 75.
                          check(r->payload == std::vector<uint8_t>{0x92, 0, 0xE8, 0x03, 0x30, 0x75},
                                "the pen's release event carries x and the flipped y");
                          // This looks back at the first message the controller received, which
                          // the announcement step had no matcher to check.
                          bool asked = !touch.received().empty() && touch.received()[0].channel == 0 &&
                                       touch.received()[0].payload == std::vector<uint8_t>{2};
                          check(asked, "the announcement is answered with the information request");
                          link_.say("wakrel: touch pen event 92 00 e8 03 30 75");
                          return true;
                      }});
    steps_.push_back(
        {"touch status (ttw property 211)",
         [this] {
             request(kTtw, 0, kSetProperty, {211, 0, 0, 0, 0, 0, 0, 0});
         },
         [this](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
             // The step ends on the event, not on the answer to the request, which has another
             // type and is passed over here.
             if (endpoint != kTtw || !r || r->type != kEventType) return false;
             check(r->payload == std::vector<uint8_t>{0x93, 1}, "property 211 sends the touch status event");
             link_.say("wakrel: touch status event 93 01");
             return true;
         }});
}

}  // namespace sim
