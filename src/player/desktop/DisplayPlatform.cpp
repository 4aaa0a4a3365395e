#include "DisplayPlatform.h"

#include <QtGlobal>

#include <cstring>

namespace {
const char PlatformVariable[] = "QT_QPA_PLATFORM";
} // namespace

bool DisplayPlatform::s_chosen = false;

QByteArray DisplayPlatform::preferred(int argc, char **argv)
{
    if (userChose(argc, argv) || !isWaylandSession())
        return {};
    // Qt tries the list in order: xcb gives up when it cannot reach the X server.
    return qEnvironmentVariableIsEmpty("DISPLAY") ? QByteArrayLiteral("wayland")
                                                  : QByteArrayLiteral("xcb;wayland");
}

int &DisplayPlatform::choose(int &argc, char **argv)
{
    const QByteArray platforms = preferred(argc, argv);
    if (!platforms.isEmpty()) {
        qputenv(PlatformVariable, platforms);
        s_chosen = true;
    }
    return argc;
}

void DisplayPlatform::forget()
{
    if (s_chosen)
        qunsetenv(PlatformVariable);
    s_chosen = false;
}

bool DisplayPlatform::userChose(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty(PlatformVariable))
        return true;
    // Qt takes the argument with one dash or two.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

bool DisplayPlatform::isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}
