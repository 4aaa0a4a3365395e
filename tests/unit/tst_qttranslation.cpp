/*
 * Checks the Slovak texts that Qt shows in its own dialogs, and the English ones that are kept.
 * One test asks the installed translations directly, text by text. The other two open a real file
 * dialog and a real error box, and readNextModal collects their title, button and label texts from
 * a timer while the window blocks its caller.
 */
#include "TestApplication.h"
#include "TOpenDialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

// Qt's own texts in Slovak, with the few that the program keeps English.
class TestQtTranslation : public QObject
{
    Q_OBJECT

private:
    // Reads the texts of the next modal window that comes up, then closes it with `close`.
    struct ModalTexts
    {
        QString title;
        QStringList buttons;
        QStringList labels;
    };
    // `open` has to block until the window is closed. The timer is local, so if `open` returned
    // early, the timer would be gone and the texts would come back empty.
    template<class Window>
    static ModalTexts readNextModal(const std::function<void()> &open, const std::function<void(Window *)> &close)
    {
        ModalTexts seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *window = qobject_cast<Window *>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            poll.stop();
            seen.title = window->windowTitle();
            for (QAbstractButton *button : window->template findChildren<QAbstractButton *>()) {
                // A file dialog also contains tool buttons for navigation. Requiring a
                // QDialogButtonBox as the direct parent keeps just the answer buttons, and hidden
                // ones are skipped.
                if (qobject_cast<QDialogButtonBox *>(button->parentWidget()) && button->isVisible())
                    seen.buttons.append(button->text());
            }
            for (QLabel *label : window->template findChildren<QLabel *>())
                seen.labels.append(label->text());
            close(window);
        });
        poll.start(10);
        open();
        return seen;
    }

private Q_SLOTS:
    void qtTexts_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("open dialog title") << "QFileDialog" << "Open" << "Otvoriť";
        QTest::newRow("file type label") << "QFileDialog" << "Files of type:" << "Súbory typu:";
        QTest::newRow("cancel button") << "QPlatformTheme" << "Cancel" << "Zrušiť";
        // Yes and No appear side by side, so their access keys must differ: o in "Án&o" and N in
        // "&Nie".
        QTest::newRow("yes button") << "QPlatformTheme" << "&Yes" << "Án&o";
        QTest::newRow("no button") << "QPlatformTheme" << "&No" << "&Nie";
        QTest::newRow("cancel button on GNOME") << "QGnomeTheme" << "&Cancel" << "&Zrušiť";
        // translate() returns the source text itself when it finds no translation, so these rows
        // hold as long as nobody supplies a Slovak text for OK.
        QTest::newRow("OK stays English") << "QPlatformTheme" << "OK" << "OK";
        QTest::newRow("OK stays English on GNOME") << "QGnomeTheme" << "&OK" << "&OK";
        QTest::newRow("the OK caption of a window definition") << "TForm3" << "OK" << "OK";
    }

    void qtTexts()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, shown);
        // Context and source are plain ASCII, so toLatin1() loses nothing. The Slovak letters
        // occur in the expected text alone.
        QCOMPARE(QCoreApplication::translate(context.toLatin1(), source.toLatin1()), shown);
    }

    void openDialogSpeaksSlovak()
    {
        TOpenDialog dialog;
        dialog.setFilter(QStringLiteral("wma|*.wma|Všetko|*.*"));
        // The callback rejects the dialog, so execute() must return false. QVERIFY sits in a
        // lambda without a return value because on failure it returns from the function around it.
        const ModalTexts seen = readNextModal<QFileDialog>([&] { QVERIFY(!dialog.execute()); },
                                                           [](QFileDialog *d) { d->reject(); });
        QCOMPARE(seen.title, QStringLiteral("Otvoriť"));
        QCOMPARE(seen.buttons, (QStringList{"&Otvoriť", "Zrušiť"}));
        // The dialog has further labels, so each expected one is searched for. On failure the
        // message lists all the labels found.
        QVERIFY2(seen.labels.contains(QStringLiteral("Súbory typu:")), qPrintable(seen.labels.join('|')));
        QVERIFY2(seen.labels.contains(QStringLiteral("Hľadať v:")), qPrintable(seen.labels.join('|')));
    }

    void errorBoxKeepsItsEnglishTexts()
    {
        const ModalTexts seen = readNextModal<QMessageBox>(
            [] { TApplication::instance()->showException(QStringLiteral("No MCI device open")); },
            [](QMessageBox *box) { box->accept(); });
        QCOMPARE(seen.title, QStringLiteral("Zamrel player"));
        QCOMPARE(seen.buttons, QStringList{"OK"});
        // The message went in without a full stop and is shown with one.
        QVERIFY(seen.labels.contains(QStringLiteral("No MCI device open.")));
    }
};

ZAMREL_TEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
