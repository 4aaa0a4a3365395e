#pragma once

#include <QByteArray>

#include <optional>

namespace mci {

// A source element that reads a file through a descriptor the process holds, for playbin's
// "zamrel-fd://TOKEN/name" URIs: the media helper has no access to the user's files by name. The token
// is an offer's, made for one open; a URI that names no offer that stands, whether made up or taken
// from a playlist that GStreamer follows, reads nothing. Unlike GStreamer's fdsrc it reads at the
// offsets asked for (pread), tells the file's size and lets the demuxers pull, as filesrc does; the
// name is there for the type finder's look at the extension.
class DescriptorSource
{
public:
    // Once, after gst_init().
    static void registerElement();

    // The descriptor on offer under a URI of its own while this lasts; the descriptor must stay open
    // as long. A source that has started reads on with a copy of its own. With an end, the file seems
    // to end there.
    class Offer
    {
    public:
        Offer() = default;
        Offer(int descriptor, const QByteArray &fileName, std::optional<qint64> end = std::nullopt);
        Offer(Offer &&other) noexcept;
        Offer &operator=(Offer &&other) noexcept;
        Offer(const Offer &) = delete;
        Offer &operator=(const Offer &) = delete;
        ~Offer();

        const QByteArray &uri() const { return m_uri; }

    private:
        void withdraw();

        quint64 m_token = 0;
        QByteArray m_uri;
    };
};

} // namespace mci
