// What the host reads of the AV service, serialized as the host gets it.
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// The property as the host reads it, retained.
QumbObject* hostRead(QumbService* service, const char* key) {
    QumbObject* value = service->copyProperty(key);
    if (!value) return nullptr;
    QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
    bool ok = s->serialize(value);
    value->release();
    QumbObject* back = ok ? QumbSerialize::unserializeBinary(s->getBytes(), s->getLength()) : nullptr;
    s->release();
    return back;
}

std::string text(QumbObject* o) {
    QumbString* s = qumb_cast<QumbString>(o);
    std::string out = s ? s->getCStringNoCopy() : "(not a string)";
    if (o) o->release();
    return out;
}

class AVServicePropertiesTest : public QumbTest {};

TEST_F(AVServicePropertiesTest, SerializersGiveTheCurrentState) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
            auto* service = new LyxAVService();
            ASSERT_TRUE(provider->attachClient(service, nullptr));
            EXPECT_EQ(text(hostRead(service, "RestartInterfacesReason")), "None");
            service->restartInterfaces(1);
            EXPECT_EQ(text(hostRead(service, "RestartInterfacesReason")), "Unknown");
            EXPECT_EQ(text(hostRead(service, "HDMILinkStatusErrorMonitorState")), "Off");
            EXPECT_EQ(text(hostRead(service, "SCDCTransactionsEnabled")), "ERROR(0xe00002c7)");
            EXPECT_EQ(text(hostRead(service, "LinkQuality")), "ERROR(0xe00002c7)");
            QumbObject* hdr = hostRead(service, "HDRStaticMetadata");
            EXPECT_EQ(hdr, QumbFalseValue());
            QumbDictionary* link = qumb_cast<QumbDictionary>(hostRead(service, "Link"));
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->getCount(), 3u);
            QumbDictionary* upstream = qumb_cast<QumbDictionary>(link->getObject("Upstream"));
            ASSERT_NE(upstream, nullptr);
            EXPECT_EQ(upstream->getObject("Video"), nullptr);  // no link data without a device
            link->release();
            QumbDictionary* video = qumb_cast<QumbDictionary>(hostRead(service, "VideoProperties"));
            ASSERT_NE(video, nullptr);
            EXPECT_NE(video->getObject("EDID UUID"), nullptr);
            video->release();
        },
        100000);
}

}  // namespace
