#include "PipelineErrors.h"

#include "TrialErrorWatch.h"

#include <algorithm>
#include <utility>

namespace mci {

namespace {

const char *const UnknownError = "Unknown error code";

// How often an error of an element on trial is looked at again until decodebin has decided on it.
constexpr int TrialRecheckMs = 10;
// How long at most such an error keeps the errors posted after it waiting for its verdict; decodebin
// usually decides at once.
constexpr int TrialVerdictWaitMs = 100;

} // namespace

PipelineErrors::PipelineErrors(Handler handler) : m_handler(std::move(handler))
{
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(TrialRecheckMs);
    QObject::connect(&m_recheck, &QTimer::timeout, &m_recheck, [this] { takeUp(true); });
}

// Errors are taken up in the order the elements posted them: a demuxer's own error, say, before the
// flow error that it posts once its trial is over. decodebin lets an element's errors through only
// after its trial, though before it unlocks the element's state: an error passed on shows that the
// element's earlier errors stand as well.
void PipelineErrors::post(GstMessage *error, bool passedOn)
{
    bool queued = false;
    if (passedOn) {
        for (PostedError &posted : m_posted) {
            if (GST_MESSAGE_SRC(posted.error.get()) == GST_MESSAGE_SRC(error))
                posted.stands = true;
            queued = queued || posted.error.get() == error; // the watch's copy came first
        }
    }
    if (!queued)
        m_posted.push_back({UniqueGstMessage(gst_message_ref(error)), passedOn, QDeadlineTimer(TrialVerdictWaitMs)});
}

// An error of an element that decodebin kept is the pipeline's error, as if decodebin had passed it
// on; one of an element that it removed was one of its failed attempts and means nothing.
void PipelineErrors::takeUp(bool recheckLater)
{
    std::vector<UniqueGstMessage> standing;
    for (auto posted = m_posted.begin(); posted != m_posted.end();) {
        const auto verdict = posted->stands ? TrialErrorWatch::Verdict::Kept : TrialErrorWatch::verdictOn(posted->error.get());
        if (verdict == TrialErrorWatch::Verdict::OnTrial) {
            if (!posted->verdictAwaited.hasExpired())
                break;
            ++posted;
            continue;
        }
        if (verdict == TrialErrorWatch::Verdict::Kept)
            standing.push_back(std::move(posted->error));
        posted = m_posted.erase(posted);
    }
    if (!m_posted.empty() && recheckLater)
        m_recheck.start();
    for (const UniqueGstMessage &error : standing)
        m_handler(error.get());
}

// decodebin usually decides right after the error.
QDeadlineTimer PipelineErrors::nextLook(QDeadlineTimer deadline) const
{
    return m_posted.empty() ? deadline : std::min(deadline, QDeadlineTimer(TrialRecheckMs));
}

void PipelineErrors::clear()
{
    m_posted.clear();
}

QString PipelineErrors::describe(GstMessage *message, const QStringList &missingPlugins, GstElement *audioSink)
{
    GError *parsed = nullptr;
    gst_message_parse_error(message, &parsed, nullptr);
    const UniqueGError error(parsed);
    QString text = error && error->message && *error->message ? QString::fromUtf8(error->message)
                                                              : QString::fromLatin1(UnknownError);
    if (!missingPlugins.isEmpty())
        text += QStringLiteral(" (%1)").arg(missingPlugins.join(QStringLiteral(", ")));
    if (GST_MESSAGE_SRC(message) == GST_OBJECT(audioSink))
        text = QStringLiteral("The sound output cannot be reached. %1").arg(text);
    return text;
}

bool PipelineErrors::isVideoWindowClosed(GstMessage *message, GstElement *videoSink)
{
    if (!videoSink || GST_MESSAGE_SRC(message) != GST_OBJECT(videoSink))
        return false;
    GError *parsed = nullptr;
    gst_message_parse_error(message, &parsed, nullptr);
    const UniqueGError error(parsed);
    return error && g_error_matches(error.get(), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND);
}

} // namespace mci
