#include "MessageBoxWatcher.h"
#include "ProgramWindows.h"
#include "StandInDesktop.h"
#include "TestApplication.h"
#include "Unit3.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

// A desktop whose mail program is registered, but whose look-up of it (xdg-mime) never answers:
// the run counts as having no mail program, and every mail command shows "Error sending mail".
class TestMailLookupNoAnswer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandInDesktop> m_desktop;
    QTemporaryDir m_silentTools;
    MessageBoxWatcher m_boxes;

    QString startsLog() const { return m_silentTools.filePath(QStringLiteral("starts")); }

    // The process ids of the look-ups started so far.
    QStringList lookUps() const
    {
        QFile log(startsLog());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_desktop = std::make_unique<StandInDesktop>(StandInDesktop::RecordingMailProgram);
        QCOMPARE(m_desktop->problem(), QString());
        // An xdg-mime found before the real one on the path, which notes its process id and waits
        // for good; the process stays the same one while it waits.
        QVERIFY(m_silentTools.isValid());
        const QString xdgMime = m_silentTools.filePath(QStringLiteral("xdg-mime"));
        QFile script(xdgMime);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho $$ >>'%1'\nexec sleep 3600\n").arg(startsLog()).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        qputenv("PATH", (m_silentTools.path() + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));

        QVERIFY(startProgramWindows());
        QVERIFY(showContactWindow());
    }

    void everyPressShowsTheErrorAndReachesNoMailProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("first press, while the look-up waits") << "Button1";
        QTest::newRow("a later press") << "Button2";
    }

    void everyPressShowsTheErrorAndReachesNoMailProgram()
    {
        QFETCH(QString, name);
        const int shown = m_boxes.boxes().size();

        QTest::mouseClick(Form3->findChild<QPushButton *>(name), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes().size(), shown + 1, 20000);
        QCOMPARE(m_boxes.boxes().constLast().text, QStringLiteral("Error sending mail"));
        QCOMPARE(m_desktop->mailCalls(), QStringList());
        QVERIFY(Form3->isVisible());

        // One look-up for the run, and it has been ended.
        const QStringList lookUps = this->lookUps();
        QCOMPARE(lookUps.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(QStringLiteral("/proc/") + lookUps.constFirst()).exists(), 20000);
    }
};

ZAMREL_TEST_MAIN(TestMailLookupNoAnswer)

#include "tst_maillookupnoanswer.moc"
