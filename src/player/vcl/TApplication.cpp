#include "TApplication.h"

#include "DisplayPlatform.h"
#include "EAbort.h"
#include "ErrorBox.h"
#include "KeyRoute.h"
#include "QtSlovakTranslator.h"
#include "TForm.h"
#include "TMediaPlayerAccessible.h"
#include "EMCIDeviceError.h"

#include <QAccessible>
#include <QPointer>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace {

// The readable name of the type of the exception being handled.
QString currentExceptionType()
{
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(readable ? readable.get() : type->name());
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(DisplayPlatform::choose(argc, argv), argv)
{
    DisplayPlatform::forget();
    // The main form ends the program; the other forms only hide when closed.
    setQuitOnLastWindowClosed(false);
    installEventFilter(new KeyRoute(this));
    // Qt's own dialogs and buttons speak Slovak like the program; without the translation
    // installed they stay English.
    auto *qtTranslation = new QtSlovakTranslator(this);
    if (qtTranslation->loadFromQt())
        installTranslator(qtTranslation);
    QAccessible::installFactory(&TMediaPlayerAccessible::create);
}

TApplication::~TApplication()
{
    // Later forms first, so that the main form and its media device go last.
    while (!m_forms.isEmpty())
        delete m_forms.takeLast();
}

bool TApplication::helpContext(int)
{
    return false;
}

void TApplication::adoptForm(TForm *form)
{
    m_forms.append(form);
    if (!m_mainForm)
        m_mainForm = form;
    connect(form, &QObject::destroyed, this, [this, form] {
        m_forms.removeOne(form);
        if (m_mainForm == form)
            m_mainForm = nullptr;
    });
}

int TApplication::run()
{
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

void TApplication::terminate()
{
    quit();
}

void TApplication::runCommand(const std::function<void()> &command)
{
    try {
        command();
    } catch (...) {
        handleException(std::current_exception());
    }
}

void TApplication::handleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
    } catch (const EMCIDeviceError &e) {
        showException(e.message());
    } catch (const std::exception &e) {
        showException(QString::fromUtf8(e.what()));
    } catch (...) {
        // Not derived from std::exception: it carries no text, so its type stands for it.
        showException(QStringLiteral("Exception of type %1").arg(currentExceptionType()));
    }
}

void TApplication::showException(const QString &message)
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    QPointer<QWidget> previousWindow = activeWindow();
    QPointer<QWidget> previousFocus = focusWidget();
    ErrorBox::show(m_title, message, previousWindow ? previousWindow.data() : m_mainForm);
    if (previousWindow)
        previousWindow->activateWindow();
    if (previousFocus)
        previousFocus->setFocus();
}
