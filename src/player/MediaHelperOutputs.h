#pragma once

#include "MediaChannel.h"
#include "PictureOutput.h"
#include "SoundOutput.h"
#include "SoundOutputLoader.h"

#include <QString>

#include <memory>

namespace mci {

// Where the media helper's sound and pictures go in the player: its sound to the sound output, from
// the module beside the helper, and its pictures to video windows of the program's own. They serve
// one helper at a time, whose device hands them its channels; a later helper's replace them.
// Whoever makes the device owns them and keeps them for as long as the device lives.
class MediaHelperOutputs
{
public:
    // The outputs of helperProgram's helpers.
    explicit MediaHelperOutputs(const QString &helperProgram);
    ~MediaHelperOutputs();
    MediaHelperOutputs(const MediaHelperOutputs &) = delete;
    MediaHelperOutputs &operator=(const MediaHelperOutputs &) = delete;

    // The file whose pictures the windows show, in their titles.
    void setFileName(const QString &fileName);
    // A new helper's pictures; the last one's windows go.
    void servePictures(MediaChannel channel, PictureOutput::Violation onViolation);
    // A new helper's sound; the last one's output ends first.
    void serveSound(MediaChannel channel, SoundOutput::Violation onViolation);
    // The helper has ended for good: its outputs end and its windows go.
    void stop();

private:
    SoundOutputLoader m_soundOutputLoader;
    std::unique_ptr<SoundOutput> m_soundOutput;
    std::unique_ptr<PictureOutput> m_pictureOutput;
    QString m_title;
};

} // namespace mci
