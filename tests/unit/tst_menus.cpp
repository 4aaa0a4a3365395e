/*
 * Checks how menu captions get their access keys, how a shortcut is packed into a 16-bit value and
 * turned into text, which menu item a key press belongs to, and how the screen object finds or
 * creates a window. The three program windows are created once and shared, so a test that
 * disables, closes or replaces one has to leave it usable for the tests after it. The key tests
 * build on one another: packing a value, deriving it from a key event, routing it to an item, and
 * finally clicking real keys and counting the triggered commands.
 */
#include "TestApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "AccessKeys.h"
#include "KeyRoute.h"
#include "ShortCut.h"
#include "TPopupMenu.h"
#include "TScreen.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>

// Access keys, shortcut values, the key route between the program's windows and the window lookup.
class TestMenus : public QObject
{
    Q_OBJECT

private:
    // findChild searches the whole object tree under the form, so it also reaches actions that
    // belong to a menu inside it. It gives null when no action has that name, and callers
    // dereference the result at once, so an item renamed in a form must be renamed in these tests
    // too.
    static QAction *action(QObject *form, const char *name) { return form->findChild<QAction *>(name); }

    // Keeps the order and adds one text per action, so comparing the result checks the number and
    // order of the items as well as their captions. A separator would show up as an empty string.
    static QStringList menuTexts(const QList<QAction *> &items)
    {
        QStringList texts;
        for (const QAction *item : items)
            texts.append(item->text());
        return texts;
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots, which then run in the order they are
    // declared. The windows are not rebuilt between tests, so changes made to them carry over.
    void initTestCase()
    {
        TApplication::instance()->createForm(Form1);
        TApplication::instance()->createForm(Form2);
        TApplication::instance()->createForm(Form3);
    }

    void accessKeys_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("menu bar") << QStringList{"Súbor", "Pomoc"} << QStringList{"&Súbor", "&Pomoc"};
        QTest::newRow("help menu") << QStringList{"Nápoveda", "Informácie o programe a nové verzie", "Kontakt na tvorcov"}
                                   << QStringList{"&Nápoveda", "&Informácie o programe a nové verzie", "&Kontakt na tvorcov"};
        QTest::newRow("context menu") << QStringList{"Otvoriť", "Informácie", "Koniec"}
                                      << QStringList{"&Otvoriť", "&Informácie", "&Koniec"};
        // The accented first letter is passed over and the next free plain letter is marked, so
        // "Úvod" gets v and "Áno" gets n.
        QTest::newRow("a letter with a diacritic never qualifies") << QStringList{"Úvod", "Áno"}
                                                                   << QStringList{"Ú&vod", "Á&no"};
        // "Open" takes O. For "open" the o counts as taken, so p is marked. "OPEN" then finds both
        // O and P taken and falls to E.
        QTest::newRow("taken letters are skipped, whatever their case")
            << QStringList{"Open", "open", "OPEN"} << QStringList{"&Open", "o&pen", "OP&EN"};
        // The first "ab" takes a, the second b, and the third has nothing left, so it stays
        // unmarked instead of sharing a key.
        QTest::newRow("no character left") << QStringList{"ab", "ab", "ab"} << QStringList{"&ab", "a&b", "ab"};
        QTest::newRow("digits count, punctuation does not") << QStringList{"- 1. pieseň"} << QStringList{"- &1. pieseň"};
        // In menu text a single ampersand marks the next character and a double one is displayed
        // as itself. A literal ampersand in the caption is therefore doubled before the marker is
        // put in front of the a.
        QTest::newRow("an ampersand stays an ampersand") << QStringList{"& a"} << QStringList{"&& &a"};
    }

    void accessKeys()
    {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, marked);
        QCOMPARE(AccessKeys::assign(captions), marked);
    }

    void menusShowTheirAccessKeys()
    {
        auto *menuBar = Form1->findChild<QMenuBar *>("MainMenu1");
        QCOMPARE(menuTexts(menuBar->actions()), (QStringList{"&Súbor", "&Pomoc"}));
        auto *popup = Form1->findChild<TPopupMenu *>("PopupMenu1");
        // The signal is emitted by hand, so whatever is connected to the opening of the menu runs
        // without a popup appearing on the screen. The menu bar above is checked without this
        // step.
        Q_EMIT popup->aboutToShow();
        QCOMPARE(menuTexts(popup->actions()), (QStringList{"&Otvoriť", "&Informácie", "&Koniec"}));
        QMenu *help = menuBar->actions().at(1)->menu();
        Q_EMIT help->aboutToShow();
        QCOMPARE(menuTexts(help->actions()),
                 (QStringList{"&Nápoveda", "&Informácie o programe a nové verzie", "&Kontakt na tvorcov"}));
        // Opening again assigns the same keys.
        Q_EMIT help->aboutToShow();
        // Were the marked text fed back in as a plain caption, its marker would be taken for a
        // literal ampersand and doubled, as in the "& a" row above.
        QCOMPARE(help->actions().at(0)->text(), QStringLiteral("&Nápoveda"));
    }

    void shortCutValues_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        // The value is the key code plus one bit per modifier: 0x4000 for Ctrl, 0x2000 for Shift
        // and 0x8000 for Alt. Ctrl+O is 0x4000 + 0x4F = 0x404F, which is 16463, and Shift+F4 is
        // 0x2000 + 0x73 = 0x2073, which is 8307.
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(ShortCut::Ctrl) << 16463 << "Ctrl+O";
        QTest::newRow("Shift+F4") << int(Qt::Key_F4) << int(ShortCut::Shift) << 8307 << "Shift+F4";
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(ShortCut::Alt) << 0x8073 << "Alt+F4";
        // All three modifier bits add up to 0xE000, and the key adds 0x2E. The text has a fixed
        // modifier order: Shift, Ctrl, Alt.
        QTest::newRow("Shift+Ctrl+Alt+Del") << int(Qt::Key_Delete) << int(ShortCut::Shift | ShortCut::Ctrl | ShortCut::Alt)
                                            << 0xE02E << "Shift+Ctrl+Alt+Del";
        QTest::newRow("F12") << int(Qt::Key_F12) << 0 << 0x7B << "F12";
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << int(ShortCut::Ctrl) << 0x4035 << "Ctrl+5";
    }

    void shortCutValues()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, value);
        QFETCH(QString, text);
        // The table holds plain ints, so the arguments are cast to the types make() takes and its
        // result is widened again, because QCOMPARE needs the same type on both sides.
        QCOMPARE(int(ShortCut::make(Qt::Key(key), quint16(modifiers))), value);
        QCOMPARE(ShortCut::toText(quint16(value)), text);
    }

    void keyPressesMatchOnlyWithExactlyTheirModifiers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("value");
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << 16463;
        // An extra modifier gives a different value, 0x4000 + 0x2000 + 0x4F = 0x604F, so this
        // press cannot be mistaken for Ctrl+O (0x404F).
        QTest::newRow("Ctrl+Shift+O") << int(Qt::Key_O) << int(Qt::ControlModifier | Qt::ShiftModifier) << 0x604F;
        QTest::newRow("O") << int(Qt::Key_O) << 0 << 0x4F;
        QTest::newRow("Shift+F4") << int(Qt::Key_F4) << int(Qt::ShiftModifier) << 8307;
        QTest::newRow("Alt+Shift+F4") << int(Qt::Key_F4) << int(Qt::ShiftModifier | Qt::AltModifier) << 0xA073;
        // The result is 0 as a whole. The Ctrl bit must not survive alone, or the press would look
        // like a shortcut value of 0x4000.
        QTest::newRow("a key without a code") << int(Qt::Key_VolumeUp) << int(Qt::ControlModifier) << 0;
    }

    void keyPressesMatchOnlyWithExactlyTheirModifiers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, value);
        // The event is built directly and not sent to a widget, so just the conversion is tested.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(int(ShortCut::fromKeyEvent(&press)), value);
    }

    void menusShowTheShortcuts()
    {
        // Otvor1 and Otvori1 both carry Ctrl+O, and Koniec1 and Koniec2 both carry Shift+F4. Which
        // of the two runs is settled by the key route, tested below.
        QCOMPARE(action(Form1, "Otvor1")->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+O"));
        QCOMPARE(action(Form1, "Koniec1")->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Shift+F4"));
        QCOMPARE(action(Form1, "Otvori1")->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+O"));
        QCOMPARE(action(Form1, "Koniec2")->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Shift+F4"));
        QVERIFY(action(Form1, "Informcie1")->shortcut().isEmpty());
        QCOMPARE(Form1->findChild<QMenu *>("Sbor1")->defaultAction(), action(Form1, "Otvor1"));
    }

    void keyRoute_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("shortCut");
        QTest::addColumn<QString>("item");
        const int ctrlO = 16463, shiftF4 = 8307;
        // Inside Form1 the keys lead to Otvori1 and Koniec2; from Form2 and Form3 the same keys
        // lead to Otvor1 and Koniec1. An empty control name means that the window itself is the
        // starting point, and an empty item means that nothing may be found.
        QTest::newRow("player, transport bar, Ctrl+O") << "Form1" << "MediaPlayer" << ctrlO << "Otvori1";
        QTest::newRow("player, Otvor button, Ctrl+O") << "Form1" << "btnOtvor" << ctrlO << "Otvori1";
        QTest::newRow("player, Koniec button, Shift+F4") << "Form1" << "btnKoniec" << shiftF4 << "Koniec2";
        QTest::newRow("player, no control, Ctrl+O") << "Form1" << "" << ctrlO << "Otvori1";
        QTest::newRow("player, status bar, Shift+F4") << "Form1" << "StatusBar1" << shiftF4 << "Koniec2";
        QTest::newRow("information, text box, Ctrl+O") << "Form2" << "Memo1" << ctrlO << "Otvor1";
        QTest::newRow("information, OK, Shift+F4") << "Form2" << "BitBtn1" << shiftF4 << "Koniec1";
        QTest::newRow("contact, mail button, Ctrl+O") << "Form3" << "Button1" << ctrlO << "Otvor1";
        QTest::newRow("contact, no control, Shift+F4") << "Form3" << "" << shiftF4 << "Koniec1";
        QTest::newRow("Ctrl+Shift+O matches nothing") << "Form1" << "MediaPlayer" << 0x604F << "";
        QTest::newRow("Alt+F4 is not a shortcut of the program") << "Form2" << "Memo1" << 0x8073 << "";
    }

    void keyRoute()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, shortCut);
        QFETCH(QString, item);
        QWidget *windowWidget = window == "Form1" ? static_cast<QWidget *>(Form1)
                                : window == "Form2" ? static_cast<QWidget *>(Form2) : static_cast<QWidget *>(Form3);
        // A misspelt control name gives null here and stops the row at the next check, before the
        // route is asked.
        QWidget *focus = control.isEmpty() ? windowWidget : windowWidget->findChild<QWidget *>(control);
        QVERIFY(focus);
        QAction *found = KeyRoute::itemFor(quint16(shortCut), focus);
        // A null result becomes a null QString, which compares equal to the empty text in the rows
        // that expect no item.
        QCOMPARE(found ? found->objectName() : QString(), item);
        // The item may hang directly on Form1 or on a menu that is a child of Form1. This holds
        // for the rows starting in Form2 and Form3 as well: their keys end at the main form's
        // items.
        if (found)
            QCOMPARE(found->parent() == Form1 || found->parent()->parent() == Form1, true);
    }

    void keyRouteSkipsTheMainFormWhileItTakesNoInput_data()
    {
        QTest::addColumn<bool>("modalWindow");
        QTest::newRow("a modal window is open") << true;
        QTest::newRow("the main form is disabled") << false;
    }

    void keyRouteSkipsTheMainFormWhileItTakesNoInput()
    {
        QFETCH(bool, modalWindow);
        QDialog modal;
        // With show() instead of exec() the dialog blocks input to the other windows while the
        // test goes on running.
        modal.setWindowModality(Qt::ApplicationModal);
        if (modalWindow)
            modal.show();
        else
            Form1->setEnabled(false);
        auto *memo = Form2->findChild<QWidget *>("Memo1");
        // Both results are stored and checked after the clean-up. A failing QCOMPARE returns from
        // the function at once, which would leave Form1 disabled for the later tests.
        const QAction *fromAnotherWindow = KeyRoute::itemFor(16463, memo);
        const QAction *fromTheModalWindow = KeyRoute::itemFor(8307, &modal);
        Form1->setEnabled(true);
        modal.hide();
        QCOMPARE(fromAnotherWindow, nullptr);
        QCOMPARE(fromTheModalWindow, nullptr);
        // Once it takes input again, the keys reach it.
        QCOMPARE(KeyRoute::itemFor(16463, memo), Form1->findChild<QAction *>("Otvor1"));
    }

    void aKeyPressRunsItsCommandOnceAndNeverReachesTheControl()
    {
        // A form of its own keeps real commands out of the test. The bar, popup and buttons are
        // its children and go with it, and the spies, declared later, are destroyed before the
        // actions they watch.
        TForm main;
        auto *menuBar = new QMenuBar(&main);
        main.setMenuBar(menuBar);
        QAction *barItem = menuBar->addMenu(QStringLiteral("Súbor"))->addAction(QStringLiteral("Otvor"));
        ShortCut::assign(barItem, 16463);
        auto *popup = new TPopupMenu(&main);
        QAction *popupItem = popup->addAction(QStringLiteral("Otvoriť"));
        ShortCut::assign(popupItem, 16463);
        auto *button = new QPushButton(&main);
        popup->attachTo(button);
        QSignalSpy barRuns(barItem, &QAction::triggered), popupRuns(popupItem, &QAction::triggered);

        QTest::keyClick(button, Qt::Key_O, Qt::ControlModifier);
        // Both items have Ctrl+O, but the button has a popup attached, so the popup's item wins
        // and the bar's item must stay silent.
        QCOMPARE(popupRuns.count(), 1);
        QCOMPARE(barRuns.count(), 0);

        auto *plain = new QPushButton(&main);
        // This button has no popup, so the same key goes on to the menu bar. The popup's count has
        // to stay at 1.
        QTest::keyClick(plain, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(barRuns.count(), 1);
        QCOMPARE(popupRuns.count(), 1);

        QTest::keyClick(plain, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        // The total is still the 2 from the earlier clicks, so adding Shift triggered neither
        // item.
        QCOMPARE(barRuns.count() + popupRuns.count(), 2);
    }

    void windowLookupShowsTheOneInstance()
    {
        // Counting the forms shows that repeated calls reuse the window: an unwanted second
        // instance would raise the number.
        const int formsBefore = TScreen::instance()->formCount();
        TForm2 *first = TScreen::instance()->showForm<TForm2>(Form1);
        TForm2 *second = TScreen::instance()->showForm<TForm2>(Form1);
        QCOMPARE(first, Form2);
        QCOMPARE(second, Form2);
        QVERIFY(Form2->isVisible());
        QCOMPARE(TScreen::instance()->formCount(), formsBefore);
        Form2->close();
        QVERIFY(!Form2->isVisible());
        // Closing merely hides the window, so the next lookup finds the same object and shows it
        // again.
        QCOMPARE(TScreen::instance()->showForm<TForm2>(Form1), Form2);
        Form2->close();
    }

    void windowLookupTakesTheLastMatchOrCreatesOne()
    {
        // Form3 and this one are both TForm3 now, and the lookup must return the later one. It is
        // deleted again so that the second half starts with Form3 alone.
        auto *extra = new TForm3(Form1);
        QCOMPARE(TScreen::instance()->showForm<TForm3>(Form1), extra);
        delete extra;

        TForm3 *original = Form3;
        // The global is cleared before the object goes, so it does not point to a deleted window
        // at any moment. With no TForm3 left, showForm has to create one, with Form1 as its
        // parent.
        Form3 = nullptr;
        delete original;
        TForm3 *created = TScreen::instance()->showForm<TForm3>(Form1);
        QVERIFY(created);
        QCOMPARE(created->parentWidget(), Form1);
        QVERIFY(created->isVisible());
        QCOMPARE(TScreen::instance()->showForm<TForm3>(Form1), created);
        // The new window takes the place of the deleted one in the global, so Form3 is valid again
        // for whatever uses it afterwards.
        Form3 = created;
        Form3->close();
    }
};

// The generated .moc is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
ZAMREL_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
