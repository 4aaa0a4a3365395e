#include "TBitBtn.h"

#include <QStyle>

TBitBtn::TBitBtn(QWidget *parent)
    : QPushButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_kind == bkClose)
            window()->close();
    });
}

void TBitBtn::setKind(Kind kind)
{
    m_kind = kind;
    switch (kind) {
    case bkOK:
        setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
        setDefault(true);
        break;
    case bkClose:
        setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
        break;
    case bkCustom:
        break;
    }
}
