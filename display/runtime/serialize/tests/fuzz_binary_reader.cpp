// The binary reader under the fuzzing engine: any bytes read either give an
// object or nothing, never stop the firmware, and free everything they
// made; what was read is written again and reads back equal, and renders
// as text.
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/serialize/qumb_text_serialize.h"
#include "display/runtime/testing/qumb_test.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

uint32_t live_objects() {
    return QumbArray::classTypeName()->count + QumbDictionary::classTypeName()->count +
           QumbNumber::classTypeName()->count + QumbString::classTypeName()->count + QumbData::classTypeName()->count;
}

void read_one(const uint8_t* data, size_t size) {
    qumb_test::g_lines.clear();
    uint32_t before = live_objects();
    QumbObject* o = QumbSerialize::unserializeBinary(data, size);
    if (o) {
        QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
        if (s->serialize(o)) {
            QumbObject* again = QumbSerialize::unserializeBinary(s->getBytes(), size_t(s->getLength()));
            if (!again || !again->isEqualTo(o)) ziv_fuzz::fail("what was read does not read back equal");
            if (again) again->release();
        }
        s->release();
        QumbSerialize* text = QumbTextSerializeCreate(0);
        text->serialize(o);
        text->release();
        o->release();
    }
    if (live_objects() != before) ziv_fuzz::fail("objects left behind");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    h.run_as_thread(
        [&inputs] {
            qumb_test::capture_log();
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) read_one(data, size);
        },
        0, 30);
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}
