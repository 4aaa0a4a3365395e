#pragma once

#include "TApplication.h"

#include <QTest>

// Like QTEST_MAIN, with the program's own application object, which the forms and the layer expect.
#define ZAMREL_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char *argv[])                                                                               \
    {                                                                                                              \
        TApplication application(argc, argv);                                                                      \
        application.setTitle(QStringLiteral("Zamrel player"));                                                     \
        TestObject test;                                                                                           \
        return QTest::qExec(&test, argc, argv);                                                                    \
    }
