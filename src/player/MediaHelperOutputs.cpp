/*
 * Holds one picture output and one sound output, replaces each when a new channel is served, and
 * keeps the title so that a later picture output starts with it.
 */
#include "MediaHelperOutputs.h"

#include "ProgramInfo.h"

#include <QFileInfo>

namespace mci {

namespace {

// "clip.avi – Zamrel player": the file that the video window shows, and whose window it is.
QString videoTitle(const QString &fileName)
{
    return QStringLiteral("%1 – %2").arg(QFileInfo(fileName).fileName(), ProgramInfo::name);
}

} // namespace

MediaHelperOutputs::MediaHelperOutputs(const QString &helperProgram)
    : m_soundOutputLoader(QFileInfo(helperProgram).absolutePath())
    , m_title(videoTitle(QString()))
{
}

MediaHelperOutputs::~MediaHelperOutputs() = default;

void MediaHelperOutputs::setFileName(const QString &fileName)
{
    m_title = videoTitle(fileName);
    if (m_pictureOutput)
        m_pictureOutput->setTitle(m_title);
}

void MediaHelperOutputs::servePictures(MediaChannel channel, PictureOutput::Violation onViolation)
{
    // The new output is constructed before the assignment destroys the old one, unlike the
    // sound's.
    m_pictureOutput = std::make_unique<PictureOutput>(std::move(channel), std::move(onViolation));
    m_pictureOutput->setTitle(m_title);
}

void MediaHelperOutputs::serveSound(MediaChannel channel, SoundOutput::Violation onViolation)
{
    // Assignment alone would destroy the old output only after load() had returned the new one.
    m_soundOutput.reset();
    m_soundOutput = m_soundOutputLoader.load(std::move(channel), std::move(onViolation));
}

void MediaHelperOutputs::stop()
{
    m_pictureOutput.reset();
    m_soundOutput.reset();
}

} // namespace mci
