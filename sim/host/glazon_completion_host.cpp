/*
 * Registers handlers on the link peer for the swap completion calls and turns each record into
 * decoded entries and log lines. A handler first checks the exact length; a record of the wrong
 * length leaves only a problem behind. Past that check, a bad flag or a non-zero unused byte is
 * noted but the record is still kept, so a reader of the decoded lists must look at problems() as
 * well. The handlers hold a pointer to this object, which must stay in place while the peer can
 * call them.
 */
#include "sim/host/glazon_completion_host.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;
using Answer = GlazonLinkPeer::Answer;

// Copies through memcpy because the fields sit at odd offsets such as 5 and 23. It checks no
// bounds, so length() must have passed first.
template <class T>
T get(const Bytes& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// "D589"
constexpr size_t kCompleteBytes = 1564, kEntriesAt = 23, kEntryBytes = 192, kMaxEntries = 8, kCountAt = 1559;
// "D590"
constexpr size_t kBatchBytes = 5896, kBatchReply = 1024, kSlots = 256, kBatchCountAt = 1024, kBatchOneAt = 1028;
// The areas follow without gaps: 256 ids of 4 bytes end at 1024, the count and one byte lead to
// the flags at 1029, 256 flags end at 1285, and 256 records of 18 end at 5893, leaving three tail
// bytes.
constexpr size_t kFlagsAt = 1029, kRecordsAt = 1285, kRecordBytes = 18;

}  // namespace

GlazonCompletionHost::GlazonCompletionHost(GlazonLinkPeer& peer) : peer_(peer) {
    peer.handle(glazon_selector("D589"), [this](const Bytes& in, uint32_t out) { return complete(in, out); });
    peer.handle(glazon_selector("D590"), [this](const Bytes& in, uint32_t out) { return batch(in, out); });
    peer.handle(glazon_selector("D591"), [this](const Bytes& in, uint32_t out) {
        if (length("D591", in, 20, out, 0)) {
            zero("D591", in, 17, 3);
            log_.push_back("D591 swap " + std::to_string(get<uint32_t>(in, 0)) + " shown " + std::to_string(in[4]) +
                           " intent " + std::to_string(get<uint32_t>(in, 5)) + " display " +
                           std::to_string(get<uint32_t>(in, 9)) + "x" + std::to_string(get<uint32_t>(in, 13)));
        }
        return Answer{};
    });
    peer.handle(glazon_selector("D581"), [this](const Bytes& in, uint32_t out) {
        if (length("D581", in, 12, out, 0)) layer_presented(in);
        return Answer{};
    });
    peer.handle(glazon_selector("D592"), [this](const Bytes& in, uint32_t out) {
        if (length("D592", in, 4, out, 0)) log_.push_back("D592 dropped " + std::to_string(get<uint32_t>(in, 0)));
        return Answer{};
    });
    peer.handle(glazon_selector("D594"), [this](const Bytes& in, uint32_t out) {
        if (length("D594", in, 4, out, 0)) {
            uint32_t on = get<uint32_t>(in, 0);
            // A value above 1 is reported and still logged as it came.
            if (on > 1) problems_.push_back("D594: " + std::to_string(on) + " is neither 0 nor 1");
            log_.push_back("D594 keep on screen " + std::to_string(on));
        }
        return Answer{};
    });
}

bool GlazonCompletionHost::length(const char* name, const Bytes& in, size_t want, uint32_t out_size,
                                  uint32_t out_want) {
    return glazon_sizes(problems_, name, in, want, out_size, out_want);
}

// Adds one problem per non-zero byte, naming its offset. The range must lie inside the message; a
// count of 0 checks nothing.
void GlazonCompletionHost::zero(const char* name, const Bytes& in, size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i)
        if (in[i]) problems_.push_back(std::string(name) + ": byte " + std::to_string(i) + " not zero");
}

void GlazonCompletionHost::layer_presented(const Bytes& in) {
    zero("D581", in, 10, 2);
    const uint8_t failed = in[4], presented = in[9];
    // Equal bytes mean both or neither is set; the tests against 1 catch pairs such as 2 and 0,
    // which differ but are not flags.
    if (failed > 1 || presented > 1 || failed == presented)
        problems_.push_back("D581: failed byte " + std::to_string(failed) + " and presented byte " +
                            std::to_string(presented) + ", not one 0 and one 1");
    const uint32_t id = get<uint32_t>(in, 0), layer = get<uint32_t>(in, 5);
    // The number of completes so far records the order between the two kinds of call, which are
    // kept in separate lists.
    presented_.push_back({id, failed != 0, layer, completes_.size()});
    log_.push_back("D581 swap " + std::to_string(id) + " layer " + std::to_string(layer) +
                   (failed ? " failed" : " presented"));
}

Answer GlazonCompletionHost::complete(const Bytes& in, uint32_t out_size) {
    if (!length("D589", in, kCompleteBytes, out_size, 0)) return Answer{};
    Complete c;
    c.swap_id = get<uint32_t>(in, 0);
    c.shown = in[4];
    c.note = get<uint64_t>(in, 5);
    c.note_pending = in[13];
    c.stamp = get<uint64_t>(in, 14);
    c.no_attachment = in[22];
    c.count = get<uint32_t>(in, kCountAt);
    c.at_us = peer_.now_us();
    // Tests the raw bytes, since the bool fields above turn a 2 into true and lose it.
    for (size_t at : {size_t(4), size_t(13), size_t(22)})
        if (in[at] > 1) problems_.push_back("D589: byte " + std::to_string(at) + " is neither 0 nor 1");
    zero("D589", in, 1563, 1);
    // Must come before the copy, whose length is taken from the message. A larger count is kept as
    // stated, with entries left empty, so entries holds count x 192 bytes only up to 8.
    if (c.count > kMaxEntries) {
        problems_.push_back("D589: " + std::to_string(c.count) + " entries, more than 8");
    } else {
        // With a count of 2 the entries are bytes 23 to 406, and the 1152 bytes from 407 up to the
        // count at 1559 must be 0.
        c.entries.assign(in.begin() + kEntriesAt, in.begin() + kEntriesAt + c.count * kEntryBytes);
        zero("D589", in, kEntriesAt + c.count * kEntryBytes, (kMaxEntries - c.count) * kEntryBytes);
    }
    log_.push_back("D589 swap " + std::to_string(c.swap_id) + (c.shown ? " shown" : " dropped") + " entries " +
                   std::to_string(c.count));
    completes_.push_back(std::move(c));
    return Answer{};
}

Answer GlazonCompletionHost::batch(const Bytes& in, uint32_t out_size) {
    Answer a;
    // Prepared before the checks, so a refused batch also gets its 1024 zero bytes.
    a.output.assign(kBatchReply, 0);
    if (!length("D590", in, kBatchBytes, out_size, kBatchReply)) return a;
    uint32_t count = get<uint32_t>(in, kBatchCountAt);
    if (in[kBatchOneAt] != 1) problems_.push_back("D590: byte 1028 is not 1");
    zero("D590", in, kBatchBytes - 3, 3);
    // A count outside 1 to 256 ends here and adds nothing to batches_; the slot arithmetic below
    // depends on this limit.
    if (count == 0 || count > kSlots) {
        problems_.push_back("D590: a batch of " + std::to_string(count));
        return a;
    }
    std::vector<Batched> batch;
    for (size_t i = 0; i < count; ++i) {
        size_t r = kRecordsAt + i * kRecordBytes;
        // The values follow the member order of Batched. A record is a u64, a flag byte, a u64 and
        // a flag byte; the one at index 1 starts at 1303.
        batch.push_back({get<uint32_t>(in, 4 * i), in[kFlagsAt + i], get<uint64_t>(in, r), in[r + 8] != 0,
                         get<uint64_t>(in, r + 9), in[r + 17] != 0});
    }
    // The slots past the count are empty.
    zero("D590", in, 4 * count, 4 * (kSlots - count));
    // For a count of 3 this covers the 253 flags from 1032, and the next line the 4554 record
    // bytes from 1339.
    zero("D590", in, kFlagsAt + count, kSlots - count);
    zero("D590", in, kRecordsAt + count * kRecordBytes, (kSlots - count) * kRecordBytes);
    log_.push_back("D590 batch of " + std::to_string(count));
    batches_.push_back(std::move(batch));
    return a;
}

}  // namespace sim
