#pragma once

#include <QtGlobal>

// What this process holds at one moment, read from /proc: the figures that a leak makes grow.
struct ProcessResources
{
    int descriptors = 0;
    int threads = 0;
    qint64 residentKiB = 0;

    static ProcessResources now();
};
