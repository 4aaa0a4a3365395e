#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace mci {

// The media helper's own namespaces: a user, mount, PID, network, IPC, UTS and cgroup namespace,
// whose root is an empty, read-only folder with only what the helper reads bound into it, read-only:
// the system's programs and libraries, the few files of /etc that the loader, GLib, fontconfig and
// GStreamer read, fonts, the prepared GStreamer registry and the user's own, the helper itself. No
// home, no /tmp, no runtime folder, no other process in its /proc, no network, no terminal.
//
// Debian's bubblewrap (bwrap) makes them and starts the helper inside, as GNOME's image loaders and
// Flatpak do: a small, widely reviewed program that gets the order of unshare, the uid map, the
// mounts, pivot_root and the reaper right, which the player would otherwise carry in code of its own
// that runs in the forked child. bwrap passes the descriptors it inherits on to the helper, its
// channels among them. It costs one more program's start, off the way to the window.
//
// Where the kernel refuses them to an ordinary user (Ubuntu's AppArmor restricts unprivileged user
// namespaces) bwrap fails before the helper starts; the helper is then started as it is, under
// Landlock and seccomp alone, for the rest of the run, and the player says so once.
class HelperNamespaces
{
public:
    // Whether the next helper starts in namespaces: bwrap is installed and has not been refused.
    static bool offered();
    // Why the helper runs without them, for the player's warning; empty while they are offered.
    static QString missing();
    // The kernel refused them to bwrap, which said why.
    static void refuse(const QString &reason);

    // bwrap and its arguments that start program with arguments inside the namespaces.
    static QString program();
    static QStringList arguments(const QString &helperProgram, const QStringList &helperArguments,
                                 const QProcessEnvironment &environment);
    // The helper's environment inside: its home and GLib's user folders are the sandbox's own, which
    // hold only GStreamer's folders and Qt's logging rules of the user's.
    static QProcessEnvironment environment(const QProcessEnvironment &outside);
};

} // namespace mci
