/*
 * Fills the contact window from ProgramInfo when it is constructed. Three mail objects and one
 * link object get their texts and targets, and linkAction() then ties each to its button, so those
 * four buttons need no slot here. Only BitBtn1 has a handler, which closes the window.
 */
#include "Unit3.h"
#include "ui_Unit3.h"

#include "ProgramInfo.h"
#include "ActionLink.h"
#include "EventHandler.h"
#include "TBrowseURL.h"
#include "TSendMail.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *owner)
    : TForm(owner)
    , ui(std::make_unique<Ui::TForm3>())
    , SendMail1(new TSendMail(this))
    , SendMail2(new TSendMail(this))
    , SendMail3(new TSendMail(this))
    , BrowseURL1(new TBrowseURL(this))
{
    // Must come first: it creates the buttons and labels that the lines below use.
    ui->setupUi(this);
    move(192, 119);

    SendMail1->setObjectName(QStringLiteral("SendMail1"));
    SendMail1->setText(QStringLiteral("Pošli e-mail na ") + ProgramInfo::firstAuthorMail);
    SendMail1->setRecipient(ProgramInfo::firstAuthorMail);
    SendMail2->setObjectName(QStringLiteral("SendMail2"));
    SendMail2->setText(QStringLiteral("Posšli e-mail na ") + ProgramInfo::secondAuthorMail);
    SendMail2->setRecipient(ProgramInfo::secondAuthorMail);
    SendMail3->setObjectName(QStringLiteral("SendMail3"));
    SendMail3->setRecipient(ProgramInfo::organisationMail);
    BrowseURL1->setObjectName(QStringLiteral("BrowseURL1"));
    BrowseURL1->setText(QStringLiteral("Náš web"));
    BrowseURL1->setURL(ProgramInfo::website);

    // Button3 has a caption of its own, so it does not show its action's.
    ui->Button3->setText(QStringLiteral("Posli e-mail na ") + ProgramInfo::organisationMail);
    linkAction(ui->Button1, SendMail1);
    linkAction(ui->Button2, SendMail2);
    linkAction(ui->Button3, SendMail3);
    linkAction(ui->Button4, BrowseURL1);

    ui->Label1->setText(ProgramInfo::firstAuthor);
    ui->Label2->setText(ProgramInfo::secondAuthor);
    const QColor cream(0xFF, 0xFB, 0xF0);
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3}) {
        QPalette labelLook = label->palette();
        labelLook.setColor(QPalette::Window, cream);
        label->setPalette(labelLook);
        // The first two names arrive at run time, so the sizes are fitted after setText(); before
        // it, they would fit the old text.
        label->adjustSize();
    }

    // Enter on a freshly shown window starts the first mail command rather than closing it.
    ui->Button1->setFocus();

    connectEvent(ui->BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
}

TForm3::~TForm3() = default;

void TForm3::BitBtn1Click(QObject *)
{
    // Sends the window a close event, as its title bar's close button does.
    close();
}
