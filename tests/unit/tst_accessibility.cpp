/*
 * Reads the transport bar and the controls of three forms through QAccessible interfaces and
 * compares the answers with what the bar draws and what a fake device is told to do. An update
 * handler, installed once before the tests, copies the bar's accessibility events into a static
 * list, which init empties as its last step, so a test finds there just what its own actions
 * caused. Tests address a button by its child index, which with all three visible is 0 for Play, 1
 * for Pause and 2 for Stop. Presses and device notices take effect from the event loop, so the
 * tests wait for the outcome before they compare states.
 */
#include "FakeMediaDevice.h"
#include "ModalBoxRecorder.h"
#include "TestApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "TMediaPlayer.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

// What a screen reader reaches through Qt's accessibility interfaces: the transport bar's buttons
// with their names, roles, states and press action, and the captions of the other controls.
class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    // One change that the transport bar announced: which of its children and what changed.
    struct Announcement
    {
        QAccessible::Event type;
        // Index as in QAccessibleInterface::child(), or -1 when the event concerns the bar itself.
        int child;
        // Tells that the flag flipped, not which way: enabling and disabling a button both set it.
        bool disabledChanged;
        bool focusedChanged;
    };
    // Static because the update handler is a plain function pointer and has no test object to
    // write to.
    static inline QList<Announcement> announcements;
    static void record(QAccessibleEvent *event)
    {
        // The handler receives the events of other widgets too, such as the focus changes of
        // otherControl; those are dropped here.
        if (!qobject_cast<TMediaPlayer *>(event->object()))
            return;
        // The event belongs to its sender and is valid for the duration of this call, so its
        // values are copied.
        Announcement seen{event->type(), event->child(), false, false};
        // The cast below is valid for this event type alone, so for other types both flags stay
        // false.
        if (event->type() == QAccessible::StateChanged) {
            const QAccessible::State changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
            seen.disabledChanged = changed.disabled;
            seen.focusedChanged = changed.focused;
        }
        announcements.append(seen);
    }

    QWidget *window = nullptr;
    TMediaPlayer *player = nullptr;
    QPushButton *otherControl = nullptr;
    // Kept after setDevice so that a test can read the recorded calls, set the mode and make
    // commands fail.
    FakeMediaDevice *device = nullptr;

    QAccessibleInterface *bar() const { return QAccessible::queryAccessibleInterface(player); }
    // The index counts visible buttons: with Pause hidden, Stop is child 1.
    QAccessibleInterface *button(int index) const { return bar()->child(index); }
    // The command reaches the device later, from the event loop, so callers wait with a QTRY macro
    // instead of reading device->calls at once.
    void press(int index) { button(index)->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }

    // Play, Pause, Stop as a screen reader reads them: E enabled, - disabled.
    QString enabledStates() const
    {
        QString states;
        // One character per visible button, so the string is three long in the default set; while
        // a file plays it reads "-EE".
        for (int i = 0; i < bar()->childCount(); ++i)
            states += button(i)->state().disabled ? QLatin1Char('-') : QLatin1Char('E');
        return states;
    }
    // The same notation taken from the bar's own drawing state. It covers the three buttons
    // whether visible or not, so it can be compared with enabledStates() only while none is
    // hidden.
    QString drawnStates() const
    {
        QString states;
        for (auto b : {TMediaPlayer::btPlay, TMediaPlayer::btPause, TMediaPlayer::btStop})
            states += player->isButtonDrawnEnabled(b) ? QLatin1Char('E') : QLatin1Char('-');
        return states;
    }
    // Returns a list, not one index, so that no focused child and two focused at once both show up
    // in a comparison.
    QList<int> focusedChildren() const
    {
        QList<int> focused;
        for (int i = 0; i < bar()->childCount(); ++i) {
            if (button(i)->state().focused)
                focused.append(i);
        }
        return focused;
    }
    // Children whose disabled flag changed, or with false whose focused flag changed, in order of
    // announcement and with repeats kept. One event that changes both flags counts in both lists.
    QList<int> childrenAnnounced(bool disabled) const
    {
        QList<int> children;
        for (const Announcement &a : announcements) {
            if (a.type == QAccessible::StateChanged && (disabled ? a.disabledChanged : a.focusedChanged))
                children.append(a.child);
        }
        return children;
    }
    void openFile()
    {
        player->setFileName(QStringLiteral("/media/clip.wav"));
        player->open();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Much of Qt's widget code sends accessibility updates only while accessibility is active,
        // so the tests that count announcements must not start before it is.
        QTRY_VERIFY(QAccessible::isActive());
        QAccessible::installUpdateHandler(&TestAccessibility::record);
    }

    // Qt Test runs this before each test function and before each data row, so no row inherits the
    // state of another.
    void init()
    {
        window = new QWidget;
        player = new TMediaPlayer(window);
        player->setGeometry(128, 40, 85, 33);
        otherControl = new QPushButton(QStringLiteral("Otvor"), window);
        otherControl->setGeometry(8, 48, 75, 25);
        device = new FakeMediaDevice;
        player->setDevice(device);
        window->show();
        // Keyboard focus needs the window to be active, which the window manager grants in its own time.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Keeps the focus off the bar, which the focus test needs as its starting point and the
        // press test checks at its end.
        otherControl->setFocus();
        // Must come last: showing the window and moving the focus can cause announcements of their
        // own.
        announcements.clear();
    }

    void cleanup()
    {
        // Takes the bar and the other button along, as they are its children.
        delete window;
    }

    void buttonsAreChildrenWithNamesAndRoles()
    {
        QCOMPARE(bar()->role(), QAccessible::ToolBar);
        QCOMPARE(bar()->childCount(), 3);
        const QStringList names{"Prehrať", "Pozastaviť", "Zastaviť"};
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *child = button(i);
            QCOMPARE(child->text(QAccessible::Name), names.at(i));
            QCOMPARE(child->role(), QAccessible::PushButton);
            QCOMPARE(child->parent(), bar());
            // Checks that indexOfChild() is the inverse of child().
            QCOMPARE(bar()->indexOfChild(child), i);
            QCOMPARE(child->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            // The same child each time, so that a screen reader keeps track of it.
            QCOMPARE(button(i), child);
            // Where the button is drawn, and what lies under that point.
            const QRect drawn(player->mapToGlobal(player->buttonRect(i).topLeft()), player->buttonRect(i).size());
            // Accessibility works in screen coordinates, both in rect() and in childAt(), hence
            // the mapToGlobal above.
            QCOMPARE(child->rect(), drawn);
            QCOMPARE(bar()->childAt(drawn.center().x(), drawn.center().y()), child);
        }
    }

    void childrenFollowTheVisibleButtons()
    {
        // Hides the middle button, so Stop has to move up from index 2 to 1.
        player->setVisibleButtons(TMediaPlayer::TButtonSet(TMediaPlayer::btPlay) | TMediaPlayer::btStop);
        QCOMPARE(bar()->childCount(), 2);
        QCOMPARE(button(1)->text(QAccessible::Name), QStringLiteral("Zastaviť"));
    }

    void enabledStateFollowsTheAutomaticState_data()
    {
        // Steps: open, press:<button index> through the press action, notice after the device stopped.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("states");
        // Indexes of the children whose enabled state flipped, added up over all steps of the row
        // and not just the last.
        QTest::addColumn<QList<int>>("announced");
        QTest::newRow("start-up") << QStringList{} << "---" << QList<int>{};
        QTest::newRow("open") << QStringList{"open"} << "E--" << QList<int>{0};
        // Opening turns "---" into "E--" and announces 0; Play then turns it into "-EE", which
        // flips all three and adds 0, 1, 2.
        QTest::newRow("play") << QStringList{"open", "press:0"} << "-EE" << QList<int>{0, 0, 1, 2};
        // From "-EE" to "EEE" only Play flips, which adds a single 0.
        QTest::newRow("pause") << QStringList{"open", "press:0", "press:1"} << "EEE" << QList<int>{0, 0, 1, 2, 0};
        QTest::newRow("stop") << QStringList{"open", "press:0", "press:2"} << "E--"
                              << QList<int>{0, 0, 1, 2, 0, 1, 2};
        QTest::newRow("end of the media") << QStringList{"open", "press:0", "notice"} << "E--"
                                          << QList<int>{0, 0, 1, 2, 0, 1, 2};
        // Stop is disabled after opening, so the 0 from the opening stays the sole announcement.
        QTest::newRow("press on a button drawn disabled does nothing") << QStringList{"open", "press:2"} << "E--"
                                                                       << QList<int>{0};
    }

    void enabledStateFollowsTheAutomaticState()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, states);
        QFETCH(QList<int>, announced);
        // Created before the steps, so that a box opened by any of them is in the list checked at
        // the end.
        ModalBoxRecorder boxes;
        for (const QString &word : steps) {
            // "press:2" gives the parts "press" and "2"; a word without a colon gives itself as
            // the one part.
            const QStringList parts = word.split(QLatin1Char(':'));
            if (parts.at(0) == QLatin1String("open")) {
                openFile();
            } else if (parts.at(0) == QLatin1String("press")) {
                const int before = int(device->calls.size());
                // Has to be read before the press, which may itself disable the button, as Play
                // does.
                const bool drawnEnabled = !button(parts.at(1).toInt())->state().disabled;
                press(parts.at(1).toInt());
                // An enabled button must add one device call. For a disabled one the test allows
                // 100 ms in which a wrong call could still arrive.
                if (drawnEnabled)
                    QTRY_COMPARE(device->calls.size(), before + 1);
                else
                    QVERIFY(!QTest::qWaitFor([&] { return device->calls.size() > before; }, 100));
            } else if (parts.at(0) == QLatin1String("notice")) {
                // The mode goes first, so that whoever handles the notice finds the device stopped
                // already.
                device->m_mode = mci::Mode::Stopped;
                device->postNotice(mci::Notice::Successful);
                // The bar still draws "-EE" until the notice is handled, so this wait cannot end
                // too early.
                QTRY_COMPARE(drawnStates(), states);
            }
        }
        QCOMPARE(enabledStates(), states);
        QCOMPARE(enabledStates(), drawnStates());
        QCOMPARE(childrenAnnounced(true), announced);
        QCOMPARE(boxes.texts(), QStringList());
    }

    void pressRunsTheCommandAsAClickDoes()
    {
        openFile();
        // Drops what opening the file recorded, so the lists below hold the presses alone.
        device->calls.clear();
        press(0);
        QTRY_COMPARE(device->calls, QStringList{"play"});
        // Like a click, it moves the focus mark but leaves the keyboard focus where it was.
        press(2);
        QTRY_COMPARE(device->calls, (QStringList{"play", "stop"}));
        QCOMPARE(player->focusedButton(), TMediaPlayer::btStop);
        QVERIFY(otherControl->hasFocus());
        // A command that the device refuses leaves the state as it was, as after a click.
        device->errorFor.insert(QStringLiteral("play"), 263);
        press(0);
        // The fake device records a refused command too, so the count goes from 2 to 3. Had the
        // play been accepted, the states would become "-EE".
        QTRY_COMPARE(device->calls.size(), 3);
        QCOMPARE(enabledStates(), QStringLiteral("E--"));
    }

    void focusedStateFollowsTheFocusMark()
    {
        QCOMPARE(focusedChildren(), QList<int>{});
        QCOMPARE(bar()->focusChild(), nullptr);
        // No file is open, so the mark is tested on buttons that are all disabled: it does not
        // skip them.
        player->setFocus();
        QCOMPARE(focusedChildren(), QList<int>{0});
        QCOMPARE(bar()->focusChild(), button(0));
        QTest::keyClick(player, Qt::Key_Right);
        QCOMPARE(focusedChildren(), QList<int>{1});
        QCOMPARE(bar()->focusChild(), button(1));
        QTest::keyClick(player, Qt::Key_Right);
        // One step more than there are buttons: the mark stays on Stop and nothing further is
        // announced.
        QTest::keyClick(player, Qt::Key_Right);
        QCOMPARE(focusedChildren(), QList<int>{2});
        otherControl->setFocus();
        QCOMPARE(focusedChildren(), QList<int>{});
        // Focus in on Play; Play and Pause as the mark moves, Pause and Stop, and Stop as the focus leaves.
        QCOMPARE(childrenAnnounced(false), (QList<int>{0, 0, 1, 1, 2, 2}));
        QList<int> focusEvents;
        for (const Announcement &a : announcements) {
            // Drops focus events of the bar itself, which carry -1.
            if (a.type == QAccessible::Focus && a.child >= 0)
                focusEvents.append(a.child);
        }
        // Play is missing because focus arriving at the bar yields no event for a child; only the
        // moves to Pause and Stop do.
        QCOMPARE(focusEvents, (QList<int>{1, 2}));
    }

    void controlsOfEveryWindowHaveTheirCaptionsAsNames()
    {
        // The forms must be created before the loop below reads their global pointers.
        TApplication::instance()->createForm(Form1);
        TApplication::instance()->createForm(Form2);
        TApplication::instance()->createForm(Form3);
        for (QWidget *form : {static_cast<QWidget *>(Form1), static_cast<QWidget *>(Form2),
                              static_cast<QWidget *>(Form3)}) {
            const auto buttons = form->findChildren<QPushButton *>();
            // Without this a form whose buttons were not found would pass with an empty loop.
            QVERIFY(!buttons.isEmpty());
            for (QPushButton *b : buttons) {
                QAccessibleInterface *control = QAccessible::queryAccessibleInterface(b);
                QCOMPARE(control->role(), QAccessible::PushButton);
                // text() returns a copy, so removing the mnemonic mark, "&Otvor" to "Otvor",
                // leaves the button's caption alone.
                QCOMPARE(control->text(QAccessible::Name), b->text().remove(QLatin1Char('&')));
                // Two empty strings would have passed the comparison above.
                QVERIFY2(!b->text().isEmpty(), qPrintable(b->objectName()));
            }
            for (QLabel *label : form->findChildren<QLabel *>()) {
                QAccessibleInterface *control = QAccessible::queryAccessibleInterface(label);
                QCOMPARE(control->text(QAccessible::Name), label->text());
                QVERIFY2(!label->text().isEmpty(), qPrintable(label->objectName()));
            }
            // The text box reads out its text.
            for (QPlainTextEdit *memo : form->findChildren<QPlainTextEdit *>()) {
                QAccessibleInterface *control = QAccessible::queryAccessibleInterface(memo);
                QCOMPARE(control->role(), QAccessible::EditableText);
                // The range from 0 to characterCount() spans the whole text.
                QCOMPARE(control->textInterface()->text(0, control->textInterface()->characterCount()),
                         memo->toPlainText());
            }
        }
        // The transport bar of the player window carries the same names as the one above.
        auto *formPlayer = Form1->findChild<TMediaPlayer *>();
        QAccessibleInterface *formBar = QAccessible::queryAccessibleInterface(formPlayer);
        QCOMPARE(formBar->child(0)->text(QAccessible::Name), QStringLiteral("Prehrať"));
    }
};

ZAMREL_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
