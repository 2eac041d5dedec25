// The "Filename Changer" page: its controls, the pattern editors and their
// caret keepers.

#include "toolpagecheck.h"

#include "rename/gui/renamepage.h"
#include "rename/gui/renamepagecaret.h"
#include "ui/shared/pagecontrols.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace toolpagecheck;

namespace
{

// Checks a RenamePage: its control table over three tabs, the three pattern editors and the
// options around them. Buttons and presets write tokens such as {MM} into their own editor, while
// a timer for each editor, its caret keeper, moves a caret out of a token. Tests that place a
// caret or selection themselves either switch the keepers off first or wait for them to act. The
// caret rule is tested alone through toolpage::caretOutsideToken() and again through the running
// timers. Key handling, box dependencies and the tab order complete the set.
const QString kFirstPreset = "{YYYY}{MM}{DD}{HH}{NN}{SS}";

// Returns a fixed table followed by 24 rows made in a loop, as the two date tabs carry the same
// twelve buttons. Second-tab controls are told apart by a "2" at the end of the name.
QList<ControlRow> controls()
{
    // Frames of different tabs may coincide, as Label53 and Label65 do, since one tab is in front
    // at a time. csvlist lies over filenameformat and is expected hidden. Its "|" means two empty
    // headings, and the "||" of Listbox3 two further columns without heading text.
    QList<ControlRow> rows = {
        {"GroupBox16", "QFrame", {12, 29, 1087, 328}, "LTRB", ""},
        {"Listbox3", "QTreeWidget", {23, 49, 1068, 305}, "LTRB", "Original Filenames|New Filenames||"},
        {"Label93", "QLabel", {32, 29, 100, 20}, "LT", "File Listing"},
        {"GroupBox17", "QFrame", {786, 370, 304, 241}, "LRB", ""},
        {"statustext2", "QPlainTextEdit", {794, 396, 286, 206}, "LTRB", ""},
        {"Label94", "QLabel", {794, 370, 100, 20}, "LT", "Status"},
        {"TabPanel2", "QTabWidget", {12, 370, 769, 241}, "LB", ""},
        // "Filename Preferences"
        {"dontmesswiththelist", "QCheckBox", {20, 578, 308, 20}, "LT", "Keep the New Filenames As They Are"},
        {"restartnumber", "QCheckBox", {20, 553, 299, 20}, "LT", "Do Not Restart Number After Each Run"},
        {"justcheckthefilecase", "QCheckBox", {352, 578, 261, 20}, "LT", "Just Change the File Case"},
        {"startno", "QLineEdit", {139, 528, 190, 24}, "LT", "1"},
        {"Label59", "QLabel", {20, 528, 100, 20}, "LT", "Start No"},
        {"Label62", "QLabel", {356, 553, 109, 20}, "LT", "Filename Case"},
        {"filecase", "QComboBox", {476, 553, 190, 20}, "LT", "As Is"},
        {"noofdigits", "QComboBox", {476, 528, 190, 20}, "LT", "1"},
        {"Label29", "QLabel", {356, 528, 110, 20}, "LT", "Number of Digits"},
        {"filenameformat", "QPlainTextEdit", {20, 433, 647, 56}, "LTR", "{Filename}"},
        {"csvlist", "QTreeWidget", {87, 441, 549, 40}, "LT", "|", true},
        {"fnclearbtn1", "QPushButton", {674, 451, 100, 20}, "LT", "Clear Format"},
        {"fnrunningnobtn", "QPushButton", {674, 408, 100, 20}, "LT", "Running No"},
        {"fnsuffixbtn", "QPushButton", {576, 408, 90, 20}, "LT", "Suffix"},
        {"fnprefixbtn", "QPushButton", {474, 408, 90, 20}, "LT", "Prefix"},
        {"fndatebtn1", "QPushButton", {372, 408, 90, 20}, "LT", "Date 2"},
        {"fndatebtn", "QPushButton", {270, 408, 90, 20}, "LT", "Date 1"},
        {"fnfilenamebtn", "QPushButton", {168, 408, 90, 20}, "LT", "Filename"},
        {"Label61", "QLabel", {20, 408, 114, 20}, "LT", "Filename Format"},
        {"suffix", "QLineEdit", {476, 498, 190, 24}, "LT", ""},
        {"Label27", "QLabel", {356, 498, 100, 20}, "LT", "Suffix"},
        {"prefix", "QLineEdit", {139, 498, 190, 24}, "LT", ""},
        {"Label60", "QLabel", {20, 498, 100, 20}, "LT", "Prefix"},
        // "Date Format 1"
        {"dateformat", "QPlainTextEdit", {20, 505, 737, 76}, "LTR", kFirstPreset},
        {"preformatdate", "QComboBox", {150, 408, 617, 20}, "LT", kFirstPreset},
        {"Label63", "QLabel", {20, 408, 100, 20}, "LT", "Date Format"},
        {"datetouse1", "QComboBox", {150, 586, 617, 20}, "LT", "Creation Date"},
        {"Label53", "QLabel", {20, 586, 100, 20}, "LT", "Date to Use"},
        // "Date Format 2"
        {"datetouse2", "QComboBox", {150, 586, 617, 20}, "LT", "Creation Date"},
        {"Label65", "QLabel", {20, 586, 100, 20}, "LT", "Date to Use"},
        {"dateformat2", "QPlainTextEdit", {20, 505, 737, 76}, "LTR", kFirstPreset},
        {"preformatdate2", "QComboBox", {150, 408, 617, 20}, "LT", kFirstPreset},
        {"Label64", "QLabel", {20, 408, 100, 20}, "LT", "Date Format"},
    };
    // The buttons of the two date tabs; ":" and "Day" stand one point further
    // right on the second tab.
    struct DateButtonRow {
        // Points to a string literal, which lives for the whole run, so first-tab rows can store
        // the pointer as it is.
        const char *name;
        // The place on the first tab; the second tab's frame is derived from it.
        QRect frame;
        const char *caption;
    };
    // Each entry yields two rows, one per date tab. The minutes button stands at 473, one below
    // the others of its line.
    const DateButtonRow dateButtons[] = {
        {"dnhourbtn", {20, 472, 110, 20}, "Hour"},
        {"dnminbtn", {151, 473, 110, 20}, "Minutes"},
        {"fnsecbtn", {278, 472, 110, 20}, "Seconds"},
        {"fncolonbtn", {404, 472, 110, 20}, ":"},
        {"fndashbtn", {528, 472, 110, 20}, "-"},
        {"fnunderscorebtn", {652, 472, 110, 20}, "_"},
        {"fnclearbtn", {652, 440, 110, 20}, "Clear Format"},
        {"fnspacebtn", {528, 440, 110, 20}, "Space"},
        {"fndaybtn", {404, 440, 110, 20}, "Day"},
        {"fnmonthbtn", {278, 440, 110, 20}, "Month"},
        {"dnshortyearbtn", {151, 440, 110, 20}, "Short Year"},
        {"dnfullyearbtn", {20, 440, 110, 20}, "Long Year"},
    };
    // ControlRow holds a bare pointer, so the joined names need an owner that outlasts this call.
    // The list is only added to: when it grows, the QByteArray objects move but their character
    // data stays put, so rows from this and earlier calls remain valid.
    static QList<QByteArray> names; // keeps the second tab's names alive for the rows
    for (const DateButtonRow &b : dateButtons) {
        rows.append({b.name, "QPushButton", b.frame, "LT", b.caption});
        // Must be stored before the row is built, because the row takes its pointer from the
        // stored copy.
        names.append(QByteArray(b.name) + "2");
        // fncolonbtn2 is thus expected at 405 instead of 404, with its size unchanged; fndashbtn2
        // stays at 528.
        const bool shifted = names.last() == "fncolonbtn2" || names.last() == "fndaybtn2";
        rows.append({names.last().constData(), "QPushButton", b.frame.translated(shifted ? 1 : 0, 0), "LT",
                     b.caption});
    }
    return rows;
}

// Finds an editor by object name, so tests can go through the three patterns in a loop. An unknown
// name gives null, which callers use unchecked.
QPlainTextEdit *patternOf(RenamePage &page, const char *name)
{
    return page.findChild<QPlainTextEdit *>(QLatin1String(name));
}

// Selects from position to selectTo, or just places the caret when selectTo is left at -1; 0 is a
// valid end. On "xAB", the arguments 1 and 2 select the "A".
void placeCaret(QPlainTextEdit *edit, int position, int selectTo = -1)
{
    // textCursor() returns a copy, so nothing changes in the editor until setTextCursor() hands it
    // back.
    QTextCursor c = edit->textCursor();
    // Moves anchor and caret together, dropping any earlier selection; the KeepAnchor move that
    // may follow shifts only the caret.
    c.setPosition(position);
    if (selectTo >= 0)
        c.setPosition(selectTo, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
}

// Without a selection this is the caret itself. With one it is the lower end, whichever end the
// caret is on.
int caretOf(QPlainTextEdit *edit)
{
    return edit->textCursor().selectionStart();
}

} // namespace

class RenamePageTest : public QObject
{
    Q_OBJECT

private slots:
    void controlsStandAtTheirPlacesWithTheirFirstValues()
    {
        RenamePage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        checkControls(&page, controls());
        QCOMPARE(page.TabPanel2->count(), 3);
        // With the first tab in front, the controls of the other two haven't been shown yet, a
        // case checkControls tells apart from deliberate hiding.
        QCOMPARE(page.TabPanel2->currentIndex(), 0);
        QCOMPARE(page.TabPanel2->tabText(0), QString("Filename Preferences"));
        QCOMPARE(page.TabPanel2->tabText(1), QString("Date Format 1"));
        QCOMPARE(page.TabPanel2->tabText(2), QString("Date Format 2"));
        QVERIFY(page.statustext2->isReadOnly());
        // Hidden columns keep their headings, which is why the table still lists four for
        // Listbox3.
        QVERIFY(page.Listbox3->isColumnHidden(2));
        QVERIFY(page.Listbox3->isColumnHidden(3));
        QVERIFY(page.csvlist->isHeaderHidden());
    }

    void controlsFollowTheWindowEdges()
    {
        RenamePage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // TabPanel2 is anchored "LB": it moves down as its parent grows in height and keeps its
        // own size. Controls are measured against their direct parent, so the growth of the window
        // alone doesn't decide what they should do.
        checkAnchors(&page, controls());
    }

    void popUpMenusHoldTheirRows()
    {
        RenamePage page(nullptr);
        QCOMPARE(rowsOf(page.filecase),
                 QStringList({"As Is", "All Lowercase", "All Uppercase", "All Title Casing"}));
        QCOMPARE(rowsOf(page.noofdigits), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                                                       "11", "12", "13", "14", "15"}));
        const QStringList dates = {"Creation Date", "Modification Date"};
        QCOMPARE(rowsOf(page.datetouse1), dates);
        QCOMPARE(rowsOf(page.datetouse2), dates);
        // The 27 rows follow a pattern: three orders (year, month or day first), in each three
        // separators (none, "-", "_"), in each three lengths (to seconds, to minutes, date only).
        // The index is 9 * order + 3 * separator + length, counting from 0. With a separator, a
        // blank precedes the time.
        const QStringList presets = {
            "{YYYY}{MM}{DD}{HH}{NN}{SS}",    "{YYYY}{MM}{DD}{HH}{NN}",    "{YYYY}{MM}{DD}",
            "{YYYY}-{MM}-{DD} {HH}{NN}{SS}", "{YYYY}-{MM}-{DD} {HH}{NN}", "{YYYY}-{MM}-{DD}",
            "{YYYY}_{MM}_{DD} {HH}{NN}{SS}", "{YYYY}_{MM}_{DD} {HH}{NN}", "{YYYY}_{MM}_{DD}",
            "{MM}{DD}{YYYY}{HH}{NN}{SS}",    "{MM}{DD}{YYYY}{HH}{NN}",    "{MM}{DD}{YYYY}",
            "{MM}-{DD}-{YYYY} {HH}{NN}{SS}", "{MM}-{DD}-{YYYY} {HH}{NN}", "{MM}-{DD}-{YYYY}",
            "{MM}_{DD}_{YYYY} {HH}{NN}{SS}", "{MM}_{DD}_{YYYY} {HH}{NN}", "{MM}_{DD}_{YYYY}",
            "{DD}{MM}{YYYY}{HH}{NN}{SS}",    "{DD}{MM}{YYYY}{HH}{NN}",    "{DD}{MM}{YYYY}",
            "{DD}-{MM}-{YYYY} {HH}{NN}{SS}", "{DD}-{MM}-{YYYY} {HH}{NN}", "{DD}-{MM}-{YYYY}",
            "{DD}_{MM}_{YYYY} {HH}{NN}{SS}", "{DD}_{MM}_{YYYY} {HH}{NN}", "{DD}_{MM}_{YYYY}",
        };
        // Both menus must hold the same rows in the same order, since later tests choose presets
        // by index.
        QCOMPARE(rowsOf(page.preformatdate), presets);
        QCOMPARE(rowsOf(page.preformatdate2), presets);
    }

    void caretStaysOutOfTokens_data()
    {
        // The rows follow one rule. A caret stays where it is if the next brace after it is "{".
        // If "}" comes first and another "{" follows later, it goes right behind that "}". With no
        // "{" ahead it goes to the end of the text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("kept");
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("in front of a token") << "{YYYY}-{MM}" << 7 << 7;
        QTest::newRow("literal text before a token") << "{YYYY}-{MM}" << 6 << 6;
        // From 2 the next brace is the "}" at 5, so the caret goes to 6, in front of the "-".
        QTest::newRow("inside the first token") << "{YYYY}-{MM}" << 2 << 6;
        QTest::newRow("inside the last token") << "{YYYY}-{MM}" << 9 << 11;
        // No token follows, so even a caret among plain letters is sent to the end, 13.
        QTest::newRow("literal text after the last token") << "{Filename}abc" << 11 << 13;
        // The stray "}" at 3 isn't treated as the end of a token: without a "{" ahead the caret
        // goes to 7, not 4.
        QTest::newRow("closing brace without opening") << "abc}def" << 0 << 7;
        QTest::newRow("no tokens") << "plain" << 2 << 5;
        QTest::newRow("inside {Prefix}") << "{Prefix}abc{Filename}" << 3 << 8;
        // Letters between two tokens are editable: the next brace from 9 is the "{" at 11.
        QTest::newRow("among the letters") << "{Prefix}abc{Filename}" << 9 << 9;
        QTest::newRow("inside {Filename}") << "{Prefix}abc{Filename}" << 14 << 21;
        QTest::newRow("at the end") << "{Prefix}abc{Filename}" << 21 << 21;
        QTest::newRow("inside {MM}") << "{YYYY}{MM}{DD}" << 8 << 10;
        QTest::newRow("inside {DD}") << "{YYYY}{MM}{DD}" << 12 << 14;
        // Position 3 is behind one token and in front of the next, so it counts as outside both.
        QTest::newRow("between two tokens") << "{a}{b}" << 3 << 3;
        // A line break counts as one character, which puts the second token at 4.
        QTest::newRow("at the start of a line") << "{A}\n{B}" << 4 << 4;
        QTest::newRow("inside a token on a later line") << "{A}\n{B}" << 5 << 7;
        // A position beyond the text is brought back to its length.
        QTest::newRow("caret past the text") << "ab" << 5 << 2;
    }

    void caretStaysOutOfTokens()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, kept);
        // Works on a text and a number alone, so the rule is checked without a page or timer.
        QCOMPARE(toolpage::caretOutsideToken(text, caret), kept);
    }

    void eachPatternHasItsCaretKeeper()
    {
        RenamePage page(nullptr);
        const std::pair<const char *, const char *> keepers[] = {
            {"filenameformat", "filenametimer"}, {"dateformat", "datetimer"}, {"dateformat2", "datetimer2"}};
        for (const auto &[field, timerName] : keepers) {
            auto *timer = page.findChild<QTimer *>(QLatin1String(timerName));
            QVERIFY2(timer, timerName);
            // Runs every 10 ms from construction on; the page is neither shown nor told to start
            // it.
            QCOMPARE(timer->interval(), 10);
            QVERIFY(timer->isActive());
            QPlainTextEdit *edit = patternOf(page, field);
            edit->setPlainText("{YYYY}-{MM}");
            placeCaret(edit, 2);
            // Position 2 is inside {YYYY}, so the keeper should move it to 6. QTRY keeps the event
            // loop running, which the timer needs, and 500 ms allows for many ticks.
            QTRY_COMPARE_WITH_TIMEOUT(caretOf(edit), 6, 500);
            placeCaret(edit, 7);
            // A retrying comparison would pass at once, before any tick. Waiting 50 ms gives the
            // 10 ms timer time to fire and shows that it leaves position 7 alone.
            QTest::qWait(50);
            QCOMPARE(caretOf(edit), 7);
        }
    }

    void selectionThatStartsOutsideATokenIsKept()
    {
        RenamePage page(nullptr);
        page.filenameformat->setPlainText("ab{Filename}");
        // The selection starts at 0 with the "{" at 2 ahead, so it begins outside a token. Setting
        // a plain caret position would have dropped it.
        placeCaret(page.filenameformat, 0, 2);
        QTest::qWait(50);
        QCOMPARE(page.filenameformat->textCursor().selectedText(), QString("ab"));
    }

    void caretKeepersPauseWhileSwitchedOff()
    {
        RenamePage page(nullptr);
        page.setCaretKeepersEnabled(false);
        for (QTimer *t : {page.filenametimer, page.datetimer, page.datetimer2})
            QVERIFY(!t->isActive());
        page.dateformat->setPlainText("{YYYY}");
        // Inside {YYYY}, where a running keeper would move it to 6; after the wait it must still
        // be at 2.
        placeCaret(page.dateformat, 2);
        QTest::qWait(50);
        QCOMPARE(caretOf(page.dateformat), 2);
        // The caret is left in the token, so switching on again must correct a position that was
        // set during the pause.
        page.setCaretKeepersEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(caretOf(page.dateformat), 6, 500);
    }

    void tokenButtonsReplaceTheSelectionOfTheirOwnPattern_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("inserted");
        // These six buttons all write to the filename pattern, though two of them insert a date
        // token.
        const std::pair<const char *, const char *> nameTokens[] = {
            {"fnfilenamebtn", "{Filename}"}, {"fndatebtn", "{Date1}"},    {"fndatebtn1", "{Date2}"},
            {"fnprefixbtn", "{Prefix}"},     {"fnsuffixbtn", "{Suffix}"}, {"fnrunningnobtn", "{RunningNo}"}};
        // The button's name doubles as the row's tag, so a failure names the button. Streaming a
        // const char * stores a QString, as the columns require.
        for (const auto &[button, token] : nameTokens)
            QTest::newRow(button) << button << "filenameformat" << token;
        // Each pair gives two rows, one per date tab. The separator buttons insert plain text
        // without braces, and the space button two blanks.
        const std::pair<const char *, const char *> dateTokens[] = {
            {"dnfullyearbtn", "{YYYY}"}, {"dnshortyearbtn", "{YY}"}, {"fnmonthbtn", "{MM}"},
            {"fndaybtn", "{DD}"},        {"dnhourbtn", "{HH}"},      {"dnminbtn", "{NN}"},
            {"fnsecbtn", "{SS}"},        {"fncolonbtn", ":"},        {"fndashbtn", "-"},
            {"fnunderscorebtn", "_"},    {"fnspacebtn", "  "}};
        for (const auto &[button, token] : dateTokens) {
            QTest::newRow(button) << button << "dateformat" << token;
            // Same naming as in controls(): fnmonthbtn2 writes to dateformat2 what fnmonthbtn
            // writes to dateformat.
            const QString second = QString(button) + "2";
            QTest::newRow(qPrintable(second)) << second << "dateformat2" << token;
        }
    }

    void tokenButtonsReplaceTheSelectionOfTheirOwnPattern()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, inserted);
        RenamePage page(nullptr);
        // "xAB" holds no token, so a running keeper would send the caret to its end and lose the
        // selection made below.
        page.setCaretKeepersEnabled(false);
        const char *patterns[] = {"filenameformat", "dateformat", "dateformat2"};
        // All three editors start alike, so text that lands in the wrong one shows up in the last
        // loop.
        for (const char *name : patterns)
            patternOf(page, name)->setPlainText("xAB");
        QPlainTextEdit *edit = patternOf(page, qPrintable(field));
        auto *press = page.findChild<QPushButton *>(button);
        QVERIFY(press);

        // For fnmonthbtn the first press turns "xAB" into "x{MM}B".
        placeCaret(edit, 1, 2); // "A" selected
        press->click();
        QCOMPARE(edit->toPlainText(), "x" + inserted + "B");
        // The second press has nothing to replace and appends at the end: "x{MM}B{MM}".
        placeCaret(edit, edit->toPlainText().size()); // nothing selected: at the caret
        press->click();
        QCOMPARE(edit->toPlainText(), "x" + inserted + "B" + inserted);
        for (const char *name : patterns) {
            if (field != QLatin1String(name))
                QCOMPARE(patternOf(page, name)->toPlainText(), QString("xAB"));
        }
    }

    void clearButtonsEmptyTheirWholePattern()
    {
        RenamePage page(nullptr);
        const std::pair<const char *, const char *> clears[] = {
            {"fnclearbtn1", "filenameformat"}, {"fnclearbtn", "dateformat"}, {"fnclearbtn2", "dateformat2"}};
        for (const auto &[button, field] : clears) {
            QPlainTextEdit *edit = patternOf(page, field);
            edit->setPlainText("{DD}-{MM}");
            // Only "{D" is selected, so the test fails if the button removes just the selection
            // instead of the whole pattern.
            placeCaret(edit, 0, 2);
            page.findChild<QPushButton *>(button)->click();
            QVERIFY2(edit->toPlainText().isEmpty(), button);
            QCOMPARE(caretOf(edit), 0);
        }
    }

    void presetReplacesOnlyItsOwnPattern()
    {
        RenamePage page(nullptr);
        // Text typed by the user is overwritten by a preset, not merged with it.
        page.dateformat->setPlainText("my own {DD}");
        // 23 is 9 * 2 + 3 * 1 + 2: day first, "-" as separator, date only.
        page.preformatdate->setCurrentIndex(23);
        QCOMPARE(page.dateformat->toPlainText(), QString("{DD}-{MM}-{YYYY}"));
        // The other tab still holds its starting pattern, so the two presets aren't linked.
        QCOMPARE(page.dateformat2->toPlainText(), kFirstPreset);
        // 5 is 9 * 0 + 3 * 1 + 2: year first, "-" as separator, date only. The first pattern has
        // to keep the text chosen before.
        page.preformatdate2->setCurrentIndex(5);
        QCOMPARE(page.dateformat2->toPlainText(), QString("{YYYY}-{MM}-{DD}"));
        QCOMPARE(page.dateformat->toPlainText(), QString("{DD}-{MM}-{YYYY}"));
        // Editing the pattern leaves the preset showing the row chosen last.
        page.dateformat->setPlainText("{YY}");
        // The link runs one way, from preset to pattern; an edited pattern isn't looked up among
        // the rows.
        QCOMPARE(page.preformatdate->currentIndex(), 23);
    }

    void startNumberTakesDigitsAndEditingKeysOnly_data()
    {
        // Held as int because the Qt::Key values are cast for the column and passed to QKeyEvent
        // as a number.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursorAfter");
        // The field holds "12" with the cursor between the digits.
        QTest::newRow("digit") << int(Qt::Key_5) << "5"
                               << "152" << 2;
        QTest::newRow("letter") << int(Qt::Key_A) << "a"
                                << "12" << 1;
        QTest::newRow("blank") << int(Qt::Key_Space) << " "
                               << "12" << 1;
        QTest::newRow("minus") << int(Qt::Key_Minus) << "-"
                               << "12" << 1;
        // Removes the "1" before the cursor, which then stands at 0.
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << ""
                                   << "2" << 0;
        QTest::newRow("left arrow") << int(Qt::Key_Left) << ""
                                    << "12" << 0;
        QTest::newRow("right arrow") << int(Qt::Key_Right) << ""
                                     << "12" << 2;
        // A plain QLineEdit would delete the "2"; here the key is expected to do nothing.
        QTest::newRow("forward delete") << int(Qt::Key_Delete) << ""
                                        << "12" << 1;
        // Also swallowed: the cursor stays at 1 instead of jumping to 0, so of the cursor keys
        // tested only the left and right arrows work.
        QTest::newRow("home") << int(Qt::Key_Home) << ""
                              << "12" << 1;
    }

    void startNumberTakesDigitsAndEditingKeysOnly()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, after);
        QFETCH(int, cursorAfter);
        RenamePage page(nullptr);
        page.startno->setText("12");
        // Has to follow setText(), which puts the cursor at the end.
        page.startno->setCursorPosition(1);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        // Delivered directly and at once, so the field needs neither focus nor a visible window.
        QApplication::sendEvent(page.startno, &press);
        QCOMPARE(page.startno->text(), after);
        QCOMPARE(page.startno->cursorPosition(), cursorAfter);
    }

    void startNumberSwallowsReturnButLetsTheKeyboardLeave()
    {
        RenamePage page(nullptr);
        QSignalSpy returned(page.startno, &QLineEdit::returnPressed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(page.startno, &enter);
        // A QLineEdit emits this signal on Return, so a count of 0 means the key was held back.
        QCOMPARE(returned.count(), 0);

        page.show();
        // A widget gets the keyboard focus only in an active window, so being exposed isn't enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.startno->setFocus();
        QTRY_VERIFY(page.startno->hasFocus());
        // The field's key filter must let Tab through, or the focus would be stuck in it.
        QTest::keyClick(page.startno, Qt::Key_Tab);
        // The cast gives both sides one type, which the comparison needs. filecase is also the
        // stop after startno in the tab order test.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page.filecase));
    }

    void keepingTheNamesGovernsJustTheCase()
    {
        RenamePage page(nullptr);
        // Until the first change both boxes are free.
        QVERIFY(page.justcheckthefilecase->isEnabled());
        // The order matters: ticking, then unticking, is the first change that takes the other box
        // away.
        page.dontmesswiththelist->setChecked(true);
        page.justcheckthefilecase->setChecked(true);
        page.dontmesswiththelist->setChecked(false);
        // Losing the first tick clears the second box as well as disabling it, so no ticked but
        // unreachable option remains.
        QVERIFY(!page.justcheckthefilecase->isChecked());
        QVERIFY(!page.justcheckthefilecase->isEnabled());
        page.dontmesswiththelist->setChecked(true);
        QVERIFY(page.justcheckthefilecase->isEnabled());
        // Ticking the first box again frees the second but doesn't bring its old tick back.
        QVERIFY(!page.justcheckthefilecase->isChecked());
    }

    void tabKeyRunsThroughTheNameOptionsInTheirOrder()
    {
        RenamePage page(nullptr);
        // The fifteen stops in the order Tab visits them; suffix comes before prefix.
        const QStringList expected = {"dontmesswiththelist",
                                      "restartnumber",
                                      "justcheckthefilecase",
                                      "startno",
                                      "filecase",
                                      "noofdigits",
                                      "fnfilenamebtn",
                                      "fndatebtn",
                                      "fndatebtn1",
                                      "fnprefixbtn",
                                      "fnsuffixbtn",
                                      "fnrunningnobtn",
                                      "fnclearbtn1",
                                      "suffix",
                                      "prefix"};
        QStringList seen;
        QWidget *w = page.dontmesswiththelist;
        // The focus chain is a ring. If a stop is missing, the walk goes on and picks up other
        // names until fifteen are collected, and the comparison then fails.
        while (seen.size() < expected.size()) {
            // The chain also contains labels and frames, which Tab skips. Testing the TabFocus bit
            // accepts stronger policies that include it.
            if (w->focusPolicy() & Qt::TabFocus)
                seen << w->objectName();
            w = w->nextInFocusChain();
        }
        QCOMPARE(seen, expected);
        // The casts give the list one element type. These widgets would catch the Tab key on its
        // way through the options, so they mustn't be stops.
        for (QWidget *outside :
             {static_cast<QWidget *>(page.filenameformat), static_cast<QWidget *>(page.Listbox3),
              static_cast<QWidget *>(page.statustext2), static_cast<QWidget *>(page.TabPanel2)})
            QVERIFY2(!(outside->focusPolicy() & Qt::TabFocus), qPrintable(outside->objectName()));
    }
};

// Provides main() and the QApplication that the key events and focus checks depend on.
QTEST_MAIN(RenamePageTest)
#include "tst_renamepage.moc"
