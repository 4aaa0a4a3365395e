#include "PreparedPipeline.h"

#include "EMCIDeviceError.h"
#include "GstEnvironment.h"

#include <utility>

namespace mci {

namespace {

// The same file, not rewritten since: a prepared pipeline may have read it before.
bool isSameFile(const struct stat &now, const struct stat &then)
{
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size
        && now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

} // namespace

PreparedPipeline::~PreparedPipeline()
{
    discard();
}

void PreparedPipeline::prepare(const QString &fileName, MediaFile file, const MediaOutputs &outputs)
{
    // This runs on the GUI thread while the user types, so it never waits for GStreamer's warm-up.
    if (!GstEnvironment::isInitialized() || !MediaPipeline::refusalFor(fileName, file).isEmpty()) {
        discard();
        return;
    }
    if (m_prepared.pipeline.playbin && fileName == m_fileName && isSameFile(file.info(), m_prepared.pipeline.file.info()))
        return;
    discard();
    try {
        m_prepared.pipeline = MediaPipeline::build(fileName, std::move(file), outputs, true);
    } catch (const EMCIDeviceError &) {
        return; // the open says why
    }
    m_fileName = fileName;
    m_prepared.change = gst_element_set_state(m_prepared.pipeline.playbin.get(), GST_STATE_PAUSED);
}

std::optional<PreparedPipeline::Handover> PreparedPipeline::takeFor(const QString &fileName, const struct stat &info)
{
    const QString preparedName = std::exchange(m_fileName, QString());
    Handover prepared = std::exchange(m_prepared, Handover());
    if (!prepared.pipeline.playbin)
        return std::nullopt;
    if (fileName != preparedName || !isSameFile(info, prepared.pipeline.file.info())) {
        prepared.pipeline.stop();
        return std::nullopt;
    }
    return prepared;
}

void PreparedPipeline::discard()
{
    m_prepared.pipeline.stop();
    m_prepared = Handover();
    m_fileName.clear();
}

} // namespace mci
