#include "GstRegistryCache.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const char RegistryName[] = "gstreamer-1.0/registry.x86_64.bin";

void writeFile(const fs::path &path, const QByteArray &content)
{
    fs::create_directories(path.parent_path());
    QFile file(QString::fromStdString(path.string()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that is missing or cannot be opened reads as empty, which is how the table below
// expresses "no registry here".
QByteArray readFile(const fs::path &path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives an empty path unless the folder holds exactly one entry, so a leftover beside the registry
// counts as a failure too. The name is taken from the disk because it depends on the architecture.
fs::path onlyRegistryIn(const fs::path &cache)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(cache / "gstreamer-1.0"))
        found.push_back(entry.path());
    return found.size() == 1 ? found.front() : fs::path();
}

// The zeroed struct makes a failed stat show mode 0, which matches none of the permissions
// expected below.
struct stat statOf(const fs::path &path)
{
    struct stat status = {};
    stat(path.c_str(), &status);
    return status;
}

} // namespace

// A new user's first start finds GStreamer's registry ready: the package prepares one of the
// installed plugins, and the player copies it into a user's cache that has none.
class TestGstRegistryCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every table row. The environment belongs to the process,
    // so a variable set by one row would otherwise still be there in the next, and the GStreamer
    // child would inherit it.
    void init()
    {
        qunsetenv("GST_REGISTRY");
        qunsetenv("GST_REGISTRY_1_0");
    }

    // The real thing: the tool's registry, copied into an empty cache, is one that GStreamer takes
    // as it is (it would write the file anew if it had to load any plugin to bring it up to date).
    void preparedRegistryIsCurrentForANewUser()
    {
        QTemporaryDir dir;
        const fs::path prepared = dir.filePath(QStringLiteral("prepared")).toStdString();
        const fs::path user = dir.filePath(QStringLiteral("user")).toStdString();
        QProcess tool;
        tool.start(QStringLiteral(ZAMREL_PREPARE_REGISTRY), {QString::fromStdString(prepared.string())});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 0);
        const fs::path registry = onlyRegistryIn(prepared);
        QVERIFY2(!registry.empty(), "the tool wrote no registry");
        // The mask drops the file type bits: a regular file's 0100644 becomes 0644. Other users
        // must be able to read the prepared file, while the copy below is private to its owner.
        QCOMPARE(statOf(registry).st_mode & 0777, 0644u);

        mci::GstRegistryCache::seedUserCache(prepared, user);
        const fs::path copy = user / "gstreamer-1.0" / registry.filename();
        QCOMPARE(readFile(copy), readFile(registry));
        QCOMPARE(statOf(copy).st_mode & 0777, 0600u);
        QVERIFY(!fs::exists(copy.string() + ".zamrel-partial"));

        // Must be taken after the copy and before GStreamer starts, as it is the reference for the
        // comparison at the end.
        const struct stat before = statOf(copy);
        QProcess gstreamer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // GStreamer looks for its registry in gstreamer-1.0 below this folder, so the child finds
        // the copy and not the real user's cache.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(user.string()));
        gstreamer.setProcessEnvironment(env);
        gstreamer.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import gi; gi.require_version('Gst', '1.0'); from gi.repository import Gst;"
                                        "Gst.init(None);"
                                        "print(*[Gst.ElementFactory.find(n) is not None for n in"
                                        " ('playbin', 'mpg123audiodec', 'avdec_wmav2', 'asfdemux')])")});
        QVERIFY(gstreamer.waitForFinished(60000));
        QCOMPARE(gstreamer.readAllStandardOutput().trimmed(), QByteArray("True True True True"));
        const struct stat after = statOf(copy);
        // A registry replaced by renaming a new file over it gets another inode, and one rewritten
        // in place gets a new modification time. The nanoseconds also catch a rewrite within the
        // same second.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }

    void seedsOnlyAUserWithoutRegistry_data()
    {
        QTest::addColumn<QByteArray>("usersOwn");
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<QByteArray>("registryVariable");
        QTest::addColumn<bool>("cacheIsAFile");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("no registry yet") << QByteArray() << true << QByteArray() << false << QByteArray("prepared");
        QTest::newRow("the user's own") << QByteArray("own") << true << QByteArray() << false << QByteArray("own");
        QTest::newRow("GST_REGISTRY") << QByteArray() << true << QByteArray("GST_REGISTRY") << false << QByteArray();
        QTest::newRow("GST_REGISTRY_1_0") << QByteArray() << true << QByteArray("GST_REGISTRY_1_0") << false
                                          << QByteArray();
        QTest::newRow("nothing prepared") << QByteArray() << false << QByteArray() << false << QByteArray();
        QTest::newRow("cache folder unusable") << QByteArray() << true << QByteArray() << true << QByteArray();
    }

    void seedsOnlyAUserWithoutRegistry()
    {
        QFETCH(QByteArray, usersOwn);
        QFETCH(bool, prepared);
        QFETCH(QByteArray, registryVariable);
        QFETCH(bool, cacheIsAFile);
        QFETCH(QByteArray, expected);

        QTemporaryDir dir;
        const fs::path preparedDir = dir.filePath(QStringLiteral("prepared")).toStdString();
        const fs::path user = dir.filePath(QStringLiteral("user")).toStdString();
        if (prepared)
            writeFile(preparedDir / RegistryName, "prepared");
        if (!usersOwn.isEmpty())
            writeFile(user / RegistryName, usersOwn);
        // A plain file takes the place of the folder, so the registry's folder cannot be created.
        // Seeding has to return without throwing, and reading below the file gives the expected
        // empty value.
        if (cacheIsAFile)
            writeFile(user / "gstreamer-1.0", "not a folder");
        // The variable names a file that does not exist: being set is enough to stop the seeding.
        if (!registryVariable.isEmpty())
            qputenv(registryVariable.constData(), dir.filePath(QStringLiteral("elsewhere.bin")).toLocal8Bit());

        mci::GstRegistryCache::seedUserCache(preparedDir, user);
        QCOMPARE(readFile(user / RegistryName), expected);
        // With nothing to copy, not even the user's cache folder may be created.
        if (!prepared)
            QVERIFY(!fs::exists(user));
    }
};

QTEST_GUILESS_MAIN(TestGstRegistryCache)
#include "tst_gstregistrycache.moc"
