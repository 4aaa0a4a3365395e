// Opens, plays, pauses, resumes and stops good and bad files for a given time, thousands of cycles,
// and checks that the process does not grow: descriptors back to the same count, threads and
// memory bounded, no GStreamer element left alive beyond those of the start (its leaks tracer,
// GST_TRACERS=leaks; the outputs keep a sound sink of their own open).
//
//   soak_mediadevice SECONDS
//
// Every cycle sounds through the desktop's sound server and shows its picture on the X server, as the
// player's own do: damaged files meet the real sinks. Prints its figures at the end.

#include "PipelineRemains.h"
#include "ProcessResources.h"
#include "DeviceTesting.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <malloc.h>

using namespace DeviceTesting;

namespace {

// Threads that GStreamer's and GLib's pools may keep idle beyond the first cycles.
constexpr int ThreadSlack = 8;
// Growth of resident memory after the warm-up that still counts as bounded: allocator slack,
// not a leak of a few kilobytes on each of thousands of cycles.
constexpr qint64 MemorySlackKiB = 32 * 1024;
// How long the last file's pipeline may take to go after its close.
constexpr int ReleaseMs = 2000;

QStringList files()
{
    const QString corpus = QStringLiteral(ZAMREL_CORPUS "/");
    QStringList list;
    for (const char *type : {"wma", "wmv", "avi", "wav", "mpeg", "mp3"}) {
        list << clip(QStringLiteral("tone.%1").arg(QLatin1String(type)));
        for (const char *damage : {"cut-16", "cut-50", "flipped-body", "garbage-after-header", "text"})
            list << corpus + QStringLiteral("%1/%2.%1").arg(QLatin1String(type), QLatin1String(damage));
    }
    for (const char *special : {"unknown-error-correction.wma", "unknown-error-correction.wmv", "huge-index.wmv",
                                "stereo-frame.mp3"})
        list << corpus + QStringLiteral("special/") + QLatin1String(special);
    list << corpus + QStringLiteral("special/fifo.mp3") << corpus + QStringLiteral("special/folder.mp3")
         << corpus + QStringLiteral("nowhere.mp3");
    return list;
}

// One cycle over one file; returns whether it opened.
bool cycle(mci::GstMediaDevice &device, const QString &file)
{
    try {
        device.open(file);
    } catch (const EMCIDeviceError &) {
        return false;
    }
    device.play();
    const QDeadlineTimer deadline(2000);
    while (device.position() == 0 && !deadline.hasExpired())
        runEventsFor(device, 20);
    device.pause();
    device.resume();
    runEventsFor(device, 5);
    device.stop();
    device.play();
    device.close();
    return true;
}

// The last file's video window, and the ring that it shows from, go on this thread's event loop once
// the stream has ended; false when one stays.
bool awaitVideoWindowsGone()
{
    return QTest::qWaitFor([] { return QApplication::topLevelWidgets().isEmpty(); }, ReleaseMs);
}

void print(const char *when, const ProcessResources &resources, int liveElements)
{
    std::printf("%-8s descriptors %4d  threads %3d  resident %7lld KiB  live elements %d\n", when,
                resources.descriptors, resources.threads, resources.residentKiB, liveElements);
}

} // namespace

int main(int argc, char **argv)
{
    // glibc gives threads up to eight allocation arenas per core, and each keeps memory that its
    // threads freed; GStreamer's streaming threads, new with every pipeline, spread over them, so that
    // the resident memory grows with the machine's cores (by 40-50 MiB in two minutes on 15) with
    // nothing leaked. Two arenas leave the growth to what is really kept.
    mallopt(M_ARENA_MAX, 2);
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: soak_mediadevice SECONDS\n");
        return 2;
    }

    if (!PipelineRemains::startTracking()) {
        std::fprintf(stderr, "run with GST_TRACERS=leaks\n");
        return 2;
    }
    const QStringList list = files();
    mci::GstMediaDevice device(desktopOutputs());
    // GStreamer now and then loses the error of a damaged ASF header and the open runs into its
    // deadline; a short one keeps those cycles short, and the deadline's path is soaked as well.
    device.setOpenDeadline(1000);
    // A round over every file first: plugins, pools and connections settle.
    for (const QString &file : list)
        cycle(device, file);
    const bool windowsGoneAtStart = awaitVideoWindowsGone();
    PipelineRemains::install();
    const ProcessResources start = ProcessResources::now();
    const QStringList liveAtStart = PipelineRemains::livePipelines();
    print("start", start, int(liveAtStart.size()));

    int cycles = 0;
    int opened = 0;
    int maxThreads = start.threads;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL) {
        opened += cycle(device, list.at(cycles % list.size())) ? 1 : 0;
        ++cycles;
        if (cycles % 100 == 0) {
            maxThreads = qMax(maxThreads, ProcessResources::now().threads);
            // A look also empties the tracer's record of the elements made and finalised since the
            // last one, which would otherwise grow with every cycle.
            PipelineRemains::livePipelines();
        }
    }

    const bool windowsGone = windowsGoneAtStart && awaitVideoWindowsGone();
    const QStringList live = PipelineRemains::livePipelinesOnceSettled(liveAtStart, ReleaseMs);
    const ProcessResources end = ProcessResources::now();
    const QStringList criticals = PipelineRemains::takeCriticals();
    print("end", end, int(live.size()));
    std::printf("cycles %d (%d opened, %d refused) in %lld s; most threads seen %d\n", cycles, opened, cycles - opened,
                clock.elapsed() / 1000, maxThreads);

    bool ok = true;
    auto check = [&ok](bool condition, const QString &what) {
        if (!condition) {
            std::printf("FAIL: %s\n", qPrintable(what));
            ok = false;
        }
    };
    check(end.descriptors == start.descriptors, QStringLiteral("descriptors %1 -> %2").arg(start.descriptors).arg(end.descriptors));
    check(maxThreads <= start.threads + ThreadSlack, QStringLiteral("threads %1 -> at most %2").arg(start.threads).arg(maxThreads));
    check(end.residentKiB - start.residentKiB <= MemorySlackKiB,
          QStringLiteral("resident memory grew by %1 KiB").arg(end.residentKiB - start.residentKiB));
    check(windowsGone, QStringLiteral("a video window stays after its file closed"));
    check(live == liveAtStart, QStringLiteral("elements alive: %1").arg(live.join(QLatin1String(", "))));
    check(criticals.isEmpty(), QStringLiteral("criticals: %1").arg(criticals.join(QLatin1String("; "))));
    check(cycles >= 100, QStringLiteral("only %1 cycles").arg(cycles));
    return ok ? 0 : 1;
}
