#include "TOpenDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>

TOpenDialog::TOpenDialog(QObject *parent)
    : QObject(parent)
{
}

TOpenDialog::~TOpenDialog()
{
    delete m_dialog;
}

void TOpenDialog::setFilter(const QString &filter)
{
    m_entries.clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        m_entries.append({parts.at(i), parts.at(i + 1)});
    if (m_dialog)
        m_dialog->setNameFilters(nameFilters());
}

QStringList TOpenDialog::filterNames() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names.append(entry.name);
    return names;
}

QStringList TOpenDialog::nameFilters() const
{
    // Qt reads the patterns from the parentheses and, with the details hidden, shows only the name.
    // "*.*" means every file, also one without an extension, which Qt spells "*".
    QStringList filters;
    for (const Entry &entry : m_entries) {
        QStringList patterns = entry.pattern.split(QLatin1Char(';'));
        patterns.replaceInStrings(QRegularExpression(QStringLiteral("^\\*\\.\\*$")), QStringLiteral("*"));
        filters.append(entry.name + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

void TOpenDialog::prepare()
{
    if (m_dialog)
        return;
    m_dialog = new QFileDialog;
    m_dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    // No check that the typed name exists: whatever the user confirms goes to the caller.
    m_dialog->setFileMode(QFileDialog::AnyFile);
    m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setNameFilters(nameFilters());
    m_dialog->installEventFilter(this);
    m_builtSize = m_dialog->size();
    m_nameBox = m_dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // Choosing in the list fills in the name box as well.
    connect(m_nameBox, &QLineEdit::textChanged, this, [this] { Q_EMIT choosing(m_dialog->selectedFiles().value(0)); });
    // Its window is made now as well, so that opening the dialog only has to show it. A window asked
    // for its handle is marked native, and a native child would make every other child of its owner
    // native too: the mark goes before the dialog is given the owner that it will most likely have.
    m_dialog->winId();
    m_dialog->setAttribute(Qt::WA_NativeWindow, false);
    if (auto *owner = qobject_cast<QWidget *>(parent()))
        m_dialog->setParent(owner, m_dialog->windowFlags());
}

bool TOpenDialog::execute()
{
    prepare();
    startFromLastConfirmed(QApplication::activeWindow());
    if (m_dialog->exec() != QDialog::Accepted || m_dialog->selectedFiles().isEmpty()) {
        Q_EMIT choosing(QString());
        return false;
    }
    m_fileName = m_dialog->selectedFiles().constFirst();
    // With the details hidden, the dialog names the chosen entry by its shown name.
    m_filterIndex = filterNames().indexOf(m_dialog->selectedNameFilter()) + 1;
    return true;
}

// What the user changed in a cancelled run is undone here; only the folder stays, which a newly
// built dialog would also take from the last one.
void TOpenDialog::startFromLastConfirmed(QWidget *owner)
{
    if (m_dialog->parentWidget() != owner)
        m_dialog->setParent(owner, m_dialog->windowFlags());
    m_dialog->resize(m_builtSize);
    const QStringList filters = m_dialog->nameFilters();
    if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
        m_dialog->selectNameFilter(filters.at(m_filterIndex - 1));
    if (!m_fileName.isEmpty()) {
        m_dialog->selectFile(m_fileName);
        return;
    }
    // The dialog keeps a name that was typed but not confirmed.
    m_nameBox->clear();
    for (auto *view : m_dialog->findChildren<QAbstractItemView *>())
        view->clearSelection();
}

bool TOpenDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The list of names that complete the typed one is a window of its own, which hiding the dialog
    // leaves on the screen.
    if (event->type() == QEvent::Hide && m_nameBox->completer())
        m_nameBox->completer()->popup()->hide();
    // Once built, the dialog sits centred across and a third of the way down the active monitor.
    if (event->type() == QEvent::Show) {
        auto *dialog = static_cast<QWidget *>(watched);
        QWidget *owner = dialog->parentWidget();
        QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        const QSize size = dialog->frameGeometry().size();
        dialog->move(area.x() + (area.width() - size.width()) / 2,
                     area.y() + (area.height() - size.height()) / 3);
    }
    return QObject::eventFilter(watched, event);
}
