#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "AfterFirstPaint.h"
#include "ProgramInfo.h"
#include "TApplication.h"

#include <QIcon>

namespace {

// The program's icon in every size that the desktop may ask for.
QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/zamrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.setHelpFile(QStringLiteral("F:\\Zamrel\\Pomoc\\NewProject_Help.exe"));
    application.setTitle(QStringLiteral("Zamrel player"));
    // Every window of the program, the video windows too, is the launcher entry's for the desktop.
    application.setDesktopFileName(ProgramInfo::desktopEntry);

    application.createForm(Form1);
    // The icon waits for the window: its eight pictures are decoded and handed to the window manager when set.
    AfterFirstPaint::run(Form1, Form1, [&application] { application.setWindowIcon(programIcon()); });
    application.createForm(Form2);
    application.createForm(Form3);
    return application.run();
}
