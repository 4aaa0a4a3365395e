#include "Unit1.h"
#include "ui_Unit1.h"

#include "MediaHelperOutputs.h"
#include "ProgramInfo.h"
#include "RemoteMediaDevice.h"
#include "Unit2.h"
#include "Unit3.h"
#include "AccessKeys.h"
#include "ActionLink.h"
#include "AfterFirstPaint.h"
#include "DesktopMediaControls.h"
#include "EventHandler.h"
#include "ShortCut.h"
#include "TBrowseURL.h"
#include "TOpenDialog.h"
#include "TPopupMenu.h"
#include "TScreen.h"

#include <QLabel>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *owner)
    : TForm(owner)
    , ui(std::make_unique<Ui::TForm1>())
    , DlgOpen(new TOpenDialog(this))
    , BrowseURL1(new TBrowseURL(this))
    , PopupMenu1(new TPopupMenu(this))
{
    ui->setupUi(this);
    move(276, 240);
    useSystemLook(ui->MainMenu1);
    useSystemLook(ui->StatusBar1);
    createStatusPanels();

    BrowseURL1->setObjectName(QStringLiteral("BrowseURL1"));
    BrowseURL1->setText(QStringLiteral("Nápoveda"));
    BrowseURL1->setURL(ProgramInfo::website);
    linkAction(ui->Npoveda1, BrowseURL1);
    ShortCut::assign(ui->Otvor1, ShortCut::make(Qt::Key_O, ShortCut::Ctrl));
    ShortCut::assign(ui->Koniec1, ShortCut::make(Qt::Key_F4, ShortCut::Shift));
    ui->Sbor1->setDefaultAction(ui->Otvor1);
    // The title bar and the menu bar keep their own right click.
    ui->MainMenu1->setContextMenuPolicy(Qt::PreventContextMenu);
    AccessKeys::keepAssigned(ui->MainMenu1);
    createPopupMenu1();
    // The client area below the menu bar: the controls' area and the bottom-aligned status bar.
    resize(366, ui->MainMenu1->sizeHint().height() + 103);

    // The media layer's helper starts once the window is painted, and gets ready while the user chooses
    // a file. Its sound and its video windows are the window's.
    const QString helper = mci::MediaHelperProcess::installed();
    m_mediaHelperOutputs = std::make_unique<mci::MediaHelperOutputs>(helper);
    auto *device = new mci::RemoteMediaDevice(helper, QStringList(), *m_mediaHelperOutputs);
    ui->MediaPlayer->setDevice(device);
    DlgOpen->setFilter(QStringLiteral("wma|*.wma|wmv|*.wmv|avi|*.avi|wav|*.wav|mpeg|*.mpeg|mp3|*.mp3|Všetko|*.*"));
    // Built while the user looks at the window, so that the open command only has to show it.
    AfterFirstPaint::run(this, DlgOpen, [this] { DlgOpen->prepare(); });
    // The file being chosen is made ready for playing while the dialog is still up.
    connect(DlgOpen, &TOpenDialog::choosing, ui->MediaPlayer, &TMediaPlayer::prepare);
    // The desktop's media keys and controls reach the transport bar once the window is on the screen.
    AfterFirstPaint::run(this, ui->MediaPlayer,
                         [this] { DesktopMediaControls::publish(this, ui->MediaPlayer, ProgramInfo::desktopEntry); });
    // The helper's start comes first of this window's work after the first paint (the work given last
    // runs first), so that GStreamer is ready before the dialog and the desktop's controls are.
    AfterFirstPaint::run(this, device, [device] { device->startHelper(); });

    connectEvent(ui->btnOtvor, &QPushButton::clicked, this, &TForm1::btnOtvorClick);
    connectEvent(this, &TForm::activated, this, &TForm1::FormActivate);
    connectEvent(ui->Otvor1, &QAction::triggered, this, &TForm1::Otvor1Click);
    connectEvent(ui->Koniec1, &QAction::triggered, this, &TForm1::Koniec1Click);
    connectEvent(ui->Informcieoprogrameanovverzie1, &QAction::triggered, this,
                 &TForm1::Informcieoprogrameanovverzie1Click);
    connectEvent(ui->Kontaktnatvorcov1, &QAction::triggered, this, &TForm1::Kontaktnatvorcov1Click);
    connectEvent(Otvori1, &QAction::triggered, this, &TForm1::Otvori1Click);
    connectEvent(Informcie1, &QAction::triggered, this, &TForm1::Informcie1Click);
    connectEvent(Koniec2, &QAction::triggered, this, &TForm1::Koniec2Click);
}

// The transport bar and its media device go first: the helper has ended before its outputs do.
TForm1::~TForm1()
{
    delete ui->MediaPlayer;
}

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
    // The panels' widths were made for a narrow status-bar font; the desktop's default font is wider
    // and would cut the texts off. The windows' own font comes closest to those widths.
    ui->StatusBar1->setFont(font());
    int left = 0;
    for (const Panel &panel : panels) {
        auto *label = new QLabel(panel.text, ui->StatusBar1);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The text starts three pixels inside the bevel, as the status bar draws its panels.
        label->setIndent(3);
        label->setGeometry(left, 2, panel.width - 2, 17);
        left += panel.width;
    }
}

void TForm1::createPopupMenu1()
{
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    useSystemLook(PopupMenu1);
    Otvori1 = PopupMenu1->addAction(QStringLiteral("Otvoriť"));
    Otvori1->setObjectName(QStringLiteral("Otvori1"));
    ShortCut::assign(Otvori1, ShortCut::make(Qt::Key_O, ShortCut::Ctrl));
    Informcie1 = PopupMenu1->addAction(QStringLiteral("Informácie"));
    Informcie1->setObjectName(QStringLiteral("Informcie1"));
    Koniec2 = PopupMenu1->addAction(QStringLiteral("Koniec"));
    Koniec2->setObjectName(QStringLiteral("Koniec2"));
    ShortCut::assign(Koniec2, ShortCut::make(Qt::Key_F4, ShortCut::Shift));
    for (QWidget *control : {static_cast<QWidget *>(this), static_cast<QWidget *>(ui->MediaPlayer),
                             static_cast<QWidget *>(ui->btnOtvor), static_cast<QWidget *>(ui->btnKoniec)})
        PopupMenu1->attachTo(control);
    // The status bar has no menu of its own and passes a right click on to the window; Qt's status
    // bar keeps mouse events to itself, so it hands the request over here.
    PopupMenu1->attachTo(ui->StatusBar1);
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

void TForm1::Otvor1Click(QObject *Sender)
{
    btnOtvorClick(Sender);
}

void TForm1::Otvori1Click(QObject *Sender)
{
    btnOtvorClick(Sender);
}

void TForm1::Koniec1Click(QObject *)
{
    close();
}

void TForm1::Koniec2Click(QObject *)
{
    close();
}

void TForm1::Informcieoprogrameanovverzie1Click(QObject *)
{
    TScreen::instance()->showForm<TForm2>(this);
}

void TForm1::Informcie1Click(QObject *)
{
    TScreen::instance()->showForm<TForm2>(this);
}

void TForm1::Kontaktnatvorcov1Click(QObject *)
{
    TScreen::instance()->showForm<TForm3>(this);
}
