#include "TestApplication.h"
#include "TBitBtn.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Qt's own picture of a button kind, in the form that a button's icon gives it back.
QImage qtPicture(const QString &kind, int size)
{
    return QImage(QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-%1-%2.png").arg(kind).arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// The pictograms of the bitmap buttons' kinds.
class TestBitBtn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A desktop icon theme that has pictures for closing and confirming, plain red squares.
    void initTestCase()
    {
        QVERIFY(m_themes.isValid());
        const QString theme = m_themes.filePath(QStringLiteral("red"));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/16x16/actions")));
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=red\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n");
        index.close();
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        for (const char *name : {"window-close", "dialog-ok"})
            QVERIFY(red.save(theme + QStringLiteral("/16x16/actions/%1.png").arg(QLatin1String(name))));
        QIcon::setThemeSearchPaths({m_themes.path()});
        QIcon::setThemeName(QStringLiteral("red"));
    }

    void theKindsShowQtsOwnPictogramsWhateverTheIconTheme_data()
    {
        QTest::addColumn<TBitBtn::Kind>("kind");
        QTest::addColumn<QString>("themeName");
        QTest::addColumn<QString>("qtName");
        QTest::newRow("close") << TBitBtn::bkClose << QStringLiteral("window-close") << QStringLiteral("close");
        QTest::newRow("OK") << TBitBtn::bkOK << QStringLiteral("dialog-ok") << QStringLiteral("ok");
    }

    void theKindsShowQtsOwnPictogramsWhateverTheIconTheme()
    {
        QFETCH(TBitBtn::Kind, kind);
        QFETCH(QString, themeName);
        QFETCH(QString, qtName);
        // The theme does offer a picture of that meaning, which the style would have taken.
        QCOMPARE(QIcon::fromTheme(themeName).pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));

        TBitBtn button;
        button.setKind(kind);
        for (int size : {16, 32}) {
            const QImage picture = qtPicture(qtName, size);
            QVERIFY(!picture.isNull());
            QCOMPARE(button.icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), picture);
        }
    }

private:
    QTemporaryDir m_themes;
};

ZAMREL_TEST_MAIN(TestBitBtn)
#include "tst_bitbtn.moc"
