#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// LeakSanitizer's look for lost memory over a fuzzer's run, with the inputs that may have lost it.
// libFuzzer looks only after an input that reached new code, and LeakSanitizer's own look at exit
// knows no input at all (libFuzzer would keep an empty one as the crash). This looks every so many
// inputs and once more at the end: lost memory is found among the few inputs since the last clean
// look, and those are kept, to be replayed one by one with libFuzzer's own look after each.
class LeakCheck
{
public:
    // The inputs go into a folder under artifactPrefix (libFuzzer's -artifact_prefix).
    LeakCheck(QString artifactPrefix, int inputsPerLook);

    // Keeps the input that has just run, and looks once every inputsPerLook inputs.
    void ran(const uint8_t *data, size_t size);
    // The last look, once the fuzzer has stopped.
    void lookAtExit();

    int looks() const { return m_looks; }

private:
    void look();
    [[noreturn]] void keepInputsAndStop();

    QString m_artifactPrefix;
    int m_inputsPerLook;
    QList<QByteArray> m_sinceLastLook;
    int m_looks = 0;
};
