#pragma once

#include <QByteArray>

// Which of Qt's platform plugins the program runs on. On a Wayland session it runs through XWayland
// on Qt's xcb platform: there it places its own windows and raises and activates them as on X11,
// which a Wayland client may not do. Where XWayland is absent it runs on Qt's wayland platform.
// A platform the user chose (QT_QPA_PLATFORM, or the -platform argument) is left alone.
class DisplayPlatform
{
public:
    // The platforms for Qt to try in turn on this session, or empty where Qt's own choice stands:
    // the user chose one, or the session is not a Wayland one.
    static QByteArray preferred(int argc, char **argv);

    // Puts the preferred platforms where Qt reads them while the application object is built.
    // Returns argc, so that it can run in the application object's initialiser list.
    static int &choose(int &argc, char **argv);
    // Takes the choice out of the environment once Qt has read it, so that the programs the player
    // starts (the browser, the mail program) choose for themselves.
    static void forget();

private:
    static bool userChose(int argc, char **argv);
    static bool isWaylandSession();

    static bool s_chosen;
};
