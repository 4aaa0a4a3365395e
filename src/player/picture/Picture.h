#pragma once

#include "PictureRing.h"

#include <QImage>

#include <memory>

namespace mci {

// One of the helper's pictures, where it lies in its stream's ring: the image wraps the slot's
// pixels, and the ring stays mapped while the picture is held.
struct Picture
{
    std::shared_ptr<const PictureRing> ring;
    quint32 slot = 0;
    QImage image;
};

} // namespace mci
