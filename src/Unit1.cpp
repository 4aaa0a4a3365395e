#include "Unit1.h"
#include "ui_Unit1.h"

#include "ProgramInfo.h"
#include "mci/GstMediaDevice.h"
#include "vcl/EventHandler.h"
#include "vcl/TOpenDialog.h"

#include <QLabel>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *owner)
    : TForm(owner)
    , ui(std::make_unique<Ui::TForm1>())
    , DlgOpen(new TOpenDialog(this))
{
    ui->setupUi(this);
    move(276, 240);
    useSystemLook(ui->MainMenu1);
    useSystemLook(ui->StatusBar1);
    createStatusPanels();
    // The client area below the menu bar: the controls' area and the bottom-aligned status bar.
    resize(366, ui->MainMenu1->sizeHint().height() + 103);

    ui->MediaPlayer->setDevice(new mci::GstMediaDevice);
    DlgOpen->setFilter(QStringLiteral("wma|*.wma|wmv|*.wmv|avi|*.avi|wav|*.wav|mpeg|*.mpeg|mp3|*.mp3|Všetko|*.*"));

    connectEvent(ui->btnOtvor, &QPushButton::clicked, this, &TForm1::btnOtvorClick);
    connectEvent(this, &TForm::activated, this, &TForm1::FormActivate);
}

TForm1::~TForm1() = default;

void TForm1::createStatusPanels()
{
    struct Panel
    {
        QString text;
        int width;
    };
    const Panel panels[] = {
        {QStringLiteral("Zamrel player"), 80}, {QStringLiteral("5689"), 40}, {ProgramInfo::firstAuthor, 90},
        {ProgramInfo::secondAuthor, 80},       {QStringLiteral("1.00.000"), 50},
    };
    // Panels sit side by side from the left edge whatever the window's width, as the status bar
    // draws them; they are placed by hand so that they never widen the window.
    ui->StatusBar1->setFixedHeight(19);
    ui->StatusBar1->setSizeGripEnabled(true);
    int left = 0;
    for (const Panel &panel : panels) {
        auto *label = new QLabel(panel.text, ui->StatusBar1);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setGeometry(left, 2, panel.width - 2, 17);
        left += panel.width;
    }
}

void TForm1::btnOtvorClick(QObject *)
{
    if (!DlgOpen->execute())
        return;
    ui->MediaPlayer->setDeviceType(TMediaPlayer::dtAutoSelect);
    ui->MediaPlayer->setFileName(DlgOpen->fileName());
    ui->MediaPlayer->open();
}

void TForm1::FormActivate(QObject *)
{
    ui->MediaPlayer->setAutoEnable(true);
    ui->MediaPlayer->setVisibleButtons(TMediaPlayer::TButtonSet(TMediaPlayer::btPlay) | TMediaPlayer::btPause
                                       | TMediaPlayer::btStop);
    ui->MediaPlayer->setAutoOpen(false);
    ui->MediaPlayer->setDeviceType(TMediaPlayer::dtAutoSelect);
}
