#include "MediaHelperProcess.h"

#include "HelperNamespaces.h"
#include "HelperOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace mci {

namespace {

// "SIGABRT", as a user would look it up.
QString signalName(int signal)
{
    const char *abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QLatin1String(abbreviation) : QStringLiteral("signal %1").arg(signal);
}

// The helper's environment: what GStreamer, GLib, Qt's logging, the locale and the sanitizers read,
// and nothing else of the player's (the addresses of the session bus, the display, the sound server
// and the user's agents among it).
QProcessEnvironment helperEnvironment()
{
    static const QStringList names = {
        QStringLiteral("HOME"), QStringLiteral("LANG"), QStringLiteral("LANGUAGE"), QStringLiteral("LD_LIBRARY_PATH"),
        QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("QT_MESSAGE_PATTERN"),
        QStringLiteral("G_DEBUG"), QStringLiteral("G_MESSAGES_DEBUG"), QStringLiteral("ASAN_OPTIONS"),
        QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"), QStringLiteral("ZAMREL_SECCOMP_LOG_ONLY"),
    };
    static const QStringList prefixes = {QStringLiteral("GST_"), QStringLiteral("ORC_"), QStringLiteral("LC_")};
    const QProcessEnvironment player = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment helper;
    for (const QString &name : player.keys()) {
        const bool kept = names.contains(name)
            || std::any_of(prefixes.begin(), prefixes.end(), [&name](const QString &prefix) { return name.startsWith(prefix); });
        if (kept)
            helper.insert(name, player.value(name));
    }
    return helper;
}

// The child of a single-threaded process, 0 while it has none.
qint64 onlyChildOf(qint64 process)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return children.readAll().split(' ').value(0).toLongLong();
}

} // namespace

MediaHelperProcess::MediaHelperProcess(const QString &program, const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_arguments(arguments)
{
    // What GStreamer and the helper print reaches the player's own error output through a pipe
    // (HelperOutput), which the child takes as its standard output and error.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // A session of its own, so that the helper has no controlling terminal either: what is typed there,
    // and the terminal's signals, are the player's.
    m_process.setChildProcessModifier([this] {
        ::setsid();
        if (m_output && m_output->isValid()) {
            ::dup2(m_output->writeEnd(), STDOUT_FILENO);
            ::dup2(m_output->writeEnd(), STDERR_FILENO);
        }
    });
    connect(&m_process, &QProcess::finished, this, &MediaHelperProcess::ended);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Q_EMIT ended();
    });
}

// A helper still running is killed by QProcess.
MediaHelperProcess::~MediaHelperProcess() = default;

QString MediaHelperProcess::installed()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" ZAMREL_MEDIA_HELPER);
}

bool MediaHelperProcess::canStart() const
{
    return !m_program.isEmpty() && !isRunning();
}

bool MediaHelperProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

MediaHelperProcess::Channels MediaHelperProcess::openChannels()
{
    auto [ours, helpers] = MediaChannel::makePair();
    auto [soundOurs, soundHelpers] = MediaChannel::makePair();
    auto [picturesOurs, picturesHelpers] = MediaChannel::makePair();
    m_helpersControl = std::move(helpers);
    m_helpersSound = std::move(soundHelpers);
    m_helpersPictures = std::move(picturesHelpers);
    return {std::move(ours), std::move(soundOurs), std::move(picturesOurs)};
}

void MediaHelperProcess::start()
{
    const QStringList arguments = QStringList(m_arguments)
        << QStringLiteral("--channel=%1").arg(m_helpersControl.socket())
        << QStringLiteral("--sound-channel=%1").arg(m_helpersSound.socket())
        << QStringLiteral("--picture-channel=%1").arg(m_helpersPictures.socket());
    const QProcessEnvironment environment = helperEnvironment();
    // A helper that is not there fails to start as itself, not as bwrap's failure.
    m_inNamespaces = HelperNamespaces::offered() && QFileInfo(m_program).isExecutable();
    if (m_inNamespaces) {
        m_process.setProgram(HelperNamespaces::program());
        m_process.setArguments(HelperNamespaces::arguments(m_program, arguments, environment));
        m_process.setProcessEnvironment(HelperNamespaces::environment(environment));
    } else {
        m_process.setProgram(m_program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
    }
    m_output = std::make_unique<HelperOutput>();
    m_process.start();
    m_output->closeWriteEnd();
    // The helper has its ends now.
    m_helpersControl.close();
    m_helpersSound.close();
    m_helpersPictures.close();
}

qint64 MediaHelperProcess::processId() const
{
    qint64 process = m_process.processId();
    // bwrap, then its reaper in the new PID namespace, then the helper: each the only child of the one before.
    for (int level = 0; m_inNamespaces && process > 0 && level < 2; ++level)
        process = onlyChildOf(process);
    return process;
}

void MediaHelperProcess::checkEnded()
{
    if (m_process.state() == QProcess::Running)
        m_process.waitForFinished(0);
}

void MediaHelperProcess::end()
{
    if (!m_process.waitForFinished(EndMs)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void MediaHelperProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished();
}

bool MediaHelperProcess::bwrapFailed() const
{
    constexpr int BwrapFailure = 1;
    return m_inNamespaces && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == BwrapFailure
        && !m_output->bwrapComplaint().isEmpty();
}

void MediaHelperProcess::startWithoutNamespaces()
{
    HelperNamespaces::refuse(m_output->bwrapComplaint());
}

QStringList MediaHelperProcess::namespaceGaps() const
{
    if (m_program.isEmpty() || m_inNamespaces)
        return {};
    return {HelperNamespaces::missing()};
}

QString MediaHelperProcess::endWhile(const QString &during) const
{
    if (m_process.error() == QProcess::FailedToStart)
        return QStringLiteral("The media layer (%1) cannot be started: %2.").arg(m_program, m_process.errorString());
    return QStringLiteral("The media layer stopped unexpectedly while %1 (%2).").arg(during, endOfHelper());
}

// How the helper ended, for the user: a signal by its name, or its exit status.
QString MediaHelperProcess::endOfHelper() const
{
    // On Unix, QProcess reports the number of the signal that ended a process as its exit code; bwrap
    // ends with 128 and the number of the signal that ended the helper, as a shell does.
    constexpr int SignalledStatus = 128;
    if (m_process.exitStatus() == QProcess::CrashExit)
        return signalName(m_process.exitCode());
    if (m_inNamespaces && m_process.exitCode() > SignalledStatus)
        return signalName(m_process.exitCode() - SignalledStatus);
    return QStringLiteral("exit status %1").arg(m_process.exitCode());
}

} // namespace mci
