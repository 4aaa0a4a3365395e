/*
 * Exports the table of two functions that the program finds by its unmangled C name after loading
 * the module.
 */
#include "DesktopOutputs.h"
#include "GstMediaDevice.h"
#include "GstWarmUp.h"
#include "MediaModule.h"

#include <memory>

namespace {

mci::MediaDevice *createDesktopDevice()
{
    return new mci::GstMediaDevice(std::make_shared<mci::DesktopOutputs>());
}

} // namespace

extern "C" Q_DECL_EXPORT const mci::MediaModule zamrel_media_module = {&createDesktopDevice, &mci::warmUpGStreamer};
