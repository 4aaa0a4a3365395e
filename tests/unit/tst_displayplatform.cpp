/*
 * Checks which value DisplayPlatform picks for QT_QPA_PLATFORM and how long that value stays in
 * the environment. The tests arrange a session by overwriting four environment variables, build an
 * argv by hand, call DisplayPlatform and compare what it returns or leaves behind. The variables
 * belong to the whole process and are not restored afterwards, so each test calls setSession()
 * before anything else.
 */
#include "DisplayPlatform.h"

#include <QTest>

#include <vector>

// The platform the program asks Qt for, from the session's environment and the program's arguments.
class TestDisplayPlatform : public QObject
{
    Q_OBJECT

    // Sets the variable, or unsets it when the value is null.
    static void setVariable(const char *name, const QByteArray &value)
    {
        // The test is for null, not for empty: QByteArray() removes the variable, while
        // QByteArray("") sets it to an empty value. The row about an empty platform variable
        // depends on that difference.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Writes all four variables on every call, so that nothing from the previous row, or from the
    // desktop the tests run on, leaks into the next session.
    static void setSession(const QByteArray &platform, const QByteArray &waylandDisplay, const QByteArray &sessionType,
                           const QByteArray &display)
    {
        setVariable("QT_QPA_PLATFORM", platform);
        setVariable("WAYLAND_DISPLAY", waylandDisplay);
        setVariable("XDG_SESSION_TYPE", sessionType);
        setVariable("DISPLAY", display);
    }

    // The program's name followed by the arguments, as main() gets them.
    static std::vector<QByteArray> commandLine(const QList<QByteArray> &arguments)
    {
        std::vector<QByteArray> line{QByteArrayLiteral("zamrel-player")};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    // Makes the array of writable pointers that main() would get. They point into the byte arrays
    // of line, which is why it comes by reference: the caller must keep it alive and unchanged
    // while the array is in use.
    static std::vector<char *> argv(std::vector<QByteArray> &line)
    {
        std::vector<char *> pointers;
        for (QByteArray &argument : line)
            pointers.push_back(argument.data());
        // In C and C++ argv[argc] is null. The callers take argc from line.size(), which leaves
        // this entry out: with "-platform" and "wayland" argc is 3 and the array has four entries.
        pointers.push_back(nullptr);
        return pointers;
    }

private Q_SLOTS:
    void preferred_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("preferred");
        const QByteArray unset;
        QTest::newRow("X11 session") << unset << unset << QByteArray("x11") << QByteArray(":0")
                                     << QList<QByteArray>{} << QByteArray();
        // Qt tries a semicolon-separated list in order, so xcb goes first and wayland is the
        // fallback. Only DISPLAY differs in the next row, and without it the answer is wayland
        // alone.
        QTest::newRow("Wayland session with XWayland") << unset << QByteArray("wayland-0") << QByteArray("wayland")
                                                       << QByteArray(":0") << QList<QByteArray>{}
                                                       << QByteArray("xcb;wayland");
        QTest::newRow("Wayland session without XWayland") << unset << QByteArray("wayland-0") << QByteArray("wayland")
                                                          << unset << QList<QByteArray>{} << QByteArray("wayland");
        // WAYLAND_DISPLAY is unset here and the session type decides. In the next row the type is
        // unset and WAYLAND_DISPLAY decides, so either one is enough.
        QTest::newRow("Wayland session known by its type only") << unset << unset << QByteArray("wayland")
                                                                << QByteArray(":0") << QList<QByteArray>{}
                                                                << QByteArray("xcb;wayland");
        QTest::newRow("an empty platform variable chooses nothing") << QByteArray("") << QByteArray("wayland-0") << unset
                                                                    << QByteArray(":0") << QList<QByteArray>{}
                                                                    << QByteArray("xcb;wayland");
        QTest::newRow("the user chose through the environment") << QByteArray("wayland") << QByteArray("wayland-0")
                                                                << QByteArray("wayland") << QByteArray(":0")
                                                                << QList<QByteArray>{} << QByteArray();
        // The session is the one that gave "xcb;wayland" above; the argument alone turns the
        // answer into an empty one.
        QTest::newRow("the user chose with -platform") << unset << QByteArray("wayland-0") << QByteArray("wayland")
                                                       << QByteArray(":0")
                                                       << QList<QByteArray>{"-platform", "wayland"} << QByteArray();
        QTest::newRow("the user chose with --platform") << unset << QByteArray("wayland-0") << QByteArray("wayland")
                                                        << QByteArray(":0")
                                                        << QList<QByteArray>{"--platform", "wayland"} << QByteArray();
    }

    void preferred()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, display);
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, preferred);
        setSession(platform, waylandDisplay, sessionType, display);
        std::vector<QByteArray> line = commandLine(arguments);
        std::vector<char *> pointers = argv(line);
        QCOMPARE(DisplayPlatform::preferred(int(line.size()), pointers.data()), preferred);
    }

    void theChoiceLastsUntilQtHasReadIt()
    {
        setSession(QByteArray(), "wayland-0", "wayland", ":0");
        std::vector<QByteArray> line = commandLine({});
        std::vector<char *> pointers = argv(line);
        int argc = int(line.size());
        // Addresses are compared because choose() must hand back the caller's own argc, not a
        // copy. QApplication keeps a reference to the argc it is given.
        QCOMPARE(&DisplayPlatform::choose(argc, pointers.data()), &argc);
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb;wayland"));
        DisplayPlatform::forget();
        QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }

    void theUsersChoiceStaysInTheEnvironment()
    {
        setSession("wayland", "wayland-0", "wayland", ":0");
        std::vector<QByteArray> line = commandLine({});
        std::vector<char *> pointers = argv(line);
        int argc = int(line.size());
        DisplayPlatform::choose(argc, pointers.data());
        // The variable was set before choose() ran, so forget() must leave it, unlike in the test
        // above.
        DisplayPlatform::forget();
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));
    }
};

// No application object is made, so the tests need no display to run.
QTEST_APPLESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"
