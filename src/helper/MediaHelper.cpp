#include "DesktopOutputs.h"
#include "GstEnvironment.h"
#include "GstMediaDevice.h"
#include "GstWarmUp.h"
#include "MediaSandbox.h"
#include "MediaService.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

// glibc hands a large block out as a mapping of its own, and returns it to the system once freed, until
// a freed one shows that blocks of that size come again; only then does it keep them in the heap (up to
// 32 MiB, with twice that left untrimmed). A long-running program gets there soon; this process is new
// for every session, and its first file would pay for the pages of every picture and sound buffer of its
// preroll afresh, which a warmed-up process does not.
// The helper starts where glibc would end up.
void reuseLargeBlocks()
{
    constexpr int LargestHeapBlock = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, LargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, 2 * LargestHeapBlock);
}

// The descriptor that an option such as --channel=N names, or -1.
int descriptorArgument(int argc, char *argv[], std::string_view option)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, option.size()) == option)
            return std::atoi(argv[i] + option.size());
    }
    return -1;
}

} // namespace

// zamrel-media-helper --channel=N --sound-channel=M [--wayland]: the player's media layer, in a process
// of its own so that a file that brings down GStreamer's parsing or decoding costs the player one error
// box. The player starts it with its end of their channel as descriptor N, over which come the requests
// and the files they name, open, and of their sound channel as M, over which the files' sound goes
// back to the player; --wayland puts the video window on the Wayland compositor instead of the X
// server.
int main(int argc, char *argv[])
{
    reuseLargeBlocks();
    // A write to a pipe or socket whose reader is gone fails instead of ending the helper. The
    // channels send without the signal already; a sanitizer build writes its report's addresses to a
    // symbolizer that the sandbox keeps from starting, and must still end with its report.
    std::signal(SIGPIPE, SIG_IGN);
    // Before GStreamer's plugin scanner starts, so that it does not inherit the channel.
    const int channel = descriptorArgument(argc, argv, "--channel=");
    const int soundChannel = descriptorArgument(argc, argv, "--sound-channel=");
    if (channel < 0 || ::fcntl(channel, F_SETFD, FD_CLOEXEC) != 0 || soundChannel < 0
        || ::fcntl(soundChannel, F_SETFD, FD_CLOEXEC) != 0) {
        std::fputs("zamrel-media-helper: no channels to the player (--channel=N --sound-channel=M)\n", stderr);
        return 2;
    }
    // Qt reads its logging rules when the first logging category is made, the user's qtlogging.ini
    // among them: here, where the sandbox does not yet keep the configuration folder out of reach, and
    // not in the first file's open, which would pay for it.
    QLoggingCategory::defaultCategory();
    // GStreamer's start is the one time that the helper writes a file (the plugin registry) and starts
    // a program (the plugin scanner); the sandbox comes after it and before the first thread, which
    // Landlock would leave outside.
    mci::GstEnvironment::ensureInitialized();
    mci::MediaSandbox::confine();

    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto display = arguments.contains(QStringLiteral("--wayland"))
        ? mci::DesktopOutputs::Display::Wayland : mci::DesktopOutputs::Display::X11;
    // The rest of GStreamer's getting ready happens on its own thread while requests are served, so
    // that a prepare never waits.
    std::thread warmUp(&mci::warmUpGStreamer, display);
    mci::GstMediaDevice device(
        std::make_shared<mci::DesktopOutputs>(display, std::make_shared<mci::MediaChannel>(soundChannel)));
    mci::MediaService service(device, mci::MediaChannel(channel));
    QObject::connect(&service, &mci::MediaService::finished, &application, &QCoreApplication::quit);
    const int status = application.exec();
    warmUp.join();
    return status;
}
