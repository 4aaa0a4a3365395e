// libFuzzer target: every input is written to a file that the media device opens and plays for a
// moment with discarded outputs. The device must answer within its open deadline, end with every
// pipeline gone (back in NULL and released), keep no descriptor of the file and lose no memory.
// Built by the clang configuration with ZAMREL_FUZZ=ON; run through `make fuzz`.

#include "PipelineRemains.h"
#include "DeviceTesting.h"
#include "DiscardingOutputs.h"
#include "LeakCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shorter than the player's: the fuzzer meets many files that never become ready.
constexpr int OpenDeadlineMs = 2000;
// What the device may take beyond its deadline to give up: taking down a pipeline whose demuxer
// never answered has been seen to take three seconds under the sanitizers on a busy machine.
constexpr int GiveUpMs = 5000;
constexpr int PlayMs = 200;
// How soon a closed pipeline must be gone.
constexpr int ReleaseMs = 2000;
// Descriptors that plugins may open once, on their first file, and keep.
constexpr int PluginDescriptors = 16;
// How many inputs run between two looks for lost memory: a look scans the whole heap, which takes
// about as long as one or two inputs.
constexpr int InputsPerLeakLook = 50;

QCoreApplication *application = nullptr;
QTemporaryDir *scratch = nullptr;
mci::GstMediaDevice *device = nullptr;
LeakCheck *leakCheck = nullptr;
int baselineDescriptors = 0;
QElapsedTimer runTime;
int inputsRun = 0;
// GStreamer's criticals, each with how many inputs raised it.
QMap<QString, int> findings;

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_mediadevice: %s %s\n", what, qPrintable(detail));
    std::abort();
}

void openAndPlay(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    if (DeviceTesting::openFailure(*device, path) == DeviceTesting::EmptyMessage)
        fail("refused without a message", path);
    if (timer.elapsed() > OpenDeadlineMs + GiveUpMs)
        fail("open outlived its deadline:", QString::number(timer.elapsed()));
    if (device->isOpen()) {
        device->play();
        DeviceTesting::runEventsFor(*device, PlayMs);
        device->pause();
        device->stop();
    }
    device->close();
}

// Where libFuzzer keeps what it finds (its -artifact_prefix), for the inputs that lost memory.
QString artifactPrefix(int argc, char **argv)
{
    const char *const option = "-artifact_prefix=";
    QString prefix;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, std::strlen(option)) == 0)
            prefix = QString::fromLocal8Bit(argv[i] + std::strlen(option));
    }
    return prefix;
}

// The run's figures once libFuzzer has stopped without a fault, then the last look for lost memory.
void finishRun()
{
    std::fprintf(stderr, "fuzz_mediadevice: ran %d inputs in %lld s\n", inputsRun, runTime.elapsed() / 1000);
    for (auto finding = findings.cbegin(); finding != findings.cend(); ++finding)
        std::fprintf(stderr, "fuzz_mediadevice: findings: %d inputs raised %s\n", finding.value(), qPrintable(finding.key()));
    leakCheck->lookAtExit();
    std::fprintf(stderr, "fuzz_mediadevice: %d looks for lost memory found none\n", leakCheck->looks());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    runTime.start();
    application = new QCoreApplication(*argc, *argv);
    if (!PipelineRemains::startTracking()) {
        std::fprintf(stderr, "fuzz_mediadevice: run with GST_TRACERS=leaks(filters=\"GstPipeline\")\n");
        std::exit(2);
    }
    scratch = new QTemporaryDir;
    device = new mci::GstMediaDevice(std::make_shared<DiscardingOutputs>());
    device->setOpenDeadline(OpenDeadlineMs);
    // GStreamer's one-time set-up comes with the first file; the baseline is what stays after it.
    openAndPlay(QStringLiteral("/nonexistent"));
    QFile seed(scratch->filePath(QStringLiteral("seed")));
    seed.open(QIODevice::WriteOnly);
    seed.write("RIFF");
    seed.close();
    openAndPlay(seed.fileName());
    PipelineRemains::install();
    baselineDescriptors = openDescriptorCount();
    leakCheck = new LeakCheck(artifactPrefix(*argc, *argv), InputsPerLeakLook);
    std::atexit(finishRun);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratch->filePath(QStringLiteral("input"));
    QFile input(path);
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("cannot write", path);
    input.write(reinterpret_cast<const char *>(data), qint64(size));
    input.close();

    openAndPlay(path);

    // Some damaged WAV headers leave a GStreamer thread holding the pipeline for a moment after
    // it reached NULL (with a critical of GStreamer's own about an unref too many); it must go soon.
    const QStringList live = PipelineRemains::livePipelinesOnceSettled({}, ReleaseMs);
    if (!live.isEmpty())
        fail("pipelines alive after close:", live.join(QLatin1String(", ")));
    // An element disposed outside NULL is the device's fault; other criticals are GStreamer's own
    // checks tripping over the damaged data, reported as findings without stopping the run.
    QStringList criticals = PipelineRemains::takeCriticals();
    criticals.removeDuplicates();
    for (const QString &critical : std::as_const(criticals)) {
        if (critical.contains(QLatin1String("dispose")))
            fail("element disposed outside NULL:", critical);
        std::fprintf(stderr, "fuzz_mediadevice: finding: %s\n", qPrintable(critical));
        ++findings[critical];
    }
    // The input's own file must be closed; plugins that load on their first file of a type may keep
    // a few descriptors of their own (sockets, event descriptors) for the rest of the process.
    const QStringList descriptors = openDescriptors();
    for (const QString &target : descriptors) {
        if (target.startsWith(scratch->path()))
            fail("the input is still open:", target);
    }
    if (descriptors.size() > baselineDescriptors + PluginDescriptors)
        fail("descriptors keep growing:", descriptors.join(QLatin1String(", ")));
    ++inputsRun;
    leakCheck->ran(data, size);
    return 0;
}
