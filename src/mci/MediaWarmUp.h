#pragma once

#include <QObject>

#include <thread>

namespace mci {

// Gets the media layer ready while the user is still choosing a file: a worker thread loads it and
// lets it load what the usual formats need, so that the first open waits for none of it.
class MediaWarmUp : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Waits for the work to end, so that the program never exits in the middle of it.
    ~MediaWarmUp() override;

    // Starts the work on its thread; only the first call does.
    void start();

private:
    std::thread m_worker;
};

} // namespace mci
