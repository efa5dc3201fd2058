// The scenario Glazon's host runs once the system and test interfaces are
// published: each step sends one command, report or handshake word, and
// the step's check states what the firmware must answer.
#include <cstring>
#include <memory>

#include "sim/host/glazon_peer.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_backlight_host.h"
#include "sim/host/glazon_tree.h"

namespace sim {

namespace {

constexpr uint32_t kSystem = 32, kTest = 33, kBrightness = 44;
constexpr uint32_t kBadArgument = 0xe00002c2, kUnsupported = 0xe00002c7, kNotReady = 0xe00002c0;
// Serves three uses that must agree: the size of the shared buffer allocated, the reply room
// stated to the firmware in the "qumbreg" step, and the largest tree length the check will read
// back.
constexpr uint64_t kOobBytes = 64 * 1024;
// The deepest value the firmware takes (arrays nested in one another), as
// its documentation gives it; one more is refused.
constexpr uint32_t kDeepestValue = 32;

std::vector<uint8_t> bytes(const std::string& s, bool nul = false) {
    std::vector<uint8_t> v(s.begin(), s.end());
    if (nul) v.push_back(0);
    return v;
}
// Lays out a set-property payload: the key's length as a 32-bit word, the key without a NUL, then
// the value bytes. keyed("abc", {}) is 7 bytes, a length of 3 and the three characters. The two
// guards keep memcpy from being called for an empty part, where the source pointer may be null.
std::vector<uint8_t> keyed(const std::string& key, const std::vector<uint8_t>& value) {
    uint32_t k = static_cast<uint32_t>(key.size());
    std::vector<uint8_t> v(4 + key.size() + value.size());
    std::memcpy(v.data(), &k, 4);
    if (k) std::memcpy(v.data() + 4, key.data(), k);
    if (!value.empty()) std::memcpy(v.data() + 4 + k, value.data(), value.size());
    return v;
}
// Appends the value's in-memory bytes at the end, with no padding. The calls name the type because
// it sets the width: a zero put as uint64_t adds 8 bytes, whereas a plain 0 would be taken as int
// and add 4, shifting the fields after it.
template <class T>
void put(std::vector<uint8_t>& v, T value) {
    size_t at = v.size();
    v.resize(at + sizeof value);
    std::memcpy(&v[at], &value, sizeof value);
}

// `arrays` arrays each holding the next, the innermost the number 1, each
// the last member of its parent, as a writer marks them.
std::vector<uint8_t> chain(uint32_t arrays) {
    // The size is 4 + 4 * arrays + 12 bytes: 144 for 32 arrays, 2416 for 600. The read-back step
    // compares the firmware's output with this byte for byte, so the words here must be the ones
    // its writer would produce.
    std::vector<uint8_t> v;
    put<uint32_t>(v, 0xd3);
    for (uint32_t i = 0; i < arrays; ++i) put<uint32_t>(v, 0x82000001u);
    put<uint32_t>(v, 0x84000040u);
    put<uint64_t>(v, 1);
    return v;
}

}  // namespace

// Appends the steps in the order they are to run; nothing is sent here. The order matters: several
// steps rely on what earlier ones left in the firmware, such as a stored property, an open DSB or
// a removed interface, so moving or dropping one can change what a later check should expect. An
// entry is a title, an action and a check on the reply. The actions and checks outlive this call,
// so they capture its locals by value.
void GlazonPeer::build_scenario() {
    // These look the id up when a step acts, not when the list is built, so a step uses whatever
    // published_ holds at that moment. That is why cmd below takes the id as a function.
    auto sys = [this] { return published_["system"].second; };
    auto test = [this] { return published_["test-service"].second; };
    auto brq = [this] { return published_["brq-ap-to-lyx-service"].second; };
    auto dsb = [this] { return published_["lyxdsb"].second; };
    // A DSB command with the reply room the host gives, and its answer:
    // exactly `data` (no bytes for a failure).
    auto dsb_cmd = [this, dsb](uint16_t type, std::vector<uint8_t> payload, uint32_t room) {
        return [this, dsb, type, payload, room] { command(kSystem, dsb(), type, payload, 1, false, room); };
    };
    auto dsb_answer = [](uint32_t expected, std::vector<uint8_t> data) {
        return [expected, data](const Reply& r, std::string* d) {
            *d = host_format("status 0x%x, %zu bytes; 0x%x and %zu expected", r.status, r.data.size(), expected,
                             data.size());
            return r.status == expected && r.data == data;
        };
    };
    auto status = [](uint32_t expected) {
        return [expected](const Reply& r, std::string* d) {
            *d = host_format("status 0x%x, 0x%x expected", r.status, expected);
            return r.status == expected;
        };
    };
    auto cmd = [this](uint32_t ep, std::function<uint32_t()> id, uint16_t type, std::vector<uint8_t> payload) {
        return [this, ep, id, type, payload] { command(ep, id(), type, payload); };
    };

    steps_.push_back({"get property \"name\" answers \"system\" with its NUL", cmd(kSystem, sys, 0x40, bytes("name")),
                      [](const Reply& r, std::string* d) {
                          *d = host_format("status 0x%x, %zu bytes", r.status, r.data.size());
                          return r.status == 0 && r.data == bytes("system", true);
                      }});
    steps_.push_back({"a 64-character key is refused with 0xe00002c2",
                      cmd(kSystem, sys, 0x40, bytes(std::string(64, 'k'))), status(kBadArgument)});
    steps_.push_back(
        {"a missing property answers 0xe00002c7", cmd(kSystem, sys, 0x40, bytes("no-such-key")), status(kUnsupported)});
    steps_.push_back({"set property without value bytes is refused with 0xe00002c2",
                      cmd(kSystem, sys, 0x41, keyed("abc", {})), status(kBadArgument)});
    steps_.push_back(
        {"set property \"host-note\" succeeds", cmd(kSystem, sys, 0x41, keyed("host-note", bytes("hi"))), status(0)});
    steps_.push_back({"get property \"host-note\" reads the bytes back", cmd(kSystem, sys, 0x40, bytes("host-note")),
                      [](const Reply& r, std::string* d) {
                          *d = host_format("status 0x%x, %zu bytes", r.status, r.data.size());
                          return r.status == 0 && r.data == bytes("hi");
                      }});
    steps_.push_back({"get numbered property with 5 bytes is refused with 0xe00002c2",
                      cmd(kSystem, sys, 2, {1, 0, 0, 0, 0}), status(kBadArgument)});
    steps_.push_back({"set numbered property with 4 bytes is refused with 0xe00002c2",
                      cmd(kSystem, sys, 3, {1, 0, 0, 0}), status(kBadArgument)});
    steps_.push_back({"a command shorter than its header is refused with 0xe00002c2",
                      [this, sys] {
                          // The sub-packet holds 2 payload bytes: less than the command's first word.
                          command(kSystem, sys(), 0x40, {0x6e, 0x61}, 1, true);
                      },
                      status(kBadArgument)});
    steps_.push_back({"a generic command the system client does not serve answers 0xe00002c7",
                      cmd(kSystem, sys, 0x99, bytes("x")), status(kUnsupported)});
    steps_.push_back({"\"QumbDiagnostics\" serialized lists the class records",
                      cmd(kSystem, sys, 0x42, bytes("QumbDiagnostics")), [](const Reply& r, std::string* d) {
                          QumbValue v;
                          std::string why;
                          if (r.status != 0 || !qumb_decode(r.data.data(), r.data.size(), &v, &why)) {
                              *d = host_format("status 0x%x, %s", r.status, why.c_str());
                              return false;
                          }
                          bool found = false;
                          for (const QumbValue& m : v.members) {
                              const QumbValue* name = m.find("name");
                              const QumbValue* count = m.find("count");
                              found =
                                  found || (name && name->text == "QumbSystemService" && count && count->number == 1);
                          }
                          *d = host_format("%zu records, QumbSystemService with count 1 expected", v.members.size());
                          return v.kind == QumbValue::kArray && found;
                      }});
    // Command 0x43 frames the key as 0x41 does but takes a serialized value, so the number is
    // encoded before it is framed; 0x41 above passes raw bytes.
    steps_.push_back({"the log mask set through the serialized set-property command",
                      cmd(kSystem, sys, 0x43, keyed("gQumbConfigLogMask", qumb_encode_number(0x804a))), status(0)});
    // Serialized values at and past the deepest the firmware takes, and a
    // reference to a collection not yet complete (a collection that would
    // hold itself): each refused with 0xe00002c2, the firmware running on.
    steps_.push_back({host_format("a value nested %u deep is taken", kDeepestValue),
                      cmd(kSystem, sys, 0x43, keyed("host-deep", chain(kDeepestValue))), status(0)});
    steps_.push_back({"and read back serialized, byte for byte", cmd(kSystem, sys, 0x42, bytes("host-deep")),
                      [](const Reply& r, std::string* d) {
                          *d = host_format("status 0x%x, %zu bytes", r.status, r.data.size());
                          return r.status == 0 && r.data == chain(kDeepestValue);
                      }});
    // One array more than the accepted depth, which pins the limit from both sides: 32 passes, 33
    // is refused. It uses a key of its own, so the value under "host-deep" is not involved.
    steps_.push_back({host_format("a value nested %u deep is refused with 0xe00002c2", kDeepestValue + 1),
                      cmd(kSystem, sys, 0x43, keyed("host-deeper", chain(kDeepestValue + 1))), status(kBadArgument)});
    steps_.push_back({"a chain 600 deep is refused with 0xe00002c2",
                      cmd(kSystem, sys, 0x43, keyed("host-chain", chain(600))), status(kBadArgument)});
    steps_.push_back({"the 16-byte cycle d3000000 82000001 82000001 8c000000 is refused with 0xe00002c2",
                      [this, sys] {
                          std::vector<uint8_t> cycle;
                          for (uint32_t w : {0xd3u, 0x82000001u, 0x82000001u, 0x8c000000u}) put<uint32_t>(cycle, w);
                          command(kSystem, sys(), 0x43, keyed("host-cycle", cycle));
                      },
                      status(kBadArgument)});
    // The two get commands report an absent key differently: 0x40 answers 0xe00002c7 for
    // "no-such-key" above, while 0x42 is expected to give 0xe00002c2. The codes are not
    // interchangeable here.
    steps_.push_back({"nothing was stored for the refused cycle: its serialized get answers 0xe00002c2",
                      cmd(kSystem, sys, 0x42, bytes("host-cycle")), status(kBadArgument)});
    // The id is a literal, so the step holds only while no interface 7 is published on endpoint
    // 32.
    steps_.push_back({"an unknown interface is answered 0xe00002c0",
                      [this] { command(kSystem, 7, 0x40, bytes("name")); }, status(kNotReady)});
    steps_.push_back({"\"qumbreg\" into a host buffer decodes into the live tree",
                      [this, sys] {
                          if (!oob_buffer_ && !link_.allocate(kOobBytes, &oob_buffer_)) return;
                          // The out-of-band request is 28 bytes: a zero word, the reply buffer's
                          // address, the input's address, then the room for the reply and the
                          // input's length. There is no input here, so its address and length are
                          // 0. The final argument 3 of command() goes with this form; the inline
                          // steps that spell it out pass 1.
                          std::vector<uint8_t> p(4, 0);
                          put<uint64_t>(p, oob_buffer_);  // the firmware's transmit buffer
                          put<uint64_t>(p, 0);
                          put<uint32_t>(p, uint32_t(kOobBytes));
                          put<uint32_t>(p, 0);
                          command(kSystem, sys(), 0x80, p, 3);
                      },
                      [this](const Reply& r, std::string* d) {
                          // The reply carries three 64-bit words, of which the first is the buffer
                          // address and the third the byte count. They start at 0, so a reply too
                          // short to hold them fails the address comparison below instead of
                          // leaving random values.
                          uint64_t info[3] = {};
                          if (r.data.size() >= sizeof info) std::memcpy(info, r.data.data(), sizeof info);
                          // The length comes from the firmware, so it is honoured only up to the
                          // buffer's size: 70000 would give an empty tree and no read of the
                          // shared memory.
                          std::vector<uint8_t> tree(info[2] <= kOobBytes ? info[2] : 0);
                          if (!tree.empty()) link_.dram().read(oob_buffer_, tree.data(), tree.size());
                          QumbValue root;
                          std::string why;
                          bool decoded = qumb_decode(tree.data(), tree.size(), &root, &why);
                          // These checks are recorded in their own right through check() and do
                          // not enter this step's return value. They need a decoded tree, and the
                          // SMC one also needs a board, as board_ may be null.
                          if (decoded) {
                              show_registry(root, 0);
                              std::string tree_why, target_why, description_why;
                              check("the built-in tree: every node attached once under its provider",
                                    glazon_check_tree(root, &tree_why), tree_why);
                              check("every service's description is whole (id, state, retain, clients by id)",
                                    glazon_check_descriptions(root, &description_why), description_why);
                              check("\"DispTargetK45\" decodes to its panel's timing (\"DispTargetK46\" the same blob)",
                                    glazon_check_display_target(root, &target_why), target_why);
                              if (board_) {
                                  const auto& smc = board_->smc().commands();
                                  check("the SMC service asked the SMC for its shared window on its own mailbox pair",
                                        !smc.empty() && smc[0].payload == 0x00080017u,
                                        host_format("%zu commands", smc.size()));
                              }
                          }
                          std::string rendered = decoded ? qumb_render(root, 64) : "";
                          *d = host_format("status 0x%x, %llu bytes at 0x%llx, %s", r.status, ull(info[2]),
                                           ull(info[0]), decoded ? "no system-ep" : why.c_str());
                          return r.status == 0 && info[0] == oob_buffer_ && decoded &&
                                 rendered.find("\"system-ep\"") != std::string::npos &&
                                 rendered.find("\"test-opux\"") != std::string::npos;
                      }});
    steps_.push_back({"the brightness framework reads the panel's calibration on endpoint 44",
                      cmd(kBrightness, brq, 0x42, bytes("backlight-calibration-parameters")),
                      [](const Reply& r, std::string* d) {
                          QumbValue v;
                          std::string why;
                          if (r.status != 0 || !qumb_decode(r.data.data(), r.data.size(), &v, &why)) {
                              *d = host_format("status 0x%x, %s", r.status, why.c_str());
                              return false;
                          }
                          bool ok = glazon_check_backlight_calibration(v, &why);
                          *d = why;
                          return ok;
                      }});
    steps_.push_back({"its other keys are the service's own: \"name\"", cmd(kBrightness, brq, 0x40, bytes("name")),
                      [](const Reply& r, std::string* d) {
                          *d = host_format("status 0x%x, %zu bytes", r.status, r.data.size());
                          return r.status == 0 && r.data == bytes("brq-ap-to-lyx-service", true);
                      }});
    // These steps keep an order of their own: the row selection must be refused while no table
    // exists, so boot-complete, after which the firmware sends its tables, comes last.
    add_sac_steps();
    // Reply room is 500 bytes plus the data: a one-byte status fits in 501 and fails in 500, and
    // 16 chip bytes need 516. The open, close and write commands return no data and are given room
    // 0.
    steps_.push_back(
        {"DSB status with a 500-byte reply buffer fails", dsb_cmd(kDsbStatus, {}, 500), dsb_answer(kDsbFailure, {})});
    // Room of 501 is enough for one byte, so room is not the reason for this refusal. The step
    // must stay ahead of the open command, or it would no longer test the closed state.
    steps_.push_back({"a chip read before the open command fails", dsb_cmd(kDsbRead, dsb_access(0, 1), 501),
                      dsb_answer(kDsbFailure, {})});
    steps_.push_back({"the open command", dsb_cmd(kDsbOpen, {}, 0), dsb_answer(0, {})});
    steps_.push_back(
        {"DSB status with 501 bytes answers one byte: open", dsb_cmd(kDsbStatus, {}, 501), dsb_answer(0, {1})});
    // A chip access would boot the chip here: three 20 ms busy waits on the
    // thread that serves every endpoint but one, past this run's length. The
    // steps below refuse before the chip or use the test image.
    steps_.push_back({"a read of 16 chip bytes needs 516 bytes of reply room",
                      dsb_cmd(kDsbRead, dsb_access(0, 16), 515), dsb_answer(kDsbFailure, {})});
    steps_.push_back({"the test image: open", dsb_cmd(kDsbTestOpen, {}, 0), dsb_answer(0, {})});
    // 0xFFF0 + 16 = 0x10000, so this write ends exactly at the 64 KiB boundary; the 17-byte one
    // after it would reach one byte past.
    steps_.push_back({"a test write of 16 bytes at 0xFFF0 succeeds",
                      dsb_cmd(kDsbTestWrite, dsb_access(0xFFF0, 16, std::vector<uint8_t>(16, 0xA5)), 0),
                      dsb_answer(0, {})});
    steps_.push_back({"and of 17 bytes fails",
                      dsb_cmd(kDsbTestWrite, dsb_access(0xFFF0, 17, std::vector<uint8_t>(17, 0xA5)), 0),
                      dsb_answer(kDsbFailure, {})});
    steps_.push_back({"the 16 bytes read back", dsb_cmd(kDsbTestRead, dsb_access(0xFFF0, 16), 516),
                      dsb_answer(0, std::vector<uint8_t>(16, 0xA5))});
    {
        // Two entries are joined into one body: a wait on 0x300, then a one-byte read of the same
        // address, and the stated count of 2 matches them. The byte expected back, 0x0A, is the
        // last value given to the wait entry, which shows that the read saw what the wait stored.
        std::vector<uint8_t> entries = dsb_wait_entry(0x300, 0x0F, 0x0A);
        std::vector<uint8_t> read = dsb_read_entry(0x300, 1);
        entries.insert(entries.end(), read.begin(), read.end());
        steps_.push_back({"a test sequence's wait stores its value and a read returns it",
                          dsb_cmd(kDsbTestSequence, dsb_sequence(2, 1, entries), 501), dsb_answer(0, {0x0A})});
        steps_.push_back({"a sequence stating more entries than it carries fails, the chip untouched",
                          [this, dsb_cmd, entries] {
                              // The transaction count is sampled when the step acts, after the
                              // earlier steps have run. A sample taken while building the list
                              // would count their traffic in the difference as well.
                              dsb_transactions_ = board_ ? board_->dsb_chip().transactions() : 0;
                              // States 3 entries over the same 2, and uses the chip's own sequence
                              // command rather than the test one, so that a chip access would show
                              // in the count. The trailing call runs the action dsb_cmd returns;
                              // without it nothing would be sent.
                              dsb_cmd(kDsbSequence, dsb_sequence(3, 1, entries), 501)();
                          },
                          [this](const Reply& r, std::string* d) {
                              unsigned now = board_ ? board_->dsb_chip().transactions() : 0;
                              *d = host_format("status 0x%x, %u chip transactions", r.status, now - dsb_transactions_);
                              return r.status == kDsbFailure && r.data.empty() && now == dsb_transactions_;
                          }});
    }
    steps_.push_back({"the close command", dsb_cmd(kDsbClose, {}, 0), dsb_answer(0, {})});
    steps_.push_back({"", [this, sys] { report(kSystem, sys(), 0xd0, {}); }, {}});
    // Logs the "name" of the service named "test-service": the firmware's
    // syslog shows it.
    steps_.push_back(
        {"",
         [this, sys] {
             report(kSystem, sys(), 0xd2, qumb_encode_strings({{"key", "CRVN,phandle"}, {"name", "test-service"}}));
         },
         {}});
    steps_.push_back({"echo returns the payload unchanged", cmd(kTest, test, 0, bytes("0123456789abcdefXYZ")),
                      [](const Reply& r, std::string* d) {
                          *d = host_format("status 0x%x, %zu bytes", r.status, r.data.size());
                          return r.status == 0 && r.data == bytes("0123456789abcdefXYZ");
                      }});
    // The firmware copies a reply into the host's transmit buffer only as far
    // as the buffer goes: 32 bytes echoed into 16.
    steps_.push_back({"an out-of-band echo longer than the host's buffer fills it and says so",
                      [this, test] {
                          if (!oob_buffer_ && !link_.allocate(kOobBytes, &oob_buffer_)) return;
                          if (!oob_echo_ && !link_.allocate(4096, &oob_echo_)) return;
                          // The text is 33 characters and 32 of them are sent. The start of the
                          // reply buffer is first filled with 0xEE, which replaces what the
                          // "qumbreg" step left there and makes a write past the stated room
                          // visible.
                          std::vector<uint8_t> text = bytes("0123456789abcdefXYZ-echoed-beyond"), fill(32, 0xEE);
                          link_.dram().write(oob_echo_, text.data(), 32);
                          link_.dram().write(oob_buffer_, fill.data(), fill.size());
                          std::vector<uint8_t> p(4, 0);
                          put<uint64_t>(p, oob_buffer_);
                          put<uint64_t>(p, oob_echo_);
                          // Reply room of 16 against an input of 32: the limit is the number
                          // stated here, not the 64 KiB really allocated, so an overrun would land
                          // in memory the host owns and can read back.
                          put<uint32_t>(p, 16);
                          put<uint32_t>(p, 32);
                          command(kTest, test(), 0, p, 3);
                      },
                      [this](const Reply& r, std::string* d) {
                          uint64_t info[3] = {};
                          if (r.data.size() >= sizeof info) std::memcpy(info, r.data.data(), sizeof info);
                          // One byte more than the room is read: 16 characters of text, then the
                          // 0xEE that must still be there at index 16.
                          std::vector<uint8_t> got(17);
                          link_.dram().read(oob_buffer_, got.data(), got.size());
                          std::vector<uint8_t> want = bytes("0123456789abcdef");
                          want.push_back(0xEE);
                          *d = host_format("status 0x%x, %llu bytes at 0x%llx, buffer '%.16s'", r.status, ull(info[2]),
                                           ull(info[0]), reinterpret_cast<const char*>(got.data()));
                          return r.status == 0 && r.data.size() == sizeof info && info[0] == oob_buffer_ &&
                                 info[2] == 16 && got == want;
                      }});
    steps_.push_back({"the test service's no-op", cmd(kTest, test, 0x80, {}), status(0)});
    steps_.push_back({"a dynamic test service connects its own client on test-ep",
                      [this, test] {
                          // The hook is set before the command goes out, so a publication that
                          // arrives at once is not missed. It turns the event into a reply of its
                          // own: status 0 when "test2" appears on endpoint 33 with id 1, otherwise
                          // 1. Other names are ignored.
                          on_publish_hook_ = [this](uint32_t ep, const std::string& name, uint32_t id) {
                              if (name != "test2") return;
                              on_publish_hook_ = nullptr;
                              finish_step({ep == kTest && id == 1 ? 0u : 1u, {}});
                          };
                          command(kTest, test(), 0x81, {});
                      },
                      [](const Reply& r, std::string* d) {
                          *d = "'test2' on endpoint 33 as interface 1 expected";
                          return r.status == 0;
                      }});
    // This removes the interface the test steps address, so steps that send to test() belong
    // before it. The two that follow work on the endpoint itself and need no interface id.
    steps_.push_back({"close-and-remove answers before the interface terminates",
                      [this, test] {
                          // Both hooks outlive this action and share one flag through the shared
                          // pointer. A successful answer sets it; when the terminate report for
                          // this interface arrives, the flag decides between status 0 and 2, so a
                          // terminate that overtakes the answer fails.
                          auto answered = std::make_shared<bool>(false);
                          uint32_t id = test();
                          on_response_hook_ = [answered](const Reply& r) { *answered = r.status == 0; };
                          on_terminate_hook_ = [this, answered, id](uint32_t ep, uint32_t which) {
                              if (ep != kTest || which != id) return;
                              on_terminate_hook_ = nullptr;
                              on_response_hook_ = nullptr;
                              finish_step({*answered ? 0u : 2u, {}});
                          };
                          command(kTest, id, 0x82, {});
                      },
                      [](const Reply& r, std::string* d) {
                          *d = "the answer (status 0) first, then the terminate report";
                          return r.status == 0;
                      }});
    steps_.push_back({"a stopped transmit queue restarts without a new ready",
                      [this] {
                          // The exchange runs through the hook: 164 goes out, a 135 on this
                          // endpoint is met with 163, and a 134 ends the step. Other endpoints are
                          // ignored. The status handed on is a fixed 0, so the step passes by
                          // completing.
                          on_iopk_hook_ = [this](uint32_t ep, uint32_t cmd) {
                              if (ep != kTest) return;
                              if (cmd == 135) return iopk(kTest, 163, 0);
                              if (cmd == 134) {
                                  on_iopk_hook_ = nullptr;
                                  finish_step({0, {}});
                              }
                          };
                          iopk(kTest, 164, 0);
                      },
                      status(0)});
    steps_.push_back({"after a shutdown the endpoint holds a new handshake and publishes again",
                      [this] {
                          // The reopening waits for 193 on this endpoint, which follows the 192
                          // sent below. Opening right after sending 192 would not wait for the
                          // firmware's side.
                          on_iopk_hook_ = [this](uint32_t ep, uint32_t cmd) {
                              if (ep == kTest && cmd == 193) open(*find(kTest));
                          };
                          on_publish_hook_ = [this](uint32_t ep, const std::string& name, uint32_t) {
                              if (ep != kTest || name != "test-service") return;
                              on_publish_hook_ = nullptr;
                              on_iopk_hook_ = nullptr;
                              // Two handshakes are expected, the one from start-up and the one
                              // from this reopening; any other count gives status 1 and fails the
                              // check.
                              finish_step({find(kTest)->handshakes == 2 ? 0u : 1u, {}});
                          };
                          iopk(kTest, 192, 0);
                      },
                      status(0)});
}

}  // namespace sim
