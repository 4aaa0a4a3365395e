#include "GstEnvironment.h"
#include "GstMediaDevice.h"
#include "GstWarmUp.h"
#include "MediaSandbox.h"
#include "MediaService.h"
#include "RingOutputs.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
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

// Closes every descriptor but the standard ones and those kept, which are in ascending order: the
// player may have left any of its own open for the helper to inherit.
bool closeInheritedDescriptors(std::initializer_list<int> kept)
{
    unsigned int first = STDERR_FILENO + 1;
    for (const int descriptor : kept) {
        if (unsigned(descriptor) > first && ::close_range(first, unsigned(descriptor) - 1, 0) != 0)
            return false;
        first = unsigned(descriptor) + 1;
    }
    return ::close_range(first, ~0u, 0) == 0;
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

// zamrel-media-helper --channel=N --sound-channel=M --picture-channel=P: the player's media layer, in a
// process of its own so that a file that brings down GStreamer's parsing or decoding costs the player one
// error box. The player starts it with its end of their channel as descriptor N, over which come the
// requests and the files they name, open, and of their sound and picture channels as M and P, over
// which the files' sound and pictures go back to the player.
int main(int argc, char *argv[])
{
    const int channel = descriptorArgument(argc, argv, "--channel=");
    const bool endsWithPlayer = mci::MediaSandbox::endWithPlayer(channel);
    reuseLargeBlocks();
    // A write to a player that is gone fails with EPIPE instead of ending the helper before it can
    // say why it ends (the sanitizers' report among it).
    std::signal(SIGPIPE, SIG_IGN);
    // Before GStreamer's plugin scanner starts, so that it does not inherit the channels; nothing else
    // of the player's stays open.
    const int soundChannel = descriptorArgument(argc, argv, "--sound-channel=");
    const int pictureChannel = descriptorArgument(argc, argv, "--picture-channel=");
    std::array<int, 3> channels = {channel, soundChannel, pictureChannel};
    for (const int descriptor : channels) {
        if (descriptor <= STDERR_FILENO || ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
            std::fputs("zamrel-media-helper: no channels to the player "
                       "(--channel=N --sound-channel=M --picture-channel=P)\n", stderr);
            return 2;
        }
    }
    std::sort(channels.begin(), channels.end());
    const bool inheritedClosed = closeInheritedDescriptors({channels[0], channels[1], channels[2]});
    // Qt reads its logging rules when the first logging category is made, the user's qtlogging.ini
    // among them: here, where the sandbox does not yet keep the configuration folder out of reach, and
    // not in the first file's open, which would pay for it.
    QLoggingCategory::defaultCategory();
    // GStreamer's start is the one time that the helper writes a file (the plugin registry) and starts
    // a program (the plugin scanner); the sandbox comes after it and before the first thread, which
    // Landlock would leave outside.
    mci::GstEnvironment::ensureInitialized();
    QStringList notInForce = mci::MediaSandbox::confine();
    if (!inheritedClosed)
        notInForce << QStringLiteral("closing the descriptors inherited from the player");
    if (!endsWithPlayer)
        notInForce << QStringLiteral("ending with the player");

    QCoreApplication application(argc, argv);
    // The rest of GStreamer's getting ready happens on its own thread while requests are served, so
    // that a prepare never waits.
    std::thread warmUp(&mci::warmUpGStreamer);
    mci::GstMediaDevice device(std::make_shared<mci::RingOutputs>(
        std::make_shared<mci::SoundStreamProtocol::HelperEnd>(mci::MediaChannel(soundChannel)),
        std::make_shared<mci::PictureStreamProtocol::HelperEnd>(mci::MediaChannel(pictureChannel))));
    mci::MediaService service(device, mci::MediaChannel(channel), notInForce);
    QObject::connect(&service, &mci::MediaService::finished, &application, &QCoreApplication::quit);
    const int status = application.exec();
    warmUp.join();
    return status;
}
