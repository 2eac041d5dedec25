/*
 * Builds the controls of the rename page and wires up the few behaviours that need nothing but the
 * page itself. The constructor makes the list and status first, then the three tab pages, and last
 * the timers, which need the pattern editors to exist. Both date pages come from one routine fed
 * with a table of names, so a change to it reaches both. Token, clear and preset controls write
 * straight into a pattern editor, while the timers poll the editors and push the caret out of
 * tokens. Reading the values and running a rename are left to the code that holds the public
 * pointers.
 */
#include "rename/gui/renamepage.h"

#include "rename/gui/renamepagecaret.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagegeometry.h"
#include "ui/shared/pagelists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

using namespace pagecontrols;
using namespace pagelists;

namespace
{

// The caret is polled at this period instead of being followed through cursor signals, so a tick
// that finds nothing to move has to stay cheap.
constexpr int kCaretKeeperPeriodMs = 10;

// One tick of a caret keeper: moves the caret of `pattern` out of a token.
void keepCaretOutsideToken(QPlainTextEdit *pattern)
{
    // textCursor() returns a copy, so the move takes effect only once the cursor is handed back
    // with setTextCursor.
    QTextCursor cursor = pattern->textCursor();
    const int caret = cursor.selectionStart();
    const int kept = toolpage::caretOutsideToken(pattern->toPlainText(), caret);
    // Leaving here when nothing moves keeps a selection intact as long as its start is in an
    // allowed place; setTextCursor on every tick would otherwise disturb the user.
    if (kept == caret)
        return;
    // setPosition without KeepAnchor collapses the selection, so a selection that starts inside a
    // token is given up together with the move.
    cursor.setPosition(kept);
    pattern->setTextCursor(cursor);
}

// The keys `startno` lets through: digits and the keys that move or delete
// without typing. Tab and Backtab pass too, so the keyboard can leave the field.
bool isStartNumberKey(const QKeyEvent *key)
{
    // These keys are matched by code because the text they carry, if any, is not a digit and would
    // fail the test below.
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        break;
    }
    // Exactly one character from 0 to 9 passes. A key without text, or a shortcut that yields a
    // control character or a letter, is refused.
    const QString text = key->text();
    return text.size() == 1 && text.front() >= QLatin1Char('0') && text.front() <= QLatin1Char('9');
}

// One row of the button table below. Captions and inserted texts are read as Latin-1, so they must
// stay within that range.
struct DateButton {
    const char *name;
    const char *caption;
    // A left edge in page coordinates, or kColonAndDay when the page supplies its own; real edges
    // are never negative, so -1 cannot clash.
    int left;
    int top;
    const char *inserted; // nullptr: the clear button
};

// The date-pattern buttons in the order they are made; the left edge of ":"
// and "Day" differs between the two pages.
constexpr int kColonAndDay = -1;
// The names here are those of the first page; the second appends its suffix, so "dnhourbtn"
// becomes "dnhourbtn2" there and object names stay distinct.
constexpr DateButton kDateButtons[] = {
    {"dnhourbtn", "Hour", 20, 472, "{HH}"},
    {"dnminbtn", "Minutes", 151, 473, "{NN}"},
    {"fnsecbtn", "Seconds", 278, 472, "{SS}"},
    {"fncolonbtn", ":", kColonAndDay, 472, ":"},
    {"fndashbtn", "-", 528, 472, "-"},
    {"fnunderscorebtn", "_", 652, 472, "_"},
    {"fnclearbtn", "Clear Format", 652, 440, nullptr},
    {"fnspacebtn", "Space", 528, 440, "  "},
    {"fndaybtn", "Day", kColonAndDay, 440, "{DD}"},
    {"fnmonthbtn", "Month", 278, 440, "{MM}"},
    {"dnshortyearbtn", "Short Year", 151, 440, "{YY}"},
    {"dnfullyearbtn", "Long Year", 20, 440, "{YYYY}"},
};

} // namespace

// The names that tell the two date-pattern pages apart.
struct RenamePage::DatePage {
    // The strings from here to buttonSuffix are object names, apart from the suffix, which is
    // empty on the first page and "2" on the second.
    const char *pattern;
    const char *presetList;
    const char *presetLabel;
    const char *dateToUse;
    const char *dateToUseLabel;
    const char *buttonSuffix;
    // Left edge that replaces kColonAndDay: 404 on the first page, 405 on the second.
    int colonAndDayLeft;
    bool dateChoiceFirst; // the second page makes its date choice first
};

RenamePage::RenamePage(QWidget *parent) : QWidget(parent)
{
    // Everything below is placed with fixed frames. They are all written in one coordinate system,
    // even for nested controls: the list at 23, 49 lies in a group box that starts at 12, 29.
    preparePage(this);
    createListAndStatus();

    TabPanel2 = make<TabPanel>(this, "TabPanel2", {12, 370, 769, 241}, LB);
    TabPanel2->tabBar()->setFont(pageFont(14, true));
    TabPanel2->setFocusPolicy(Qt::ClickFocus);
    TabPanel2->tabBar()->setFocusPolicy(Qt::ClickFocus);
    QWidget *namePage = TabPanel2->addPage("Filename Preferences");
    QWidget *datePage1 = TabPanel2->addPage("Date Format 1");
    QWidget *datePage2 = TabPanel2->addPage("Date Format 2");
    createNamePatternPage(namePage);
    createDatePage(datePage1,
                   {"dateformat", "preformatdate", "Label63", "datetouse1", "Label53", "", 404, false});
    createDatePage(datePage2,
                   {"dateformat2", "preformatdate2", "Label64", "datetouse2", "Label65", "2", 405, true});

    // The editors must have been made by now, since each timer is tied to its editor and starts
    // ticking at once.
    filenametimer = caretKeeper("filenametimer", filenameformat);
    datetimer = caretKeeper("datetimer", dateformat);
    datetimer2 = caretKeeper("datetimer2", dateformat2);
}

void RenamePage::createListAndStatus()
{
    GroupBox16 = group(this, "GroupBox16", {12, 29, 1087, 328}, LTRB, Fill::Window);
    // Four columns in the order of the Cell enum in renamelistcontroller.h. The last two have no
    // caption and width 0 because they only store the path and the kept name; reordering the
    // columns means changing the enum too.
    Listbox3 = list(GroupBox16, "Listbox3", {23, 49, 1068, 305}, LTRB,
                    {{"Original Filenames", -1}, {"New Filenames", -1}, {"", 0}, {"", 0}});
    Listbox3->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox3->setFocusPolicy(Qt::ClickFocus);
    Label93 = heading(GroupBox16, "Label93", "File Listing", {32, 29, 100, 20});

    GroupBox17 = group(this, "GroupBox17", {786, 370, 304, 241}, LRB, Fill::Window);
    statustext2 = textArea(GroupBox17, "statustext2", {794, 396, 286, 206}, LTRB);
    statustext2->setReadOnly(true);
    statustext2->setFont(pageFont(0, true));
    // Without wrapping each status line stays one line, however long a path in it is; the scroll
    // bar reaches the rest.
    statustext2->setLineWrapMode(QPlainTextEdit::NoWrap);
    statustext2->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    statustext2->setFocusPolicy(Qt::ClickFocus);
    Label94 = heading(GroupBox17, "Label94", "Status", {794, 370, 100, 20});
}

void RenamePage::createNamePatternPage(QWidget *page)
{
    dontmesswiththelist = checkBox(page, "dontmesswiththelist", "Keep the New Filenames As They Are", false,
                                   {20, 578, 308, 20}, LT);
    restartnumber = checkBox(page, "restartnumber", "Do Not Restart Number After Each Run", false,
                             {20, 553, 299, 20}, LT);
    justcheckthefilecase =
        checkBox(page, "justcheckthefilecase", "Just Change the File Case", false, {352, 578, 261, 20}, LT);
    // Changing only the case makes sense only while the names stay as they are.
    connect(dontmesswiththelist, &QCheckBox::toggled, this, [this](bool keep) {
        // The case-only box is unchecked before it is disabled, so it never stays checked where
        // the user can no longer change it.
        if (!keep)
            justcheckthefilecase->setChecked(false);
        justcheckthefilecase->setEnabled(keep);
    });

    startno = field(page, "startno", "1", {139, 528, 190, 24}, LT, Bezel::Plain);
    // Sends the field's events through eventFilter below, which drops the keys that
    // isStartNumberKey refuses.
    startno->installEventFilter(this);
    label(page, "Label59", "Start No", {20, 528, 100, 20}, LT)->setBuddy(startno);

    auto *caseLabel = label(page, "Label62", "Filename Case", {356, 553, 109, 20}, LT);
    filecase = popup(page, "filecase", fileCases(), {476, 553, 190, 20}, LT, PopupRows::Toolkit);
    caseLabel->setBuddy(filecase);
    // The row's text matters, not only its position: the rename screen reads the leading number
    // out of it.
    noofdigits = popup(page, "noofdigits", renameDigitCounts(), {476, 528, 190, 20}, LT, PopupRows::Toolkit);
    label(page, "Label29", "Number of Digits", {356, 528, 110, 20}, LT)->setBuddy(noofdigits);

    filenameformat = textArea(page, "filenameformat", {20, 433, 647, 56}, LTR);
    // The starting pattern gives back the plain file name token, so a pattern is there before the
    // user types one.
    filenameformat->setPlainText("{Filename}");
    filenameformat->setFocusPolicy(Qt::ClickFocus);

    // Never shown: a CSV import parks its records here, current name in the first column and new
    // name in the second. As a child of the editor it is deleted with it.
    csvlist = list(filenameformat, "csvlist", {87, 441, 549, 40}, LT, {{"", -1}, {"", -1}});
    csvlist->setHeaderHidden(true);
    csvlist->setVisible(false);

    // Made from right to left; the Tab order below runs from left to right.
    QPushButton *clear = clearButton(page, "fnclearbtn1", {674, 451, 100, 20}, filenameformat);
    QPushButton *runningNo =
        tokenButton(page, "fnrunningnobtn", "Running No", {674, 408, 100, 20}, filenameformat, "{RunningNo}");
    QPushButton *suffixButton =
        tokenButton(page, "fnsuffixbtn", "Suffix", {576, 408, 90, 20}, filenameformat, "{Suffix}");
    QPushButton *prefixButton =
        tokenButton(page, "fnprefixbtn", "Prefix", {474, 408, 90, 20}, filenameformat, "{Prefix}");
    QPushButton *date2 =
        tokenButton(page, "fndatebtn1", "Date 2", {372, 408, 90, 20}, filenameformat, "{Date2}");
    QPushButton *date1 =
        tokenButton(page, "fndatebtn", "Date 1", {270, 408, 90, 20}, filenameformat, "{Date1}");
    QPushButton *filename =
        tokenButton(page, "fnfilenamebtn", "Filename", {168, 408, 90, 20}, filenameformat, "{Filename}");
    label(page, "Label61", "Filename Format", {20, 408, 114, 20}, LT);

    suffix = field(page, "suffix", {}, {476, 498, 190, 24}, LT, Bezel::Plain);
    label(page, "Label27", "Suffix", {356, 498, 100, 20}, LT)->setBuddy(suffix);
    prefix = field(page, "prefix", {}, {139, 498, 190, 24}, LT, Bezel::Plain);
    label(page, "Label60", "Prefix", {20, 498, 100, 20}, LT)->setBuddy(prefix);

    const QList<QWidget *> tabOrder = {dontmesswiththelist,
                                       restartnumber,
                                       justcheckthefilecase,
                                       startno,
                                       filecase,
                                       noofdigits,
                                       filename,
                                       date1,
                                       date2,
                                       prefixButton,
                                       suffixButton,
                                       runningNo,
                                       clear,
                                       suffix,
                                       prefix};
    // Each call links one neighbour to the next, so the pairs have to be set in order from the
    // front; the 15 controls give 14 links.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void RenamePage::createDatePage(QWidget *page, const DatePage &names)
{
    // Filled in by makeDateChoice, which captures it by reference and runs exactly once, either
    // before or after the pattern controls.
    QComboBox *dateToUse = nullptr;
    auto makeDateChoice = [&] {
        dateToUse = popup(page, names.dateToUse, datesToUse(), {150, 586, 617, 20}, LT, PopupRows::Toolkit);
        label(page, names.dateToUseLabel, "Date to Use", {20, 586, 100, 20}, LT)->setBuddy(dateToUse);
    };
    // Where no Tab order is set, Qt follows the order of creation, so the moment of this call also
    // decides where the date choice comes when tabbing.
    if (names.dateChoiceFirst)
        makeDateChoice();

    QPlainTextEdit *pattern = textArea(page, names.pattern, {20, 505, 737, 76}, LTR);
    for (const DateButton &b : kDateButtons) {
        // The joined name lives in a local until the end of the pass, because constData() below
        // points into it.
        const QByteArray name = QByteArray(b.name) + names.buttonSuffix;
        const int left = b.left == kColonAndDay ? names.colonAndDayLeft : b.left;
        const QRect frame(left, b.top, 110, 20);
        // The null text marks the one button that empties the pattern instead of adding to it.
        if (b.inserted)
            tokenButton(page, name.constData(), QString::fromLatin1(b.caption), frame, pattern,
                        QString::fromLatin1(b.inserted));
        else
            clearButton(page, name.constData(), frame, pattern);
    }

    QComboBox *preset =
        popup(page, names.presetList, datePresets(), {150, 408, 617, 20}, LT, PopupRows::Toolkit);
    // A preset replaces the whole pattern; the page opens with the first one.
    connect(preset, &QComboBox::currentIndexChanged, pattern,
            [pattern, preset] { pattern->setPlainText(preset->currentText()); });
    // The connection above hears only later changes of row, so the first pattern is set by hand.
    // Choosing the row that is already current emits nothing and leaves an edited pattern alone.
    pattern->setPlainText(preset->currentText());
    label(page, names.presetLabel, "Date Format", {20, 408, 100, 20}, LT)->setBuddy(preset);

    if (!names.dateChoiceFirst)
        makeDateChoice();

    // The same flag that orders the controls also tells the pages apart, so exactly one set of
    // public pointers is filled on each call.
    if (names.dateChoiceFirst) {
        dateformat2 = pattern;
        preformatdate2 = preset;
        datetouse2 = dateToUse;
    } else {
        dateformat = pattern;
        preformatdate = preset;
        datetouse1 = dateToUse;
    }
}

QPushButton *RenamePage::tokenButton(QWidget *parent, const char *name, const QString &caption, QRect frame,
                                     QPlainTextEdit *target, const QString &inserted)
{
    // The qualified name is needed: within its own initializer, `button` already means the new
    // variable and hides the function.
    QPushButton *button = pagecontrols::button(parent, name, caption, frame, LT);
    // Replaces the selection, or goes in at the caret when nothing is selected.
    connect(button, &QPushButton::clicked, target, [target, inserted] { target->insertPlainText(inserted); });
    return button;
}

QPushButton *RenamePage::clearButton(QWidget *parent, const char *name, QRect frame, QPlainTextEdit *target)
{
    QPushButton *button = pagecontrols::button(parent, name, "Clear Format", frame, LT);
    // The target editor is the connection's context, so the lambda cannot run once the editor is
    // gone. The same holds for the token buttons.
    connect(button, &QPushButton::clicked, target, [target] { target->setPlainText(QString()); });
    return button;
}

QTimer *RenamePage::caretKeeper(const char *name, QPlainTextEdit *pattern)
{
    // The page owns the timer, while the editor is the context of the tick, so ticks stop reaching
    // an editor that has been destroyed.
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(kCaretKeeperPeriodMs);
    connect(timer, &QTimer::timeout, pattern, [pattern] { keepCaretOutsideToken(pattern); });
    timer->start();
    return timer;
}

void RenamePage::setCaretKeepersEnabled(bool enabled)
{
    // Starting a running timer merely restarts its interval and stopping a stopped one does
    // nothing, so repeated calls with the same value do no harm.
    for (QTimer *timer : {filenametimer, datetimer, datetimer2}) {
        if (enabled)
            timer->start();
        else
            timer->stop();
    }
}

bool RenamePage::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the key before the field sees it. Only key presses are tested; text
    // the program sets, such as the next start number after a run, does not pass through here.
    if (watched == startno && event->type() == QEvent::KeyPress)
        return !isStartNumberKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}
