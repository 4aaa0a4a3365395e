#include "HelperNamespaces.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mci {

namespace {

// The helper's home inside, and GLib's user folders in it.
const QString SandboxHome = QStringLiteral("/helper");

// What of /etc the helper reads: the loader's cache (and what an administrator preloads), the
// alternatives that some libraries are links into, fontconfig's settings, GLib's user and time
// lookups, the system's Qt logging rules and GStreamer's own settings where a system has them.
const char *const EtcEntries[] = {
    "ld.so.cache", "ld.so.preload", "alternatives", "fonts", "passwd", "group", "nsswitch.conf", "localtime",
    "xdg", "gstreamer-1.0",
};

// Folders that the helper's environment may name, bound where they are: libraries, GStreamer's plugins
// and its plugin scanner, read-only; the registry and debug log files that a developer chose, in
// folders that stay writable as they are outside, since GStreamer writes them as it starts.
const char *const ReadOnlyPathVariables[] = {
    "LD_LIBRARY_PATH", "GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
    "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SCANNER", "GST_PLUGIN_SCANNER_1_0",
};
const char *const WrittenFileVariables[] = {"GST_REGISTRY", "GST_REGISTRY_1_0", "GST_DEBUG_FILE"};

QString &refusal()
{
    static QString reason;
    return reason;
}

const QString &bwrap()
{
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    return program;
}

bool isUnderUsr(const QString &path)
{
    return path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/"));
}

// A user folder as GLib finds it: the XDG variable when it names an absolute path, else in the home.
QString userFolder(const QProcessEnvironment &environment, const char *variable, const QString &inHome)
{
    const QString named = environment.value(QLatin1String(variable));
    if (QDir::isAbsolutePath(named))
        return named;
    return environment.value(QStringLiteral("HOME"), QDir::homePath()) + QLatin1Char('/') + inHome;
}

void bindReadOnly(QStringList &arguments, const QString &path)
{
    if (!path.isEmpty() && QDir::isAbsolutePath(path) && !isUnderUsr(path))
        arguments << QStringLiteral("--ro-bind-try") << path << path;
}

} // namespace

bool HelperNamespaces::offered()
{
    return !bwrap().isEmpty() && refusal().isEmpty();
}

QString HelperNamespaces::missing()
{
    if (bwrap().isEmpty())
        return QStringLiteral("the namespaces (bubblewrap's bwrap is not installed)");
    if (!refusal().isEmpty())
        return QStringLiteral("the namespaces (%1)").arg(refusal());
    return QString();
}

void HelperNamespaces::refuse(const QString &reason)
{
    refusal() = reason.isEmpty() ? QStringLiteral("bwrap could not make them") : reason;
}

QString HelperNamespaces::program()
{
    return bwrap();
}

QStringList HelperNamespaces::arguments(const QString &helperProgram, const QStringList &helperArguments,
                                        const QProcessEnvironment &environment)
{
    // --new-session leaves the helper no controlling terminal; --die-with-parent ends it with the
    // player, and with bwrap's reaper, which is the new PID namespace's first process, every process
    // of the namespace ends too. The helper drops its capabilities itself as well.
    QStringList arguments = {
        QStringLiteral("--unshare-all"), QStringLiteral("--unshare-user"), QStringLiteral("--disable-userns"),
        QStringLiteral("--die-with-parent"), QStringLiteral("--new-session"), QStringLiteral("--cap-drop"),
        QStringLiteral("ALL"), QStringLiteral("--chdir"), QStringLiteral("/"),
        QStringLiteral("--ro-bind"), QStringLiteral("/usr"), QStringLiteral("/usr"),
    };
    // /lib and the others are links into /usr on a merged system, folders of their own on an older one.
    for (const char *top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        const QString path = QLatin1String(top);
        const QFileInfo info(path);
        if (info.isSymLink())
            arguments << QStringLiteral("--symlink") << info.symLinkTarget() << path;
        else if (info.isDir())
            arguments << QStringLiteral("--ro-bind") << path << path;
    }
    for (const char *entry : EtcEntries)
        bindReadOnly(arguments, QStringLiteral("/etc/") + QLatin1String(entry));
    bindReadOnly(arguments, QStringLiteral("/var/cache/fontconfig"));
    bindReadOnly(arguments, QStringLiteral(ZAMREL_PREPARED_REGISTRY_DIR));
    // The number of processors, which glibc reads there.
    bindReadOnly(arguments, QStringLiteral("/sys/devices/system/cpu"));
    arguments << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev");

    // GStreamer keeps its registry up to date as it starts, in a folder of the user's cache. Not the one
    // that the user's other GStreamer programs share: some plugins' entries depend on the home's path,
    // which differs inside, and each would find the other's registry out of date and write it anew.
    // The folder is made here so that it can be bound.
    const QString userCache = userFolder(environment, "XDG_CACHE_HOME", QStringLiteral(".cache"))
        + QStringLiteral("/zamrel-player/gstreamer-1.0");
    QDir().mkpath(userCache);
    arguments << QStringLiteral("--bind-try") << userCache << SandboxHome + QStringLiteral("/.cache/gstreamer-1.0");
    arguments << QStringLiteral("--ro-bind-try")
              << userFolder(environment, "XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/gstreamer-1.0")
              << SandboxHome + QStringLiteral("/.local/share/gstreamer-1.0");
    arguments << QStringLiteral("--ro-bind-try")
              << userFolder(environment, "XDG_CONFIG_HOME", QStringLiteral(".config"))
                     + QStringLiteral("/QtProject/qtlogging.ini")
              << SandboxHome + QStringLiteral("/.config/QtProject/qtlogging.ini");

    for (const char *variable : ReadOnlyPathVariables) {
        const QStringList paths = environment.value(QLatin1String(variable)).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &path : paths)
            bindReadOnly(arguments, path);
    }
    for (const char *variable : WrittenFileVariables) {
        const QString file = environment.value(QLatin1String(variable));
        const QString folder = QFileInfo(file).absolutePath();
        if (QDir::isAbsolutePath(file) && !isUnderUsr(folder))
            arguments << QStringLiteral("--bind-try") << folder << folder;
    }
    // Where it is, so that a debugger outside finds the same file; by a path without links or "..",
    // whose folders inside hold nothing else.
    const QString helper = QFileInfo(helperProgram).canonicalFilePath();
    bindReadOnly(arguments, helper);
    // Last, once every mount point is made: nothing is written into the root.
    arguments << QStringLiteral("--remount-ro") << QStringLiteral("/");
    return arguments << QStringLiteral("--") << helper << helperArguments;
}

QProcessEnvironment HelperNamespaces::environment(const QProcessEnvironment &outside)
{
    QProcessEnvironment inside = outside;
    inside.insert(QStringLiteral("HOME"), SandboxHome);
    inside.insert(QStringLiteral("XDG_CACHE_HOME"), SandboxHome + QStringLiteral("/.cache"));
    inside.insert(QStringLiteral("XDG_DATA_HOME"), SandboxHome + QStringLiteral("/.local/share"));
    inside.insert(QStringLiteral("XDG_CONFIG_HOME"), SandboxHome + QStringLiteral("/.config"));
    return inside;
}

} // namespace mci
