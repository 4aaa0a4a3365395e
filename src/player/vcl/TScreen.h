#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class TForm;

// The program's list of forms and its active form. A new form joins the end of the list; a form
// moves to the front whenever one of its controls takes the focus.
class TScreen : public QObject
{
    Q_OBJECT

public:
    static TScreen *instance();

    int formCount() const { return m_forms.size(); }
    TForm *form(int index) const { return m_forms.at(index); }
    TForm *activeForm() const { return m_activeForm; }

    // Finds the last form of class Form in list order and shows it (visible and on top, a minimised
    // one stays minimised); with none, creates one owned by `owner` and shows that.
    template<class Form>
    Form *showForm(QWidget *owner)
    {
        const int count = formCount();
        int found = -1;
        for (int i = 0; i < count; ++i) {
            if (qobject_cast<Form *>(form(i)))
                found = i;
        }
        Form *shown = found >= 0 ? static_cast<Form *>(form(found)) : new Form(owner);
        bringToFront(shown);
        return shown;
    }

    // Shows a form as the lookup does: visible and on top; a minimised one stays minimised.
    static void bringToFront(TForm *form);

    void addForm(TForm *form);
    void removeForm(TForm *form);
    void formActivated(TForm *form);

private:
    explicit TScreen(QObject *parent);
    void focusChanged(QWidget *now);

    QList<TForm *> m_forms;
    QPointer<TForm> m_activeForm;
};
