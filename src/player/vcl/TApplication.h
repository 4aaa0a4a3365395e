#pragma once

#include <QApplication>
#include <QList>
#include <functional>
#include <exception>

class TForm;

// The application object: its title, help-file setting and error box, the program's forms,
// and the guard through which every command runs so that its errors reach the error box.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    static TApplication *instance() { return static_cast<TApplication *>(QCoreApplication::instance()); }

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    QString helpFile() const { return m_helpFile; }
    void setHelpFile(const QString &helpFile) { m_helpFile = helpFile; }
    // Asks for help on a context of the help file. There is no viewer for Windows help files on
    // this platform, so the request is taken and nothing opens.
    bool helpContext(int context);

    // Creates a form owned by the application; the first one created becomes the main form.
    template<class Form>
    void createForm(Form *&reference)
    {
        reference = new Form;
        adoptForm(reference);
    }
    TForm *mainForm() const { return m_mainForm; }

    // Shows the main form and runs the event loop until terminate().
    int run();
    // Ends the event loop; the forms are destroyed when the application object is.
    void terminate();

    // Runs a command; an error that escapes it is shown in the error box and the program carries on.
    void runCommand(const std::function<void()> &command);
    void handleException(std::exception_ptr error);
    void showException(const QString &message);

private:
    void adoptForm(TForm *form);

    QString m_title;
    QString m_helpFile;
    TForm *m_mainForm = nullptr;
    QList<TForm *> m_forms;
};
