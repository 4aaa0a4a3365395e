#include "MprisRootAdaptor.h"

#include "TForm.h"
#include "TScreen.h"

MprisRootAdaptor::MprisRootAdaptor(QObject *controls, TForm *window, const QString &identity,
                                   const QString &desktopEntry)
    : QDBusAbstractAdaptor(controls), m_window(window), m_identity(identity), m_desktopEntry(desktopEntry)
{
}

void MprisRootAdaptor::Raise()
{
    TScreen::bringToFront(m_window);
}

void MprisRootAdaptor::Quit()
{
    // Closed from the event loop, once the caller has its answer.
    QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
}
