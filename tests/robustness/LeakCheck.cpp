#include "LeakCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// A name as libFuzzer gives its artifacts: the SHA-1 of the bytes.
QString sha1Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Whatever fails after the last look (a fault in a destructor at exit) belongs to no input.
void reportFailureAtExit()
{
    std::fprintf(stderr, "fuzz_mediadevice: the process failed at exit, after its last clean leak check; "
                         "no input is kept\n");
}

} // namespace

LeakCheck::LeakCheck(QString artifactPrefix, int inputsPerLook)
    : m_artifactPrefix(std::move(artifactPrefix)), m_inputsPerLook(inputsPerLook)
{
}

void LeakCheck::ran(const uint8_t *data, size_t size)
{
    m_sinceLastLook.append(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (m_sinceLastLook.size() >= m_inputsPerLook)
        look();
}

void LeakCheck::lookAtExit()
{
    look();
    // LeakSanitizer looks once more as the process ends; libFuzzer's handler of a failure would
    // then keep its current input, which at exit is none.
    __sanitizer_set_death_callback(reportFailureAtExit);
}

void LeakCheck::look()
{
    ++m_looks;
    if (__lsan_do_recoverable_leak_check())
        keepInputsAndStop();
    m_sinceLastLook.clear();
}

void LeakCheck::keepInputsAndStop()
{
    if (m_sinceLastLook.isEmpty()) {
        std::fprintf(stderr, "fuzz_mediadevice: finding: leak: memory lost outside any input (in the set-up)\n");
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    QByteArray all;
    for (const QByteArray &input : std::as_const(m_sinceLastLook))
        all += sha1Of(input).toLatin1();
    const QString folder = m_artifactPrefix + QStringLiteral("leak-inputs-") + sha1Of(all);
    QDir().mkpath(folder);
    for (const QByteArray &input : std::as_const(m_sinceLastLook)) {
        QFile file(folder + QLatin1Char('/') + sha1Of(input));
        if (file.open(QIODevice::WriteOnly))
            file.write(input);
    }
    std::fprintf(stderr,
                 "fuzz_mediadevice: finding: leak: memory lost within the last %lld inputs, kept in %s; "
                 "replay them with -runs=0 -detect_leaks=1 to find the one\n",
                 qlonglong(m_sinceLastLook.size()), qPrintable(folder));
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}
