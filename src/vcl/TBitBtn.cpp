#include "TBitBtn.h"

#include <QFile>
#include <QStyle>

namespace {

// The class library's own pictogram of a kind, as its style draws it where the desktop's icon theme
// has none. Asking the style would look in the icon theme first, which reads the theme's whole index
// (8 ms and more) before the first window can be painted.
QIcon pictogram(const QWidget *button, QLatin1String name, QStyle::StandardPixmap standard)
{
    QIcon icon;
    for (int size : {16, 32, 128}) {
        const QString file = QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-%1-%2.png")
                                 .arg(name).arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon.isNull() ? button->style()->standardIcon(standard) : icon;
}

} // namespace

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
        setIcon(pictogram(this, QLatin1String("ok"), QStyle::SP_DialogOkButton));
        setDefault(true);
        break;
    case bkClose:
        setIcon(pictogram(this, QLatin1String("close"), QStyle::SP_DialogCloseButton));
        break;
    case bkCustom:
        break;
    }
}
