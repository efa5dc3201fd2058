// The binary reader against random bytes: streams of random words (mostly
// well-formed headers of every type, now and then anything) and random
// mutations of a real stream. Whatever the input, the reader answers an
// object or null, never stops the firmware, and frees everything it made.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <random>

#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

std::mt19937_64 g_random;
std::vector<uint8_t> g_stream;
uint32_t g_leaked;
uint32_t g_results;

uint64_t draw(uint64_t below) { return g_random() % below; }

constexpr uint32_t kTypes[] = {1, 2, 3, 4, 8, 9, 10, 11, 12, 0, 5, 13, 127};

void push(uint32_t w) {
    for (int i = 0; i < 4; ++i) g_stream.push_back(uint8_t(w >> (8 * i)));
}

// A header with a payload of the size its type asks for.
void well_formed_item() {
    uint32_t type = kTypes[draw(9)];
    uint32_t low = uint32_t(draw(6));
    uint32_t payload_words = 0;
    if (type == 4) {
        low = 8u << draw(4);
        payload_words = 2;
    } else if (type == 8 || type == 9 || type == 10) {
        low = uint32_t(draw(12));
        payload_words = (low + 3) / 4;
    }
    push((draw(3) == 0 ? 0x80000000u : 0u) | (type << 24) | low);
    for (uint32_t p = 0; p < payload_words; ++p) push(uint32_t(g_random()) & (draw(2) ? 0x7f7f7f7fu : ~0u));
}

void random_stream() {
    g_stream.clear();
    push(draw(16) ? 0xd3 : uint32_t(g_random()));
    uint32_t items = uint32_t(1 + draw(40));
    for (uint32_t i = 0; i < items; ++i) {
        if (draw(12) == 0) {
            push(uint32_t(g_random()));
            continue;
        }
        if (draw(8) == 0) {
            uint32_t type = kTypes[draw(13)];
            push((draw(2) ? 0x80000000u : 0u) | (type << 24) | uint32_t(g_random() & 0xFFFFFF));
            continue;
        }
        well_formed_item();
    }
    if (draw(6) == 0) g_stream.resize(draw(g_stream.size()));
}

uint32_t live_objects() {
    return QumbArray::classTypeName()->count + QumbDictionary::classTypeName()->count +
           QumbNumber::classTypeName()->count + QumbString::classTypeName()->count + QumbData::classTypeName()->count;
}

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 8;
}

class ReaderFuzz : public QumbTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReaderFuzz, RandomBytesNeverStopTheFirmwareOrLeak) {
    g_random.seed(uint64_t(GetParam()));
    g_leaked = 0;
    g_results = 0;
    run([] {
        for (int round = 0; round < 200; ++round) {
            random_stream();
            uint32_t before = live_objects();
            QumbObject* o = QumbSerialize::unserializeBinary(g_stream.data(), g_stream.size());
            if (o) {
                ++g_results;
                // Whatever was read can be written again and read back equal.
                QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
                if (s->serialize(o)) {
                    QumbObject* again = QumbSerialize::unserializeBinary(s->getBytes(), size_t(s->getLength()));
                    if (!again || !again->isEqualTo(o)) ++g_leaked;
                    if (again) again->release();
                }
                s->release();
                o->release();
            }
            if (live_objects() != before) ++g_leaked;
        }
    });
    EXPECT_EQ(g_leaked, 0u);
    EXPECT_GT(g_results, 0u);  // the generator does reach well-formed streams
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReaderFuzz, ::testing::Range(1, 1 + seeds()));

}  // namespace
