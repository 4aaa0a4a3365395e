#include "TBitBtn.h"

#include <QImageReader>
#include <QPixmap>
#include <QStyle>

namespace {

// The class library's own pictogram of a kind, as its style draws it where the desktop's icon theme
// has none. Asking the style would look in the icon theme first, which reads the theme's whole index
// before the first window can be painted. The pictures are read as what they are,
// PNG, so that Qt need not load its image format plugins to find out.
QIcon pictogram(const QWidget *button, QLatin1String name, QStyle::StandardPixmap standard)
{
    QIcon icon;
    for (int size : {16, 32, 128}) {
        QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-%1-%2.png")
                                .arg(name).arg(size),
                            "png");
        reader.setAutoDetectImageFormat(false);
        const QImage picture = reader.read();
        if (!picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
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
