/*
 * Fixes how error texts are shaped and what happens when an exception leaves an event handler. Two
 * table-driven tests call ErrorBox::textFor and EMCIDeviceError directly. The third clicks a
 * button that connectEvent has wired to a throwing handler and reads the resulting message box
 * from ModalBoxRecorder; its data rows carry the throwing code as std::function values, so one
 * test body serves the different kinds of exception.
 */
#include "ModalBoxRecorder.h"
#include "TestApplication.h"
#include "EAbort.h"
#include "ErrorBox.h"
#include "EventHandler.h"
#include "TForm.h"
#include "EMCIDeviceError.h"

#include <QPushButton>
#include <stdexcept>

// Lets the data table store a std::function in a QVariant, which addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(std::function<void()>)

// Thrown as an error of no standard kind.
struct NotAStandardError
{
};

// A form whose handler throws what the test asks for.
class ThrowingForm : public TForm
{
public:
    // Must be set before a click, since calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> thrower;
    int runs = 0;
    void Button1Click(QObject *)
    {
        // Counted before the throw, as nothing after it would run.
        ++runs;
        thrower();
    }
};

class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rule in the rows: a full stop is added when the last character sorts after it, so "263"
    // gets one, while a space, "!", "-" and the full stop itself do not. An empty text stays
    // empty.
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("ends in a full stop") << "Súbor chýba." << "Súbor chýba.";
        QTest::newRow("ends in an exclamation mark, which sorts below the full stop") << "Pozor!" << "Pozor!";
        QTest::newRow("ends in a hyphen, which sorts below the full stop") << "koniec -" << "koniec -";
        QTest::newRow("ends in a space") << "text " << "text ";
        QTest::newRow("ends in a letter") << "No MCI device open" << "No MCI device open.";
        QTest::newRow("ends in a digit") << "Chyba 263" << "Chyba 263.";
        QTest::newRow("ends in a slash, which sorts after the full stop") << "/tmp/" << "/tmp/.";
        QTest::newRow("ends in a Slovak letter") << "Súbor je poškodený, chýba mu kúž" << "Súbor je poškodený, chýba mu kúž.";
        // The last UTF-16 unit is a low surrogate, which sorts after the full stop; the stop goes
        // behind the whole pair.
        QTest::newRow("ends in a letter outside the basic plane") << QString::fromUtf8("nota 𝄞") << QString::fromUtf8("nota 𝄞.");
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBox::textFor(message), shown);
    }

    void mediaErrorTexts_data()
    {
        const int most = EMCIDeviceError::MaxMessageLength;
        // Leaves room for exactly one more UTF-16 unit before the limit.
        const QString upToTheLast = QString(most - 1, QLatin1Char('a'));
        const QString zWithCaron = QString::fromUtf8("z\u030C"); // "ž" as a letter and its accent
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept");
        QTest::newRow("short") << "Súbor sa nedá prehrať" << "Súbor sa nedá prehrať";
        QTest::newRow("as long as it may be") << QString(most, QChar(0x17E)) << QString(most, QChar(0x17E));
        QTest::newRow("longer") << QString(most + 900, QChar(0x17E)) << QString(most, QChar(0x17E));
        // The character takes two units and only one fits, so it is dropped whole and the text
        // ends one unit short of the limit.
        QTest::newRow("a character outside the basic plane across the limit")
            << upToTheLast + QString::fromUtf8("𝄞b") << upToTheLast;
        // The letter would fit and its accent would not; both go, as a bare "z" would be a
        // different letter.
        QTest::newRow("an accent after the letter at the limit")
            << upToTheLast + zWithCaron + "b" << upToTheLast;
        // Here most - 2 units plus the letter and its accent make exactly the limit, so just the
        // "b" is cut.
        QTest::newRow("a letter with its accent just within the limit")
            << upToTheLast.left(most - 2) + zWithCaron + "b" << upToTheLast.left(most - 2) + zWithCaron;
    }

    void mediaErrorTexts()
    {
        QFETCH(QString, message);
        QFETCH(QString, kept);
        const EMCIDeviceError error(message);
        QCOMPARE(error.message(), kept);
        // what() must carry the same shortened text, encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), kept);
    }

    void errorsEscapingAHandlerReachTheBoxAndTheProgramCarriesOn_data()
    {
        QTest::addColumn<std::function<void()>>("thrower");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("media error") << std::function<void()>([] { throw EMCIDeviceError("Súbor sa nedá prehrať"); })
                                     << QStringList{"Súbor sa nedá prehrať."};
        QTest::newRow("any error") << std::function<void()>([] { throw std::runtime_error("Nedá sa čítať: ž"); })
                                   << QStringList{"Nedá sa čítať: ž."};
        // There is no message to show, so the text names the thrown type instead.
        QTest::newRow("an error of no standard kind") << std::function<void()>([] { throw NotAStandardError(); })
                                                      << QStringList{"Exception of type NotAStandardError."};
        QTest::newRow("a file name that looks like markup")
            << std::function<void()>([] { throw EMCIDeviceError("The file \"/hudba/<b>song</b>.mp3\" does not exist."); })
            << QStringList{"The file \"/hudba/<b>song</b>.mp3\" does not exist."};
        QTest::newRow("a plain value") << std::function<void()>([] { throw 263; }) << QStringList{"Exception of type int."};
        // EAbort ends the handler without a box, hence the empty list.
        QTest::newRow("silent abort") << std::function<void()>([] { throw EAbort(); }) << QStringList{};
    }

    void errorsEscapingAHandlerReachTheBoxAndTheProgramCarriesOn()
    {
        QFETCH(std::function<void()>, thrower);
        QFETCH(QStringList, texts);
        ThrowingForm form;
        form.thrower = thrower;
        auto *button = new QPushButton(QStringLiteral("Button1"), &form);
        connectEvent(button, &QPushButton::clicked, &form, &ThrowingForm::Button1Click);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        ModalBoxRecorder boxes;
        button->click();
        QTRY_COMPARE(boxes.texts(), texts);
        for (const ModalBoxRecorder::Box &box : boxes.boxes()) {
            QCOMPARE(box.title, QStringLiteral("Zamrel player"));
            QCOMPARE(box.shown, box.text); // shown as written
        }

        // The loop goes on: the next command runs and reports again.
        button->click();
        // For the silent abort both box lists are empty, so this count is what proves that the
        // second click got through.
        QCOMPARE(form.runs, 2);
        // The recorder keeps the first click's boxes, so the expected texts appear twice.
        QTRY_COMPARE(boxes.texts(), texts + texts);
    }
};

ZAMREL_TEST_MAIN(TestApplication)
#include "tst_application.moc"
