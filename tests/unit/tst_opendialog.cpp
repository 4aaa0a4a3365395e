/*
 * Drives the open dialog the way a user would and checks what it lists, what it returns and what
 * it remembers. execute() blocks until the dialog closes, so each test passes runDialog a callback
 * that runs inside that wait, reads or changes the Qt dialog and must close it. Results are copied
 * out through captured variables and compared after execute() has returned. The memory tests reuse
 * one TOpenDialog for several runs, since what is remembered lives between its calls.
 */
#include "TestApplication.h"
#include "TOpenDialog.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

// The open dialog's filter list and its memory of the last confirmed entry and file.
class TestOpenDialog : public QObject
{
    Q_OBJECT

private:
    // One folder serves all the tests and files stay in it until the end. The listing test expects
    // an exact set of files under the last entry, so it has to run before a later test adds
    // other.wav.
    QTemporaryDir folder;
    // Pairs of a shown name and a pattern. Entries are numbered from 1 in filterIndex() but from 0
    // in Qt's nameFilters(): mp3 is entry 6 and nameFilters().at(5).
    const QString filter = QStringLiteral("wma|*.wma|wmv|*.wmv|avi|*.avi|wav|*.wav|mpeg|*.mpeg|mp3|*.mp3|Všetko|*.*");

    // Opening for writing creates an empty file, and the QFile closes it on return. A file that
    // already exists is emptied, so calling this twice with one name is harmless.
    QString touch(const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    // Runs the dialog, hands the Qt dialog to `user` once it is up, and returns what execute() said.
    // The dialog is handed over only after it has been up for a moment: a dialog closed while
    // exec() is still showing it would leave exec() waiting for ever.
    static bool runDialog(TOpenDialog &dialog, const std::function<void(QFileDialog *)> &user)
    {
        QTimer poll;
        QElapsedTimer up;
        // The timer fires within the event loop that execute() runs. Capturing by reference works
        // because the locals outlive that call. As long as no visible file dialog is the active
        // modal window, the tick does nothing and the next one tries again.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!shown || !shown->isVisible())
                return;
            // The first tick that sees the dialog starts the clock, and a later one, at least 50
            // ms on, hands the dialog over.
            if (!up.isValid())
                up.start();
            else if (up.elapsed() >= 50) {
                // Stopped before the callback, because a callback may process events itself, as
                // the wait in the listing test does, and a further tick would then call it a
                // second time.
                poll.stop();
                user(shown);
            }
        });
        // Must be started before execute(), which does not return until the callback has closed
        // the dialog.
        poll.start(10);
        return dialog.execute();
    }

    static QStringList listed(QFileDialog *shown)
    {
        auto *view = shown->findChild<QListView *>(QStringLiteral("listView"));
        QStringList names;
        // Rows are counted under the view's root index, the folder on display, because the model
        // holds a tree and not a flat list.
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
        // Sorting makes the result independent of the view's order. Capitals sort before small
        // letters, so README comes ahead of program.mpeg in the expected list.
        names.sort();
        return names;
    }

    // What the user finds when the dialog comes up: the entry, the name box (its text, what of it is
    // selected, whether it has the focus), the files selected in the list and the dialog's size.
    static QStringList startingState(QFileDialog *shown)
    {
        auto *nameBox = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *view = shown->findChild<QListView *>(QStringLiteral("listView"));
        QWidget *focused = shown->focusWidget();
        // Everything is turned into text so that one comparison covers it all. Tests refer to
        // positions: 0 is the entry, 1 the name, 3 is "1" when the name box has the focus, and the
        // last two are width and height.
        return {shown->selectedNameFilter(), nameBox->text(), nameBox->selectedText(),
                QString::number(focused == nameBox), QString::number(view->selectionModel()->selectedRows().size()),
                QString::number(shown->width()), QString::number(shown->height())};
    }

    // Everything a user can change in the dialog before giving up.
    static void changeEverythingAndCancel(QFileDialog *shown)
    {
        // Index 3 is wav, an entry that none of the tests confirms, so it would be noticed if it
        // leaked into the next run.
        shown->selectNameFilter(shown->nameFilters().at(3));
        auto *nameBox = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        nameBox->setText(QStringLiteral("other.wav"));
        auto *view = shown->findChild<QListView *>(QStringLiteral("listView"));
        view->setFocus();
        // The list may be empty, and then there is no row to select.
        if (view->model()->rowCount(view->rootIndex()) > 0)
            view->selectionModel()->select(view->model()->index(0, 0, view->rootIndex()),
                                           QItemSelectionModel::ClearAndSelect);
        shown->resize(shown->size() + QSize(120, 80));
        // Rejecting comes last, so all the changes are in place when the dialog is cancelled.
        shown->reject();
    }

private Q_SLOTS:
    void theFilterHasSevenEntriesShownByName()
    {
        TOpenDialog dialog;
        dialog.setFilter(filter);
        QCOMPARE(dialog.filterNames(),
                 (QStringList{"wma", "wmv", "avi", "wav", "mpeg", "mp3", QString::fromUtf8("Všetko")}));
    }

    void filesAreListedUnderTheirEntryOnly_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("mpeg lists no .mpg") << 5 << QStringList{"program.mpeg"};
        QTest::newRow("mp3") << 6 << QStringList{"song.mp3"};
        QTest::newRow("Všetko lists every file, also one without an extension")
            << 7 << QStringList{"README", "program.mpeg", "program.mpg", "song.mp3"};
    }

    void filesAreListedUnderTheirEntryOnly()
    {
        QFETCH(int, entry);
        QFETCH(QStringList, files);
        for (const char *name : {"program.mpg", "program.mpeg", "song.mp3", "README"})
            touch(QString::fromLatin1(name));
        TOpenDialog dialog;
        dialog.setFilter(filter);
        QStringList shownFiles;
        runDialog(dialog, [&](QFileDialog *shown) {
            shown->setDirectory(folder.path());
            // The table counts from 1 and Qt's list from 0, so entry 5 picks index 4, mpeg.
            shown->selectNameFilter(shown->nameFilters().at(entry - 1));
            (void)QTest::qWaitFor([&] { return listed(shown) == files; });
            // The folder is read in the background, hence the wait before this line. If the wait
            // runs out, the list is taken as it is and the comparison below shows the difference.
            shownFiles = listed(shown);
            shown->reject();
        });
        // Compared out here because a failing QCOMPARE inside the callback would return before
        // reject(), and execute() would go on waiting.
        QCOMPARE(shownFiles, files);
    }

    void theDialogStartsWithTheLastConfirmedEntryAndFile()
    {
        const QString song = touch(QStringLiteral("song.mp3"));
        TOpenDialog dialog;
        dialog.setFilter(filter);

        QString firstFilter, firstName;
        const bool confirmed = runDialog(dialog, [&](QFileDialog *shown) {
            firstFilter = shown->selectedNameFilter();
            firstName = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            shown->selectNameFilter(shown->nameFilters().at(5));
            // The full path is typed, so the result does not depend on the folder the dialog
            // happens to show.
            shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(song);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog *>(shown)->accept();
        });
        QVERIFY(confirmed);
        QCOMPARE(firstFilter, QStringLiteral("wma"));
        QCOMPARE(firstName, QString());
        QCOMPARE(dialog.fileName(), song);
        // Index 5 was chosen in Qt's list, which is entry 6 when counting from 1.
        QCOMPARE(dialog.filterIndex(), 6);

        // A cancelled dialog changes neither.
        QString secondFilter;
        QStringList secondFiles;
        const bool cancelled = !runDialog(dialog, [&](QFileDialog *shown) {
            secondFilter = shown->selectedNameFilter();
            secondFiles = shown->selectedFiles();
            shown->selectNameFilter(shown->nameFilters().at(3));
            shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("other.wav"));
            shown->reject();
        });
        QVERIFY(cancelled);
        QCOMPARE(secondFilter, QStringLiteral("mp3"));
        QCOMPARE(secondFiles, QStringList{song});
        QCOMPARE(dialog.fileName(), song);
        QCOMPARE(dialog.filterIndex(), 6);

        // The second run ended with another entry and name but was cancelled, so a third run must
        // still offer the song.
        QStringList thirdFiles;
        runDialog(dialog, [&](QFileDialog *shown) {
            thirdFiles = shown->selectedFiles();
            shown->reject();
        });
        QCOMPARE(thirdFiles, QStringList{song});
    }

    void aCancelledDialogLeavesTheNextOneAsItWouldHaveBeen()
    {
        const QString song = touch(QStringLiteral("song.mp3"));
        // Gives the name typed by changeEverythingAndCancel a real file that matches the wav
        // entry.
        touch(QStringLiteral("other.wav"));
        TOpenDialog dialog;
        dialog.setFilter(filter);

        // Four runs of one dialog: cancelled, confirmed, cancelled, cancelled. The second must
        // start like the first, and the fourth like the third.
        QStringList first, afterCancel;
        runDialog(dialog, [&](QFileDialog *shown) {
            shown->setDirectory(folder.path());
            first = startingState(shown);
            changeEverythingAndCancel(shown);
        });
        runDialog(dialog, [&](QFileDialog *shown) {
            afterCancel = startingState(shown);
            shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(song);
            static_cast<QDialog *>(shown)->accept();
        });
        QCOMPARE(afterCancel, first);
        QCOMPARE(first.at(1), QString());
        QCOMPARE(first.at(3), QStringLiteral("1"));

        QStringList confirmed, afterConfirmedAndCancel;
        runDialog(dialog, [&](QFileDialog *shown) {
            confirmed = startingState(shown);
            changeEverythingAndCancel(shown);
        });
        runDialog(dialog, [&](QFileDialog *shown) {
            afterConfirmedAndCancel = startingState(shown);
            shown->reject();
        });
        QCOMPARE(afterConfirmedAndCancel, confirmed);
        // The second run confirmed the song without touching the entry, so wma stays although the
        // file is an mp3. The name box shows the bare file name, not the typed path.
        QCOMPARE(confirmed.at(0), QStringLiteral("wma"));
        QCOMPARE(confirmed.at(1), QStringLiteral("song.mp3"));
    }

    void aTypedNameThatDoesNotExistIsReturned()
    {
        TOpenDialog dialog;
        dialog.setFilter(filter);
        // This file is never created. Qt's file mode for existing files would answer such a name
        // with a warning and keep the dialog open, so a return from execute() shows that the name
        // was accepted.
        const QString missing = folder.filePath(QStringLiteral("nikde.wav"));
        const bool confirmed = runDialog(dialog, [&](QFileDialog *shown) {
            shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(missing);
            static_cast<QDialog *>(shown)->accept();
        });
        QVERIFY(confirmed);
        QCOMPARE(dialog.fileName(), missing);
    }
};

ZAMREL_TEST_MAIN(TestOpenDialog)
#include "tst_opendialog.moc"
