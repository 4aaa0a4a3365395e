#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

class QFileDialog;
class QLineEdit;
class QWidget;

// The open dialog: one file, chosen from a filter list written as "name|pattern|name|pattern…".
// It remembers the entry and file of the last confirmed dialog and starts there the next time.
//
// The system's dialog is built once and shown again for every run, since building it costs more
// than anything else between the key press and the dialog on the screen; each run starts from the
// same state that a newly built dialog would have.
class TOpenDialog : public QObject
{
    Q_OBJECT

public:
    explicit TOpenDialog(QObject *parent = nullptr);
    ~TOpenDialog() override;

    void setFilter(const QString &filter);
    // The shown names of the filter entries, in order.
    QStringList filterNames() const;
    // 1-based, as the entries are counted in the filter.
    int filterIndex() const { return m_filterIndex; }
    QString fileName() const { return m_fileName; }

    // Builds the system's dialog ahead of the first run, which then only shows it.
    void prepare();
    // Runs the dialog modally over the whole program. Returns false when the user cancels.
    bool execute();

Q_SIGNALS:
    // While the dialog runs: the file that confirming it now would return, whenever that changes
    // (it may not exist); empty when the dialog has been cancelled.
    void choosing(const QString &fileName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QString name;
        QString pattern;
    };
    QStringList nameFilters() const;
    void startFromLastConfirmed(QWidget *owner);

    QList<Entry> m_entries;
    int m_filterIndex = 1;
    QString m_fileName;
    // Owned by this object; its parent is the window it last ran over, which may go first.
    QPointer<QFileDialog> m_dialog;
    QLineEdit *m_nameBox = nullptr; // the dialog's; Qt names it
    QSize m_builtSize;
};
