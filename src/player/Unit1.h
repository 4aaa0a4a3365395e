/*
 * Declares a window whose event handlers take the sending object, with its helpers held by pointer
 * so that forward declarations suffice here.
 */
#pragma once

#include "TForm.h"

#include <memory>

namespace Ui {
class TForm1;
}
class QAction;
class TBrowseURL;
class TOpenDialog;
class TPopupMenu;
namespace mci {
class MediaHelperOutputs;
}

// The player window: the transport bar, the open command and the program's menus.
class TForm1 : public TForm
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *owner = nullptr);
    // Must be defined where Ui::TForm1 and mci::MediaHelperOutputs are complete, since the
    // unique_ptr members delete them.
    ~TForm1() override;

    void btnOtvorClick(QObject *Sender);
    void FormActivate(QObject *Sender);
    void Otvor1Click(QObject *Sender);
    void Otvori1Click(QObject *Sender);
    void Koniec1Click(QObject *Sender);
    void Koniec2Click(QObject *Sender);
    void Informcieoprogrameanovverzie1Click(QObject *Sender);
    void Informcie1Click(QObject *Sender);
    void Kontaktnatvorcov1Click(QObject *Sender);

private:
    void createStatusPanels();
    void createPopupMenu1();

    std::unique_ptr<Ui::TForm1> ui;
    TOpenDialog *DlgOpen;
    TBrowseURL *BrowseURL1;
    TPopupMenu *PopupMenu1;
    QAction *Otvori1;
    QAction *Informcie1;
    QAction *Koniec2;
    // Declared last, so it is destroyed first, before ui and before the QWidget base deletes the
    // child widgets.
    std::unique_ptr<mci::MediaHelperOutputs> m_mediaHelperOutputs;
};

extern TForm1 *Form1;
