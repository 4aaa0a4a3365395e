/*
 * Drives the information and contact windows with real key presses and clicks and compares what
 * reaches the recording browser and mail program. The desktop is set up before the windows start,
 * and both then serve the whole run, so focus and selection carry over from one test function to
 * the next. A function that presses a link adds the call it expects to a list; init() notes where
 * the logs and the box list stand, and cleanup() compares the new calls with the lists. Hand-offs
 * run in other processes, so their results are waited for.
 */
#include "HandOffProcesses.h"
#include "MessageBoxWatcher.h"
#include "ProgramInfo.h"
#include "ProgramWindows.h"
#include "StandInDesktop.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "TApplication.h"
#include "TBitBtn.h"
#include "TBrowseURL.h"
#include "TScreen.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>

namespace {

// What the browser must receive, scheme included; the tests compare the recorded call with it as a
// whole.
const QString website = QStringLiteral("https://www.zamrel.example");

// The information window's text, line by line, as the program stores it.
const QStringList memoLines = {
    QStringLiteral("Jednoduchý prehrávač určený pre najrýchlejšie pustenie hudby. "),
    QStringLiteral("Povylepšeniech z predchádzajúcich verzií vznikla verzia 1.00.001. Tento "),
    QStringLiteral("program je skúšobný výtvor programátorov (začietočnýkov) "),
    QStringLiteral("posadnutý programovacími technológiami."),
    QStringLiteral("Program sa vyvíja, preto vás žiadame o nápady na zlepšenie tohto programu."),
    QStringLiteral("Náš cieľ je aby tento program bol čo najviac praktickejší a jednoduchý."),
    QStringLiteral("Chceme aby tento program užívateľ používal rád."),
    QStringLiteral("Nápoveda sa náchádza na našom vebe ktorú si môžete stiahnuť. Web je "),
    QStringLiteral("uverejnený v READ MY."),
    QStringLiteral("Predpoklady na zlepšenie do verzie 2.00.000 najdete na našom webe."),
    QStringLiteral("Podverzie od 1.00.000 budú na požiadanie bezplatne posielané "),
    QStringLiteral("registrovanému (viac info v READ MY) užívateľovy."),
    QStringLiteral(""),
    QStringLiteral("Vytvoril Zamrel programing."),
};

// The control that Tab moves the focus to from `from`.
QWidget *nextTabStop(QWidget *from)
{
    QWidget *next = from->nextInFocusChain();
    // The focus chain is a ring, so the walk ends at `from` itself when no other control
    // qualifies. The policy is tested by its Tab bit: a StrongFocus button passes and a ClickFocus
    // control is passed over.
    while (next != from && !((next->focusPolicy() & Qt::TabFocus) && next->isEnabled()))
        next = next->nextInFocusChain();
    return next;
}

// Gives null when the form has no child of that name and type, which the callers that check the
// result report as a failure.
template<class Widget = QWidget>
Widget *control(QWidget *form, const QString &name)
{
    return form->findChild<Widget *>(name);
}

// Sends a key press and release to the control that has the keyboard focus, as typing does.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focused = QApplication::focusWidget();
    // On failure this returns from press() alone; the failure is recorded, but the calling test
    // function carries on.
    QVERIFY(focused);
    QTest::keyClick(focused, key, modifiers);
}

// Brings a window up through the program's window lookup, activates it as a click on it would,
// and waits until the user can use it.
template<class Form>
Form *bringUp()
{
    Form *form = TScreen::instance()->showForm<Form>(Form1);
    form->activateWindow();
    // The null makes a caller's comparison with the expected form fail when the window does not
    // become active.
    if (!QTest::qWaitForWindowActive(form))
        return nullptr;
    return form;
}

} // namespace

// The functions run in the order they are declared, and some depend on it. The check that the
// contact window first has its focus on Button1 must come before the functions that click or focus
// its other buttons, because the window keeps its last focus when it is hidden.
class TestInfoWindows : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase(), where a set-up problem can fail the run; its temporary folder goes
    // when this object does.
    std::unique_ptr<StandInDesktop> m_desktop;
    // Lives as long as the test object, so a box that comes up in any function is answered and
    // cannot hold up the run.
    MessageBoxWatcher m_boxes;
    // What the running test function's presses must bring to each stand-in, in order.
    QStringList m_expectedBrowserCalls;
    QStringList m_expectedMailCalls;
    // How many calls each stand-in had had when the running test function began.
    qsizetype m_browserCallsBefore = 0;
    qsizetype m_mailCallsBefore = 0;
    qsizetype m_boxesBefore = 0; // and how many message boxes had come up

    // The calls that the running test function brought to each stand-in, and the boxes it showed.
    QStringList browserCallsOfThisTest() const { return m_desktop->browserCalls().mid(m_browserCallsBefore); }
    QStringList mailCallsOfThisTest() const { return m_desktop->mailCalls().mid(m_mailCallsBefore); }
    // The watcher only ever appends, so skipping the earlier entries leaves the new ones: with 3
    // boxes before and 4 now, mid(3) gives the fourth.
    QList<MessageBoxWatcher::Box> boxesOfThisTest() const { return m_boxes.boxes().mid(m_boxesBefore); }

    // Waits until every hand-off to the mail program has ended and the program has acted on how.
    void waitForMailHandOffs()
    {
        // The retries run the event loop, which the program needs in order to notice that its
        // child processes have ended.
        QTRY_COMPARE_WITH_TIMEOUT(runningHandOffs(), 0, 20000);
        // One more pass handles what was still queued when the last process was reaped.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Later checks compare window positions and activation under an X window manager, so
        // another platform ends the run here.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // This must come before the windows start: it changes the environment that the hand-off
        // processes inherit.
        m_desktop = std::make_unique<StandInDesktop>(StandInDesktop::RecordingMailProgram);
        QCOMPARE(m_desktop->problem(), QString());

        QVERIFY(startProgramWindows());
    }

    void init()
    {
        // Nothing that an earlier test function started is counted for this one.
        waitForMailHandOffs();
        m_expectedBrowserCalls.clear();
        m_expectedMailCalls.clear();
        // Counted after the wait above, so that a late call from the previous function falls
        // before the mark.
        m_browserCallsBefore = m_desktop->browserCalls().size();
        m_mailCallsBefore = m_desktop->mailCalls().size();
        m_boxesBefore = m_boxes.boxes().size();
    }

    // Whole lists are compared, so a missing, repeated or reordered call fails. A function that
    // expects nothing leaves its lists empty, and a stray hand-off that has been logged by now
    // then fails it as well.
    void cleanup()
    {
        // Every press reached its stand-in exactly once, and nothing else did.
        QCOMPARE(browserCallsOfThisTest(), m_expectedBrowserCalls);
        QCOMPARE(mailCallsOfThisTest(), m_expectedMailCalls);
    }

    void startUpLeavesTheInformationWindowsHidden()
    {
        QCOMPARE(TApplication::instance()->mainForm(), Form1);
        QVERIFY(Form2);
        QVERIFY(Form3);
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form3->isVisible());
    }

    // Qt Test runs webLinkAddress() once for each row here; an empty second column means that the
    // text gives no address to open.
    void webLinkAddress_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened");
        QTest::newRow("the program's website, a bare host name") << ProgramInfo::website << website;
        QTest::newRow("another bare host name") << "example.org" << "https://example.org";
        // An address that already has a web scheme must come back unchanged, with its path and
        // without a second prefix.
        QTest::newRow("an https address is kept") << "https://www.zamrel.example/verzie" << "https://www.zamrel.example/verzie";
        QTest::newRow("an http address is kept") << "http://www.zamrel.example" << "http://www.zamrel.example";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("a local file") << "file:///etc/passwd" << "";
        QTest::newRow("a script") << "javascript:alert(1)" << "";
        QTest::newRow("a mail address") << "mailto:info@zamrel.example" << "";
        QTest::newRow("a host with a path") << "www.zamrel.example/../x" << "";
        QTest::newRow("a host with spaces") << "www.zamrel.example --new-window" << "";
        QTest::newRow("a host with an option's dash") << "-www.zamrel.example" << "";
        // With three slashes the host part is empty and /etc/passwd is the path, so the web scheme
        // alone is not enough.
        QTest::newRow("an http address without a host") << "http:///etc/passwd" << "";
    }

    void webLinkAddress()
    {
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        TBrowseURL link;
        link.setURL(stored);
        QCOMPARE(link.address().toString(QUrl::FullyEncoded), opened);
        QCOMPARE(link.isEnabled(), !stored.isEmpty());
    }

    void informationWindowDefinition()
    {
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Informácie o programe a nových verziach"));

        auto *memo = control<QPlainTextEdit>(Form2, "Memo1");
        QVERIFY(memo);
        // The blanks at the line ends and the empty line count in this comparison.
        QCOMPARE(memo->toPlainText().toUtf8(), memoLines.join(QLatin1Char('\n')).toUtf8());
        QVERIFY(memo->isReadOnly());
        // Selection by keyboard has to stay possible in the read-only box, because a later
        // function selects and copies a line with keys.
        QCOMPARE(memo->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Without wrapping, a line on the screen is a whole stored line, so Shift+End from its
        // start selects all of it; informationWindowKeysAndFocus() relies on that.
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->frameShape(), QFrame::Panel);
        QCOMPARE(memo->frameShadow(), QFrame::Sunken);
        QCOMPARE(memo->palette().color(QPalette::Base), QColor(Qt::white));
        // With equal colours in both groups, a selection looks the same when the window is not the
        // active one.
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            QCOMPARE(memo->palette().color(QPalette::Inactive, role), memo->palette().color(QPalette::Active, role));

        auto *link = control<QPushButton>(Form2, "Button2");
        QVERIFY(link);
        QCOMPARE(link->text(), QStringLiteral("Pozri sa či sú nové verzie programu Zamrel player práve TU!"));
        auto *ok = control<TBitBtn>(Form2, "BitBtn1");
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->kind(), TBitBtn::bkOK);
        QVERIFY(ok->isDefault());
        QVERIFY(!ok->icon().isNull());

        auto *action = Form2->findChild<TBrowseURL *>(QStringLiteral("BrowseURL1"));
        QVERIFY(action);
        // The caption is checked on the button first and on the action here, so the two cannot
        // drift apart unnoticed.
        QCOMPARE(action->text(), link->text());
        QCOMPARE(action->url(), ProgramInfo::website);
        QVERIFY(action->isEnabled());
        QVERIFY(link->isEnabled());

        // Tab order: the text box, the web link, OK.
        QCOMPARE(nextTabStop(memo), link);
        QCOMPARE(nextTabStop(link), ok);
        QCOMPARE(nextTabStop(ok), memo);
    }

    void informationWindowControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Memo1") << "Memo1" << QRect(16, 8, 385, 225);
        QTest::newRow("Button2") << "Button2" << QRect(8, 240, 385, 25);
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(416, 240, 75, 25);
    }

    void informationWindowControls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QWidget *widget = control(Form2, name);
        QVERIFY(widget);
        // mapTo() measures from the form's client area, so the expected numbers hold even if the
        // control sits in a container of its own.
        QCOMPARE(widget->mapTo(Form2, QPoint(0, 0)), geometry.topLeft());
        QCOMPARE(widget->size(), geometry.size());
    }

    void contactWindowDefinition()
    {
        QCOMPARE(Form3->windowTitle(), QStringLiteral("Kontakt na tvorcov"));
        auto *ok = control<TBitBtn>(Form3, "BitBtn1");
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->kind(), TBitBtn::bkOK);
        QVERIFY(ok->isDefault());
        QVERIFY(!ok->icon().isNull());

        // Tab order: the four buttons from the top, then OK, and round again; the labels take no focus.
        const QStringList order = {"Button1", "Button2", "Button3", "Button4", "BitBtn1", "Button1"};
        // Each name is compared with its successor. The six entries give five steps, and the
        // repeated Button1 at the end checks that OK leads back to the top.
        for (int i = 0; i + 1 < order.size(); ++i) {
            QWidget *button = control(Form3, order.at(i));
            QVERIFY(button);
            QCOMPARE(nextTabStop(button), control(Form3, order.at(i + 1)));
        }
    }

    void contactWindowLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1" << QPoint(8, 24) << ProgramInfo::firstAuthor;
        QTest::newRow("Label2") << "Label2" << QPoint(8, 72) << ProgramInfo::secondAuthor;
        QTest::newRow("Label3") << "Label3" << QPoint(8, 120) << QStringLiteral("E-mail organizácie");
    }

    void contactWindowLabels()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, position);
        QFETCH(QString, text);
        auto *label = control<QLabel>(Form3, name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->mapTo(Form3, QPoint(0, 0)), position);
        // The label is just as large as its text needs, which is why the rows carry a position but
        // no size.
        QCOMPARE(label->size(), label->sizeHint());
        // Without this flag the label would not paint its own background, and the window colour
        // checked next would have no effect.
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0xFF, 0xFB, 0xF0));
        QCOMPARE(label->font(), Form3->font());
    }

    void contactWindowButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Button1") << "Button1" << QRect(8, 40, 217, 25)
                                 << QStringLiteral("Pošli e-mail na jan@zamrel.example");
        QTest::newRow("Button2") << "Button2" << QRect(8, 88, 209, 25)
                                 << QStringLiteral("Posšli e-mail na eva@zamrel.example");
        QTest::newRow("Button3") << "Button3" << QRect(8, 136, 233, 25)
                                 << QStringLiteral("Posli e-mail na info@zamrel.example");
        QTest::newRow("Button4") << "Button4" << QRect(16, 168, 249, 25) << QStringLiteral("Náš web");
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(16, 208, 249, 25) << QStringLiteral("OK");
    }

    void contactWindowButtons()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto *button = control<QPushButton>(Form3, name);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        // The position is relative to the form, as in the table, whatever the window manager does
        // with the window itself.
        QCOMPARE(button->mapTo(Form3, QPoint(0, 0)), geometry.topLeft());
        QCOMPARE(button->size(), geometry.size());
        QVERIFY(button->isEnabled());
    }

    void informationWindowPlacement()
    {
        QVERIFY(bringUp<TForm2>() == Form2);
        // The window manager may move the window some time after it is shown, so the position is
        // retried. pos() includes the frame, whereas the size checked next is that of the client
        // area.
        QTRY_COMPARE(Form2->pos(), QPoint(225, 372));
        QCOMPARE(Form2->size(), QSize(499, 270));
        QVERIFY(Form1->isVisible());
    }

    void informationWindowKeysAndFocus()
    {
        QVERIFY(bringUp<TForm2>() == Form2);
        auto *memo = control<QPlainTextEdit>(Form2, "Memo1");
        auto *link = control<QPushButton>(Form2, "Button2");
        auto *ok = control<QPushButton>(Form2, "BitBtn1");
        // Checked before any key is sent, as press() types into whichever control has the focus.
        QCOMPARE(QApplication::focusWidget(), memo);

        // The first line selected from the keyboard and copied.
        press(Qt::Key_End, Qt::ShiftModifier);
        // The selection runs from the cursor to the line's end, so this also shows that the cursor
        // stood at the very start of the text.
        QCOMPARE(memo->textCursor().selectedText(), memoLines.first());
        press(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), memoLines.first());

        // Typing changes nothing, and Escape does not close the window.
        for (Qt::Key key : {Qt::Key_X, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Space})
            press(key);
        press(Qt::Key_Escape);
        QVERIFY(Form2->isVisible());
        // In an editable box the first of these keys would have replaced the selected line, so an
        // unchanged text and selection show that the keys had no effect.
        QCOMPARE(memo->toPlainText(), memoLines.join(QLatin1Char('\n')));
        QCOMPARE(memo->textCursor().selectedText(), memoLines.first());

        // Enter in the text box presses OK, which only hides the window.
        press(Qt::Key_Return);
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form1->isVisible());

        // The same window comes back with its text, selection and focus.
        QCOMPARE(bringUp<TForm2>(), Form2);
        // The same pointer shows that the text box was kept and not built anew with the same
        // contents.
        QCOMPARE(control<QPlainTextEdit>(Form2, "Memo1"), memo);
        QCOMPARE(QApplication::focusWidget(), memo);
        QCOMPARE(memo->textCursor().selectedText(), memoLines.first());
        QCOMPARE(memo->toPlainText(), memoLines.join(QLatin1Char('\n')));

        // With the web link focused, Enter opens the website and the window stays.
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), link);
        press(Qt::Key_Return);
        m_expectedBrowserCalls << website;
        // The browser call goes through separate processes and reaches the log some time after the
        // key press, hence the retries for up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(browserCallsOfThisTest(), m_expectedBrowserCalls, 20000);
        QVERIFY(Form2->isVisible());

        // The window comes back with the focus where it was left.
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!Form2->isVisible());
        QCOMPARE(bringUp<TForm2>(), Form2);
        // The mouse click that hid the window had also moved the focus to OK.
        QCOMPARE(QApplication::focusWidget(), ok);

        // Closed the way the window's close box closes it, it is hidden, not destroyed.
        Form2->close();
        QVERIFY(!Form2->isVisible());
        // Getting the same object back from the lookup shows that closing did not destroy the
        // form.
        QCOMPARE(TScreen::instance()->showForm<TForm2>(Form1), Form2);
        QVERIFY(Form1->isVisible());
    }

    void contactWindowPlacement()
    {
        QVERIFY(bringUp<TForm3>() == Form3);
        // Retried for the same reason as the other window's position: placing a window is not
        // finished when it becomes active.
        QTRY_COMPARE(Form3->pos(), QPoint(192, 119));
        QCOMPARE(Form3->size(), QSize(282, 244));
    }

    void contactWindowEnterStartsTheFirstMail()
    {
        // Hidden and brought up again, the window has the focus where it first had it.
        Form3->close();
        // Shown again after the close, the form has to be active before the focus check, since the
        // application has no focus widget in an inactive window.
        QVERIFY(bringUp<TForm3>() == Form3);
        QCOMPARE(QApplication::focusWidget(), control(Form3, "Button1"));
        press(Qt::Key_Escape);
        QVERIFY(Form3->isVisible());

        press(Qt::Key_Return);
        m_expectedMailCalls << QStringLiteral("mailto:") + ProgramInfo::firstAuthorMail;
        QTRY_COMPARE_WITH_TIMEOUT(mailCallsOfThisTest(), m_expectedMailCalls, 20000);
        // A failed hand-off can be reported only after its process has ended, so the check for no
        // boxes means something only after this wait.
        waitForMailHandOffs();
        QCOMPARE(boxesOfThisTest().size(), 0);
        QVERIFY(Form3->isVisible());
    }

    // The same recipient serves for the caption and for the call, so a button that shows one
    // address and writes to another fails.
    void mailButtonsComposeToTheAddressTheyShow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("recipient");
        QTest::newRow("Button1") << "Button1" << ProgramInfo::firstAuthorMail;
        QTest::newRow("Button2") << "Button2" << ProgramInfo::secondAuthorMail;
        QTest::newRow("Button3") << "Button3" << ProgramInfo::organisationMail;
    }

    void mailButtonsComposeToTheAddressTheyShow()
    {
        QFETCH(QString, name);
        QFETCH(QString, recipient);
        QVERIFY(bringUp<TForm3>() == Form3);
        auto *button = control<QPushButton>(Form3, name);
        QVERIFY(button->text().endsWith(QLatin1Char(' ') + recipient));

        QTest::mouseClick(button, Qt::LeftButton);
        m_expectedMailCalls << QStringLiteral("mailto:") + recipient;
        QTRY_COMPARE_WITH_TIMEOUT(mailCallsOfThisTest(), m_expectedMailCalls, 20000);
        waitForMailHandOffs();
        // Compared again once the hand-offs are over, as a second call could have arrived after
        // the first match.
        QCOMPARE(mailCallsOfThisTest(), m_expectedMailCalls);

        // One recipient and nothing else: no other address, subject, body or attachment.
        const QUrl compose(mailCallsOfThisTest().constLast(), QUrl::StrictMode);
        // Strict parsing makes a malformed address invalid, and its empty scheme then fails here.
        QCOMPARE(compose.scheme(), QStringLiteral("mailto"));
        QCOMPARE(compose.path(), recipient);
        QVERIFY(!compose.hasQuery());
        QVERIFY(!compose.hasFragment());

        QCOMPARE(boxesOfThisTest().size(), 0);
        QVERIFY(Form3->isVisible());
    }

    void webLinkButtonsOpenTheWebsite_data()
    {
        QTest::addColumn<bool>("contactWindow");
        QTest::addColumn<QString>("name");
        QTest::newRow("information window") << false << "Button2";
        QTest::newRow("contact window") << true << "Button4";
    }

    void webLinkButtonsOpenTheWebsite()
    {
        QFETCH(bool, contactWindow);
        QFETCH(QString, name);
        // The two forms have different pointer types, so one branch is cast to their common base
        // to give the expression a single type. A window that does not become active gives null in
        // either branch.
        TForm *form = contactWindow ? static_cast<TForm *>(bringUp<TForm3>()) : bringUp<TForm2>();
        QVERIFY(form);
        QTest::mouseClick(control<QPushButton>(form, name), Qt::LeftButton);
        m_expectedBrowserCalls << website;
        QTRY_COMPARE_WITH_TIMEOUT(browserCallsOfThisTest(), m_expectedBrowserCalls, 20000);
        // Opening the website must leave the window up; only the OK button and closing hide it in
        // these tests.
        QVERIFY(form->isVisible());
    }

    void failingMailProgramShowsTheErrorOnce()
    {
        QVERIFY(bringUp<TForm3>() == Form3);
        auto *button = control<QPushButton>(Form3, "Button2");
        button->setFocus();
        // Kept for the comparison at the end, which shows that the error box did not move or
        // resize the window.
        const QRect placed = Form3->geometry();

        // Set before the key press, so that the mail program already finds the failing status when
        // it is called.
        m_desktop->setMailProgramStatus(1);
        // A failing check returns from the function at once; the guard puts the status back to 0
        // on that path too.
        const auto restoreStatus = qScopeGuard([this] { m_desktop->setMailProgramStatus(0); });
        press(Qt::Key_Return);
        m_expectedMailCalls << QStringLiteral("mailto:") + ProgramInfo::secondAuthorMail;
        QTRY_COMPARE_WITH_TIMEOUT(boxesOfThisTest().size(), 1, 20000);
        // The first box may appear while hand-off processes are still running. Waiting for them
        // and counting again catches a second box for the same failure.
        waitForMailHandOffs();

        QCOMPARE(boxesOfThisTest().size(), 1);
        const MessageBoxWatcher::Box box = boxesOfThisTest().constFirst();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, QStringLiteral("Error sending mail"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.modality, Qt::ApplicationModal);
        // Form3 is on the screen with its frame drawn, so its margins can stand in for those of
        // the box.
        QVERIFY(MessageBoxWatcher::isCentredOnScreen(box, Form3));
        QCOMPARE(mailCallsOfThisTest(), m_expectedMailCalls);

        // The contact window is as it was.
        QVERIFY(Form3->isVisible());
        QCOMPARE(Form3->geometry(), placed);
        // Asks the form for its own focus child, which holds even if the window is not active
        // again yet after the box closed; QApplication::focusWidget() would depend on that.
        QCOMPARE(Form3->focusWidget(), button);
    }
};

int main(int argc, char *argv[])
{
    // The application object must exist before the test object, whose message box watcher starts a
    // timer in its constructor, and being declared first it is also destroyed last.
    TApplication application(argc, argv);
    application.setTitle(QStringLiteral("Zamrel player"));
    TestInfoWindows test;
    // Qt Test returns 0 when no check failed, which becomes the program's exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_infowindows.moc"
