#pragma once
// The "Filename Changer" page: the rename list, the status text and the tab
// panel with the rename pattern ("Filename Preferences") and the two date
// patterns ("Date Format 1", "Date Format 2").
//
// Three caret keepers (`filenametimer`, `datetimer`, `datetimer2`, every 10 ms)
// keep the caret of each pattern out of its "{...}" tokens, so that a token
// button never splits a token. A renaming run switches them off while it works
// (setCaretKeepersEnabled). The controls are public under their own names and
// carry them as objectName. Main thread only.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
namespace pagecontrols
{
class TabPanel;
}

class RenamePage : public QWidget
{
    Q_OBJECT
public:
    explicit RenamePage(QWidget *parent);

    // Switches the three caret keepers off (a renaming run starts) or on again.
    void setCaretKeepersEnabled(bool enabled);

    // List and status
    QFrame *GroupBox16 = nullptr;
    QTreeWidget *Listbox3 = nullptr;
    QLabel *Label93 = nullptr;
    QFrame *GroupBox17 = nullptr;
    QPlainTextEdit *statustext2 = nullptr;
    QLabel *Label94 = nullptr;
    pagecontrols::TabPanel *TabPanel2 = nullptr;

    // "Filename Preferences"
    QCheckBox *dontmesswiththelist = nullptr;
    QCheckBox *restartnumber = nullptr;
    QCheckBox *justcheckthefilecase = nullptr;
    QLineEdit *startno = nullptr;
    QComboBox *filecase = nullptr;
    QComboBox *noofdigits = nullptr;
    QPlainTextEdit *filenameformat = nullptr;
    QTreeWidget *csvlist = nullptr; // hidden buffer of the CSV import
    QLineEdit *suffix = nullptr;
    QLineEdit *prefix = nullptr;

    // "Date Format 1" and "Date Format 2"
    QPlainTextEdit *dateformat = nullptr;
    QComboBox *preformatdate = nullptr;
    QComboBox *datetouse1 = nullptr;
    QPlainTextEdit *dateformat2 = nullptr;
    QComboBox *preformatdate2 = nullptr;
    QComboBox *datetouse2 = nullptr;

    // Caret keepers of filenameformat, dateformat and dateformat2.
    QTimer *filenametimer = nullptr;
    QTimer *datetimer = nullptr;
    QTimer *datetimer2 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct DatePage;
    void createListAndStatus();
    void createNamePatternPage(QWidget *page);
    void createDatePage(QWidget *page, const DatePage &names);
    QPushButton *tokenButton(QWidget *parent, const char *name, const QString &caption, QRect frame,
                             QPlainTextEdit *target, const QString &inserted);
    QPushButton *clearButton(QWidget *parent, const char *name, QRect frame, QPlainTextEdit *target);
    QTimer *caretKeeper(const char *name, QPlainTextEdit *pattern);
};
