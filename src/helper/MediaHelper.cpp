#include "DesktopOutputs.h"
#include "GstEnvironment.h"
#include "GstMediaDevice.h"
#include "GstWarmUp.h"
#include "MediaSandbox.h"
#include "MediaService.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <malloc.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// glibc hands a large block out as a mapping of its own, and returns it to the system once freed, until
// a freed one shows that blocks of that size come again; only then does it keep them in the heap (up to
// 32 MiB, with twice that left untrimmed). A long-running program gets there soon; this process is new
// for every session, and its first file would pay for the pages of every picture and sound buffer of its
// preroll afresh: some 200 page faults more than the same open in a warmed-up process, several
// milliseconds of a video's open.
// The helper starts where glibc would end up.
void reuseLargeBlocks()
{
    constexpr int LargestHeapBlock = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, LargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, 2 * LargestHeapBlock);
}

} // namespace

// zamrel-media-helper --descriptors=N [--wayland]: the player's media layer, in a process of its own so
// that a file that brings down GStreamer's parsing or decoding costs the player one error box. The
// player starts it with pipes for its standard input (requests) and output (replies and notices), and
// the socket N over which the files to play come open; --wayland puts the video window on the Wayland
// compositor instead of the X server.
int main(int argc, char *argv[])
{
    reuseLargeBlocks();
    // The replies have the standard output to themselves: what a library prints goes to the error output.
    const int replies = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    // Qt reads its logging rules when the first logging category is made, the user's qtlogging.ini
    // among them: here, where the sandbox does not yet keep the configuration folder out of reach, and
    // not in the first file's open, which it cost half a millisecond.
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
    const QString descriptorsOption = QStringLiteral("--descriptors=");
    int descriptors = -1;
    for (const QString &argument : arguments) {
        if (argument.startsWith(descriptorsOption))
            descriptors = argument.mid(descriptorsOption.size()).toInt();
    }
    // The rest of GStreamer's getting ready happens on its own thread while requests are served, so
    // that a prepare never waits.
    std::thread warmUp(&mci::warmUpGStreamer, display);
    mci::GstMediaDevice device(std::make_shared<mci::DesktopOutputs>(display));
    mci::MediaService service(device, STDIN_FILENO, replies, mci::DescriptorSocket(descriptors));
    const int status = application.exec();
    warmUp.join();
    return status;
}
