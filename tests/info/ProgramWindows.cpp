/*
 * Creates the three forms and brings up the first or the third, with a false result when
 * activation does not come in time.
 */
#include "ProgramWindows.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "TApplication.h"
#include "TScreen.h"

#include <QTest>

bool startProgramWindows()
{
    TApplication::instance()->createForm(Form1);
    TApplication::instance()->createForm(Form2);
    TApplication::instance()->createForm(Form3);
    Form1->show();
    return QTest::qWaitForWindowActive(Form1);
}

bool showContactWindow()
{
    return TScreen::instance()->showForm<TForm3>(Form1) == Form3 && QTest::qWaitForWindowActive(Form3);
}
