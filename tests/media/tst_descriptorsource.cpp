#include "DescriptorSource.h"
#include "DeviceTesting.h"
#include "GstEnvironment.h"
#include "GstHandles.h"
#include "MediaFile.h"

#include <QFile>
#include <QTest>
#include <gst/gst.h>

namespace {

// What a source made for uri does when it starts: the size it tells, or -1 when it fails.
qint64 sizeReadThrough(const QByteArray &uri)
{
    GstElement *source = gst_element_make_from_uri(GST_URI_SRC, uri.constData(), nullptr, nullptr);
    if (!source)
        return -1;
    const mci::UniqueGstObject<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, sink, nullptr);
    gst_element_link(source, sink);
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    const mci::UniqueGstObject<GstBus> bus(gst_element_get_bus(pipeline.get()));
    GstMessage *message = gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    qint64 size = -1;
    gint64 bytes = 0;
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE
        && gst_element_query_duration(source, GST_FORMAT_BYTES, &bytes))
        size = bytes;
    if (message)
        gst_message_unref(message);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return size;
}

} // namespace

// The helper's source element reads a file only through an offer that stands: a URI that it did not
// make, whether made up or left from an earlier open, reads nothing.
class TestDescriptorSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { mci::GstEnvironment::ensureInitialized(); }

    void readsOnlyWhatIsOnOffer()
    {
        const QString path = DeviceTesting::clip(QStringLiteral("tone.wav"));
        const mci::MediaFile file = mci::MediaFile::open(path);
        QVERIFY(file.isOpen());
        const qint64 size = file.info().st_size;

        QByteArray withdrawn;
        {
            const mci::DescriptorSource::Offer offer(file.descriptor(), QFile::encodeName(path));
            QCOMPARE(sizeReadThrough(offer.uri()), size);
            withdrawn = offer.uri();
            // Cut short, the file seems to end there.
            const mci::DescriptorSource::Offer shorter(file.descriptor(), QFile::encodeName(path), 1000);
            QCOMPARE(sizeReadThrough(shorter.uri()), 1000);
        }
        QCOMPARE(sizeReadThrough(withdrawn), -1);
        // What a URI named before: the descriptor's number.
        QCOMPARE(sizeReadThrough("zamrel-fd://" + QByteArray::number(file.descriptor()) + "/tone.wav"), -1);
        QCOMPARE(sizeReadThrough("zamrel-fd://0/tone.wav"), -1);
        QCOMPARE(sizeReadThrough("zamrel-fd://ffffffffffffffff/tone.wav"), -1);
    }
};

QTEST_GUILESS_MAIN(TestDescriptorSource)
#include "tst_descriptorsource.moc"
