// "ISP"'s host requests under the fuzzing engine. An input is a power-on
// byte (bit 0: the controller powered on before it serves) and up to 32
// requests, each
//   u16 id, u32 channel word, u8 length, u8 room, u8 n, n bytes from 12
// posted to the request ring before the controller's task starts.
// Whatever arrives, every request is answered once and in ring order, no
// answer is longer than its room, nothing past the room changes, an
// answer with a header keeps the id and carries one of the three
// statuses, and the firmware never stops.
#include <cstring>
#include <vector>

#include "camera/control/controller/tests/isp_ring.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camtest::IspRing;
constexpr uint32_t kDepth = IspRing::kDepth, kStride = IspRing::kStride;

struct Posted {
    uint32_t length, room;
    std::vector<uint8_t> sent;
};

struct Script {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

std::vector<Posted> requests(Script& s) {
    std::vector<Posted> posted;
    while (s.more() && posted.size() < kDepth) {
        Posted p{0, 0, std::vector<uint8_t>(kStride, 0)};
        for (int i : {4, 5, 8, 9, 10, 11}) p.sent[size_t(i)] = s.byte();
        p.length = s.byte() % (kStride + 1);
        p.room = s.byte() % (kStride + 1);
        const size_t n = s.byte() % (kStride - 12 + 1);
        for (size_t i = 0; i < n; ++i) p.sent[12 + i] = s.byte();
        posted.push_back(std::move(p));
    }
    return posted;
}

void check(const std::vector<Posted>& posted, const std::vector<IspRing::Answer>& got, uint64_t processed) {
    if (processed != posted.size()) ziv_fuzz::fail("not every request was taken");
    for (uint32_t i = 0; i < posted.size(); ++i) {
        const Posted& p = posted[i];
        const IspRing::Answer& a = got[i];
        if (a.word != ((fwtest::kMsg + kStride * i) | ruzhost::kOwnerBit)) ziv_fuzz::fail("a request was not answered");
        if (a.length > p.room) ziv_fuzz::fail("an answer longer than its room");
        if (a.length >= 8) {
            const uint16_t status = static_cast<uint16_t>(a.bytes[6] | a.bytes[7] << 8);
            if (status > 2) ziv_fuzz::fail("an answer's status is none of the three");
            // The flicker frequency answers in its channel form (0x8208).
            const bool flicker = p.sent[4] == 0x14 && p.sent[5] == 0 && a.bytes[4] == 0x08 && a.bytes[5] == 0x82;
            if (!flicker && std::memcmp(&a.bytes[4], &p.sent[4], 2) != 0) ziv_fuzz::fail("an answer changed its id");
        } else if (a.length != 0) {
            ziv_fuzz::fail("an answer shorter than its header");
        }
        if (std::memcmp(a.bytes.data() + p.room, p.sent.data() + p.room, kStride - p.room) != 0)
            ziv_fuzz::fail("an answer written past its room");
    }
}

void run_one(const uint8_t* data, size_t size) {
    Script s{data, size};
    const bool power_on = s.byte() & 1;
    const std::vector<Posted> posted = requests(s);
    if (posted.empty()) return;
    std::vector<IspRing::Answer> got(posted.size());
    uint64_t processed = 0;
    bool ended = false;
    camtest::Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        IspRing ring;
        if (!ring.start()) return ziv_fuzz::fail("the request ring did not start");
        for (uint32_t i = 0; i < posted.size(); ++i)
            ring.post(i, posted[i].sent.data(), posted[i].length, posted[i].room);
        CIspController::printEnabled = false;
        auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, nullptr, 0);
        if (power_on) isp->PowerOn();
        if (!ring.serve(isp, uint32_t(posted.size() - 1))) ziv_fuzz::fail("the controller's task did not start");
        for (uint32_t i = 0; i < posted.size(); ++i) got[i] = IspRing::answer(i);
        processed = isp->ProcessedRequests();
        delete isp;
        CIspController::printEnabled = true;
        delete CConfigDrv::instance;
        delete registry;
        ended = true;
    });
    if (!ended) return ziv_fuzz::fail("the controller did not answer within the run's time");
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
    check(posted, got, processed);
}

}  // namespace

// Each input on a fresh boot in a process of its own: the controller's and
// the framework's statics (instances, registries, switches) outlive a
// kernel copy in one process, and an input must not meet an earlier one's.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    if (inputs.next(data, size)) ziv_fuzz::run_in_own_process([&] { run_one(data, size); });
}
