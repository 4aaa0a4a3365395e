#pragma once

#include "MediaOutputs.h"

// Outputs that drop what they get at once, without waiting for the clock: a file is decoded as fast
// as GStreamer can, for the fuzzer that feeds the device thousands of inputs.
class DiscardingOutputs : public mci::MediaOutputs
{
public:
    GstElement *createAudioSink() const override;
    GstElement *createVideoSink() const override;
};
