#include "MediaChannel.h"
#include "PictureOutput.h"
#include "PictureRing.h"
#include "PictureStreamProtocol.h"
#include "VideoWindow.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace PP = mci::PictureStreamProtocol;

namespace {

// What a helper taken over might send instead of the truth.
enum class Lie {
    NoWidth, WiderThanAnyPicture, NoDisplayHeight, OpenWithoutChannel, ResizeToNoHeight, ResizeWiderThanAnyPicture,
    TurnPastTheLast, SlotPastTheRing, SlotThePlayerHolds, WiderThanTheStream, TallerThanTheStream, StrideShorterThanARow,
    RowsPastTheSlot, StrideOfPartPixels, DescriptorOnTheStream, SecondOpen, SecondStream, Garbage
};

constexpr quint32 Width = 80;
constexpr quint32 Height = 64;

PP::PictureStreamOpen smallOpen()
{
    return PP::PictureStreamOpen{Width, Height, Width, Height, {}};
}

PP::PictureShow wholeSlot(quint32 slot)
{
    return PP::PictureShow{slot};
}

QByteArray record(const PP::FromHelper &request)
{
    return mci::MediaRecord::encode(request);
}

// An open's record; its channel goes beside it.
QByteArray record(const PP::PictureStreamOpen &open)
{
    return record(PP::FromHelper(PP::PictureStreamOpen{open.width, open.height, open.displayWidth, open.displayHeight, {}}));
}

// A picture that tells figures of its own after its slot (width, height, stride and a pixel format),
// where the stream's open fixes them: no picture of the protocol.
QByteArray pictureWithFigures(quint32 width, quint32 height, quint32 stride)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(mci::MediaRecord::StreamVersion);
    out << quint8(PP::PictureShow::Kind) << quint32(0) << width << height << stride << quint8(0);
    return record;
}

// The player's next message on the channel's end, with its ring where it comes with one.
std::optional<PP::FromPlayer> nextMessage(mci::MediaChannel &end, mci::MediaChannel::Received::Status *status = nullptr)
{
    QByteArray buffer;
    mci::MediaChannel::Received received = end.receive(buffer);
    if (status)
        *status = received.status;
    std::optional<PP::FromPlayer> message = mci::MediaRecord::decode<PP::FromPlayer>(received.record);
    if (auto *opened = message ? std::get_if<PP::PictureStreamOpened>(&*message) : nullptr)
        opened->ring = std::move(received.descriptor);
    return message;
}

mci::MediaChannel::Received::Status statusOf(mci::MediaChannel &end)
{
    mci::MediaChannel::Received::Status status;
    nextMessage(end, &status);
    return status;
}

// What the process holds in memory, in bytes (the resident set, as the kernel counts it).
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

QList<mci::VideoWindow *> shownVideoWindows()
{
    QList<mci::VideoWindow *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<mci::VideoWindow *>(widget);
        if (window && window->isVisible())
            shown.append(window);
    }
    return shown;
}

// Fills a slot with one colour, as the helper's sink writes BGRx.
void fill(const mci::PictureRing &ring, quint32 slot, QRgb colour, quint32 pixelCount = Width * Height)
{
    auto *pixels = reinterpret_cast<quint32 *>(ring.slot(slot));
    for (quint32 i = 0; i < pixelCount; ++i)
        pixels[i] = colour;
}

// Fills a slot of a stream's size with one colour, and its top left quarter with another.
void fillWithCorner(const mci::PictureRing &ring, quint32 slot, QRgb corner, QRgb rest)
{
    auto *pixels = reinterpret_cast<quint32 *>(ring.slot(slot));
    for (quint32 y = 0; y < Height; ++y) {
        for (quint32 x = 0; x < Width; ++x)
            pixels[y * Width + x] = x < Width / 2 && y < Height / 2 ? corner : rest;
    }
}

// The pixel that the X server shows at the place in the window (its middle unless told), however
// it got there: window->grab() would paint the window anew.
QRgb shownByTheServer(const mci::VideoWindow *window, QPoint place = QPoint(Width / 2, Height / 2))
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 0;
    xcb_connection_t *connection = x11->connection();
    const xcb_get_image_cookie_t cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window->winId()),
                                                        qint16(place.x()), qint16(place.y()), 1, 1, ~0u);
    xcb_get_image_reply_t *image = xcb_get_image_reply(connection, cookie, nullptr);
    if (!image)
        return 0;
    quint32 pixel = 0;
    if (xcb_get_image_data_length(image) >= int(sizeof pixel))
        std::memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
    std::free(image);
    return pixel | 0xff000000u;
}

} // namespace

Q_DECLARE_METATYPE(Lie)
Q_DECLARE_METATYPE(PP::PictureOrientation)

// The player's picture output against a helper that plays by the rules and against one that lies:
// every impossible figure ends the helper's pictures as a violation before any pixel outside the
// ring is read (the sanitizer build checks that), and its windows go.
class TestPictureOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void showsWhatTheHelperWrites();
    void windowFitsItsScreen_data();
    void windowFitsItsScreen();
    void resizeKeepsTheWindow();
    void takesTheNextStreamAsTheLastCloses();
    void standsAsTheStreamSays_data();
    void standsAsTheStreamSays();
    void refusesWhatCannotBe_data();
    void refusesWhatCannotBe();
    void logsTheStreamsLife();

private:
    // Opens a stream as the helper's sink does; its channel, and the ring once the player answers.
    mci::MediaChannel openStream(const PP::PictureStreamOpen &open);
    mci::PictureRing awaitRing(mci::MediaChannel &stream);

    std::unique_ptr<mci::PictureOutput> m_output;
    mci::MediaChannel m_pictureChannel; // the helper's end
    QStringList m_violations;
};

void TestPictureOutput::init()
{
    auto [player, helper] = mci::MediaChannel::makePair();
    m_pictureChannel = std::move(helper);
    m_violations.clear();
    m_output = std::make_unique<mci::PictureOutput>(std::move(player), [this](const QString &what) {
        m_violations.append(what);
    });
    m_output->setTitle(QStringLiteral("clip.avi – Zamrel player"));
}

void TestPictureOutput::cleanup()
{
    m_output.reset();
    m_pictureChannel.close();
    QCOMPARE(shownVideoWindows(), QList<mci::VideoWindow *>());
}

mci::MediaChannel TestPictureOutput::openStream(const PP::PictureStreamOpen &open)
{
    auto [stream, players] = mci::MediaChannel::makePair();
    m_pictureChannel.send(record(open), players.socket());
    return std::move(stream);
}

// The slots that the player gives back before are skipped, as the helper's sink skips them.
mci::PictureRing TestPictureOutput::awaitRing(mci::MediaChannel &stream)
{
    for (;;) {
        if (!stream.waitUntilReadable(10000))
            return {};
        std::optional<PP::FromPlayer> message = nextMessage(stream);
        if (message && std::holds_alternative<PP::PictureReleased>(*message))
            continue;
        auto *opened = message ? std::get_if<PP::PictureStreamOpened>(&*message) : nullptr;
        if (!opened || !opened->ring.isValid())
            return {};
        return mci::PictureRing::map(std::move(opened->ring), opened->slotCount, opened->slotBytes);
    }
}

// The picture shows in a window of the picture's size with the output's title; the slot of the one
// before is given back once the next is shown, and the window goes with the stream.
void TestPictureOutput::showsWhatTheHelperWrites()
{
    mci::MediaChannel stream = openStream(smallOpen());
    const mci::PictureRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    QVERIFY(ring.slotCount() >= 3);
    QVERIFY(ring.slotBytes() >= Width * Height * 4);

    fill(ring, 0, qRgb(200, 0, 0));
    QVERIFY(stream.send(record(wholeSlot(0))));
    QTRY_COMPARE(shownVideoWindows().size(), 1);
    mci::VideoWindow *window = shownVideoWindows().constFirst();
    QCOMPARE(window->windowTitle(), QStringLiteral("clip.avi – Zamrel player"));
    QCOMPARE(window->size(), QSize(Width, Height));
    QCOMPARE(window->grab().toImage().pixel(Width / 2, Height / 2), qRgb(200, 0, 0));
    QTRY_COMPARE(shownByTheServer(window), qRgb(200, 0, 0));

    fill(ring, 1, qRgb(0, 0, 200));
    QVERIFY(stream.send(record(wholeSlot(1))));
    // The window gives the slot back as it takes the next picture, on this thread.
    QTRY_VERIFY(stream.waitUntilReadable(0));
    const std::optional<PP::FromPlayer> released = nextMessage(stream);
    QVERIFY(released && std::holds_alternative<PP::PictureReleased>(*released));
    QCOMPARE(std::get<PP::PictureReleased>(*released).slot, 0u);
    QTRY_COMPARE(window->grab().toImage().pixel(Width / 2, Height / 2), qRgb(0, 0, 200));
    // Painted once at the picture's size, the window shows the next picture on X11 as it was put from
    // its slot, with nothing painted for it.
    QTRY_COMPARE(shownByTheServer(window), qRgb(0, 0, 200));

    stream.close();
    QTRY_COMPARE(shownVideoWindows().size(), 0);
    QCOMPARE(m_violations, QStringList());
}

// A picture larger than the free area of the screen gets a window inside it, a picture too small to
// see one of 64 pixels on its shorter side, both with the aspect it is shown at. However large the
// helper says a picture is shown, the player makes nothing larger than the screen of it: no window,
// no picture scaled to that size.
void TestPictureOutput::windowFitsItsScreen_data()
{
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("display");
    QTest::addColumn<bool>("byResize"); // the display size comes with a resize, not with the open
    QTest::addColumn<QSize>("window");
    const auto row = [](const char *name, QSize picture, QSize display, bool byResize, QSize window) {
        QTest::newRow(name) << picture << display << byResize << window;
    };
    row("4096 × 2160", QSize(4096, 2160), QSize(4096, 2160), false, QSize(4096, 2160).scaled(room, Qt::KeepAspectRatio));
    row("taller than the screen", QSize(600, 3000), QSize(600, 3000), false, QSize(600, 3000).scaled(room, Qt::KeepAspectRatio));
    row("1 × 1", QSize(1, 1), QSize(1, 1), false, QSize(64, 64));
    row("2 × 1", QSize(2, 1), QSize(2, 1), false, QSize(128, 64));
    row("anamorphic, 720 × 576 shown at 1024 × 576", QSize(720, 576), QSize(1024, 576), false,
        QSize(1024, 576).boundedTo(QSize(1024, 576).scaled(room, Qt::KeepAspectRatio)));
    const int largestSide = int(PP::LargestDisplaySide);
    const QSize largest(largestSide, largestSide);
    row("640 × 360 shown at the largest size", QSize(640, 360), largest, false, largest.scaled(room, Qt::KeepAspectRatio));
    row("640 × 360 resized to be shown at the largest size", QSize(640, 360), largest, true,
        largest.scaled(room, Qt::KeepAspectRatio));
}

void TestPictureOutput::windowFitsItsScreen()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, display);
    QFETCH(bool, byResize);
    QFETCH(QSize, window);
    const qint64 residentBefore = residentBytes();
    QVERIFY(residentBefore > 0);
    const auto width = quint32(picture.width());
    const auto height = quint32(picture.height());
    const auto displayWidth = quint32(display.width());
    const auto displayHeight = quint32(display.height());
    mci::MediaChannel stream = byResize ? openStream(PP::PictureStreamOpen{width, height, width, height, {}})
                                        : openStream(PP::PictureStreamOpen{width, height, displayWidth, displayHeight, {}});
    mci::PictureRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    if (byResize) {
        QVERIFY(stream.send(record(PP::PictureStreamResize{width, height, displayWidth, displayHeight})));
        ring = awaitRing(stream);
        QVERIFY(ring.isValid());
    }
    fill(ring, 0, qRgb(200, 0, 0), width * height);
    QVERIFY(stream.send(record(PP::PictureShow{0})));
    QTRY_COMPARE(shownVideoWindows().size(), 1);
    mci::VideoWindow *shown = shownVideoWindows().constFirst();
    QCOMPARE(shown->size(), window);
    // The whole picture, scaled into the window.
    const QImage painted = shown->grab().toImage();
    for (const QPoint &place : {QPoint(0, 0), QPoint(window.width() - 1, window.height() - 1)})
        QCOMPARE(painted.pixel(place), qRgb(200, 0, 0));
    // Painted on the screen, and the next picture with it: the window, its rings and what painting
    // them takes stay far below a gigabyte (a picture of the largest size would take four).
    QTRY_VERIFY(shownByTheServer(shown, QPoint(window.width() / 2, window.height() / 2)) == qRgb(200, 0, 0));
    fill(ring, 1, qRgb(0, 200, 0), width * height);
    QVERIFY(stream.send(record(PP::PictureShow{1})));
    QTRY_VERIFY(shownByTheServer(shown, QPoint(window.width() / 2, window.height() / 2)) == qRgb(0, 200, 0));
    QVERIFY2(residentBytes() - residentBefore < (qint64(1) << 30),
             qPrintable(QStringLiteral("%1 bytes more").arg(residentBytes() - residentBefore)));
    QCOMPARE(m_violations, QStringList());
}

// Pictures of a new size go through a new ring in the same window, which takes their size; the slots
// of the ring before are never given back, so that none passes for a slot of the new ring.
void TestPictureOutput::resizeKeepsTheWindow()
{
    mci::MediaChannel stream = openStream(smallOpen());
    const mci::PictureRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    fill(ring, 0, qRgb(200, 0, 0));
    QVERIFY(stream.send(record(wholeSlot(0))));
    QTRY_COMPARE(shownVideoWindows().size(), 1);
    mci::VideoWindow *window = shownVideoWindows().constFirst();

    constexpr quint32 NewWidth = 96;
    constexpr quint32 NewHeight = 72;
    QVERIFY(stream.send(record(PP::PictureStreamResize{NewWidth, NewHeight, NewWidth, NewHeight})));
    const mci::PictureRing resized = awaitRing(stream);
    QVERIFY(resized.isValid());
    QVERIFY(resized.slotBytes() >= NewWidth * NewHeight * 4);
    QTRY_COMPARE(window->size(), QSize(NewWidth, NewHeight));
    QCOMPARE(shownVideoWindows(), QList<mci::VideoWindow *>{window});

    const auto showResized = [&](quint32 slot, QRgb colour) {
        fill(resized, slot, colour, NewWidth * NewHeight);
        return stream.send(record(PP::PictureShow{slot}));
    };
    // The window lets go of slot 0 of the ring before as it shows slot 0 of this one, which the helper
    // may not write while it is on screen.
    QVERIFY(showResized(0, qRgb(0, 200, 0)));
    QTRY_COMPARE(shownByTheServer(window), qRgb(0, 200, 0));
    QCOMPARE(m_violations, QStringList());
    QVERIFY(showResized(0, qRgb(0, 0, 200)));
    QTRY_VERIFY(!m_violations.isEmpty());
}

// The helper's sink closes a stream's channel and opens the next at once, as it does for the next
// file: the close comes before the open, however soon after it, and the player takes it so.
void TestPictureOutput::takesTheNextStreamAsTheLastCloses()
{
    mci::MediaChannel stream = openStream(smallOpen());
    QVERIFY(awaitRing(stream).isValid());
    for (int round = 0; round < 100; ++round) {
        stream.close();
        stream = openStream(smallOpen());
    }
    const mci::PictureRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    fill(ring, 0, qRgb(200, 0, 0));
    QVERIFY(stream.send(record(wholeSlot(0))));
    QTRY_COMPARE(shownVideoWindows().size(), 1);
    QCOMPARE(m_violations, QStringList());
}

void TestPictureOutput::standsAsTheStreamSays_data()
{
    using Orientation = PP::PictureOrientation;
    QTest::addColumn<Orientation>("orientation");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("corner"); // the quarter of the window where the picture's top left lands
    const QSize lying(Width, Height);
    const QSize standing = lying.transposed();
    QTest::newRow("upright") << Orientation::Upright << lying << QPoint(0, 0);
    QTest::newRow("turned 90") << Orientation::Turned90 << standing << QPoint(1, 0);
    QTest::newRow("turned 180") << Orientation::Turned180 << lying << QPoint(1, 1);
    QTest::newRow("turned 270") << Orientation::Turned270 << standing << QPoint(0, 1);
    QTest::newRow("mirrored") << Orientation::Mirrored << lying << QPoint(1, 0);
    QTest::newRow("mirrored, turned 90") << Orientation::MirroredTurned90 << standing << QPoint(0, 0);
    QTest::newRow("mirrored, turned 180") << Orientation::MirroredTurned180 << lying << QPoint(0, 1);
    QTest::newRow("mirrored, turned 270") << Orientation::MirroredTurned270 << standing << QPoint(1, 1);
}

// The turn comes before the first picture it applies to: the window opens at the turned size and
// shows the picture standing, both as Qt paints it and as the server shows the next picture.
void TestPictureOutput::standsAsTheStreamSays()
{
    QFETCH(PP::PictureOrientation, orientation);
    QFETCH(QSize, window);
    QFETCH(QPoint, corner);
    mci::MediaChannel stream = openStream(smallOpen());
    const mci::PictureRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    QVERIFY(stream.send(record(PP::PictureStreamTurn{orientation})));
    fillWithCorner(ring, 0, qRgb(200, 0, 0), qRgb(0, 0, 200));
    QVERIFY(stream.send(record(wholeSlot(0))));
    QTRY_COMPARE(shownVideoWindows().size(), 1);
    mci::VideoWindow *shown = shownVideoWindows().constFirst();
    QCOMPARE(shown->size(), window);

    const auto middleOf = [&](int column, int row) {
        return QPoint((2 * column + 1) * window.width() / 4, (2 * row + 1) * window.height() / 4);
    };
    const QImage painted = shown->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column)
            QCOMPARE(painted.pixel(middleOf(column, row)), QPoint(column, row) == corner ? qRgb(200, 0, 0) : qRgb(0, 0, 200));
    }
    // Once the server shows the window, the next picture could go to it straight from its slot.
    QTRY_COMPARE(shownByTheServer(shown, middleOf(corner.x(), corner.y())), qRgb(200, 0, 0));
    fillWithCorner(ring, 1, qRgb(0, 200, 0), qRgb(0, 0, 200));
    QVERIFY(stream.send(record(wholeSlot(1))));
    QTRY_COMPARE(shownByTheServer(shown, middleOf(corner.x(), corner.y())), qRgb(0, 200, 0));
    QCOMPARE(shownByTheServer(shown, middleOf(1 - corner.x(), 1 - corner.y())), qRgb(0, 0, 200));
    QCOMPARE(m_violations, QStringList());
}

void TestPictureOutput::refusesWhatCannotBe_data()
{
    QTest::addColumn<Lie>("lie");
    QTest::newRow("no width") << Lie::NoWidth;
    QTest::newRow("wider than any picture") << Lie::WiderThanAnyPicture;
    QTest::newRow("shown no height") << Lie::NoDisplayHeight;
    QTest::newRow("an open without its channel") << Lie::OpenWithoutChannel;
    QTest::newRow("a resize to no height") << Lie::ResizeToNoHeight;
    QTest::newRow("a resize wider than any picture") << Lie::ResizeWiderThanAnyPicture;
    QTest::newRow("a turn past the last") << Lie::TurnPastTheLast;
    QTest::newRow("a slot past the ring") << Lie::SlotPastTheRing;
    QTest::newRow("the slot that the player shows") << Lie::SlotThePlayerHolds;
    QTest::newRow("wider than the stream") << Lie::WiderThanTheStream;
    QTest::newRow("taller than the stream") << Lie::TallerThanTheStream;
    QTest::newRow("a stride shorter than a row") << Lie::StrideShorterThanARow;
    QTest::newRow("rows past the slot") << Lie::RowsPastTheSlot;
    QTest::newRow("a stride of part pixels") << Lie::StrideOfPartPixels;
    QTest::newRow("a descriptor on the stream") << Lie::DescriptorOnTheStream;
    QTest::newRow("a second open on the stream") << Lie::SecondOpen;
    QTest::newRow("a second stream while one stands") << Lie::SecondStream;
    QTest::newRow("a record that is no request") << Lie::Garbage;
}

void TestPictureOutput::refusesWhatCannotBe()
{
    QFETCH(Lie, lie);
    PP::PictureStreamOpen open = smallOpen();
    switch (lie) {
    case Lie::NoWidth: open.width = 0; break;
    case Lie::WiderThanAnyPicture: open.width = 0x40000001u; break;
    case Lie::NoDisplayHeight: open.displayHeight = 0; break;
    default: break;
    }
    if (lie == Lie::OpenWithoutChannel) {
        QVERIFY(m_pictureChannel.send(record(open)));
        QTRY_VERIFY(!m_violations.isEmpty());
        return;
    }
    mci::MediaChannel stream = openStream(open);
    if (lie < Lie::OpenWithoutChannel) {
        // Refused before anything is made of it: the stream's channel is closed unanswered.
        QVERIFY(stream.waitUntilReadable(10000));
        QCOMPARE(statusOf(stream), mci::MediaChannel::Received::Closed);
        QTRY_VERIFY(!m_violations.isEmpty());
        return;
    }
    const mci::PictureRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    mci::MediaChannel secondStream;
    QByteArray show = record(wholeSlot(0));
    switch (lie) {
    case Lie::SlotPastTheRing: show = record(PP::PictureShow{ring.slotCount()}); break;
    case Lie::SlotThePlayerHolds:
        QVERIFY(stream.send(show));
        QTRY_COMPARE(shownVideoWindows().size(), 1);
        break;
    case Lie::WiderThanTheStream: show = pictureWithFigures(Width + 1, Height, (Width + 1) * 4); break;
    case Lie::TallerThanTheStream: show = pictureWithFigures(Width, Height + 1, Width * 4); break;
    case Lie::StrideShorterThanARow: show = pictureWithFigures(Width, Height, Width * 4 - 4); break;
    case Lie::RowsPastTheSlot: show = pictureWithFigures(1, Height, 0xfffffffcu); break;
    case Lie::StrideOfPartPixels: show = pictureWithFigures(Width, 2, Width * 4 + 1); break;
    default: break;
    }
    switch (lie) {
    case Lie::DescriptorOnTheStream:
        QVERIFY(stream.send(show, STDIN_FILENO));
        break;
    case Lie::ResizeToNoHeight:
        QVERIFY(stream.send(record(PP::PictureStreamResize{Width, 0, Width, Height})));
        break;
    case Lie::ResizeWiderThanAnyPicture:
        QVERIFY(stream.send(record(PP::PictureStreamResize{0x40000001u, Height, Width, Height})));
        break;
    case Lie::TurnPastTheLast:
        QVERIFY(stream.send(record(PP::PictureStreamTurn{PP::PictureOrientation(quint8(PP::PictureOrientation::MirroredTurned270) + 1)})));
        break;
    case Lie::SecondOpen:
        QVERIFY(stream.send(record(open)));
        break;
    case Lie::SecondStream:
        secondStream = openStream(open);
        break;
    case Lie::Garbage:
        QVERIFY(stream.send(QByteArray("\xff", 1)));
        break;
    default:
        QVERIFY(stream.send(show));
        break;
    }
    QTRY_VERIFY(!m_violations.isEmpty());
    // The player has let go of the stream, and its window is gone.
    QVERIFY(stream.waitUntilReadable(10000));
    QCOMPARE(statusOf(stream), mci::MediaChannel::Received::Closed);
    if (secondStream.isValid()) {
        QVERIFY(secondStream.waitUntilReadable(10000));
        QCOMPARE(statusOf(secondStream), mci::MediaChannel::Received::Closed);
    }
    QTRY_COMPARE(shownVideoWindows().size(), 0);
}

// Once a rule turns it on, the zamrel.picture category tells the stream's life, from its open to its
// end.
void TestPictureOutput::logsTheStreamsLife()
{
    QLoggingCategory::setFilterRules(QStringLiteral("zamrel.picture.debug=true"));
    const auto expect = [](const QString &event) {
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^stream \\d+ %1$").arg(event)));
    };
    expect(QStringLiteral("open: a picture of %1 × %2 pixels shown at %1 × %2").arg(Width).arg(Height));
    expect(QStringLiteral("turned: orientation %1").arg(int(PP::PictureOrientation::Turned90)));
    expect(QStringLiteral("ends"));
    mci::MediaChannel stream = openStream(smallOpen());
    const mci::PictureRing ring = awaitRing(stream);
    QVERIFY(ring.isValid());
    QVERIFY(stream.send(record(PP::PictureStreamTurn{PP::PictureOrientation::Turned90})));
    fill(ring, 0, qRgb(200, 0, 0));
    QVERIFY(stream.send(record(wholeSlot(0))));
    QTRY_COMPARE(shownVideoWindows().size(), 1);
    stream.close();
    QTRY_COMPARE(shownVideoWindows().size(), 0);
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(m_violations, QStringList());
}

QTEST_MAIN(TestPictureOutput)
#include "tst_pictureoutput.moc"
