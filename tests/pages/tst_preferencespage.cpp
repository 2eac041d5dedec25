// "Preferences": slider and field pairs, the password masks, the PDF/X and
// PDF/A rule, the caption font list and colour, and the offset fields' keys.

#include "platform/gui/colorswatch.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/windowsplitter.h"
#include "settings/gui/preferencespage.h"
#include "ui/shared/offsetkeyfilter.h"
#include "ui/shared/pagelists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using platform::dialogs::Request;

// Drives the "Preferences" page as a user or a settings loader would, with keys, clicks and direct
// setter calls, and reads the result back from its controls. Nearly all tests build their own page
// on the stack, so a change made in one does not reach the next; rules that need no page are
// called directly. Colour dialogs are answered by a responder function installed for the test,
// which is the one piece of state that outlives a page.
class PreferencesPageTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test and each data row, also after a failed one. The responder in the colour
    // test refers to that test's local variables, so it must not stay installed once they are
    // gone.
    void cleanup() { platform::dialogs::setResponder({}); }

    // Slider and field pairs ------------------------------------------------

    void slidersWriteTheirFieldsAtEveryStep_data()
    {
        QTest::addColumn<QString>("sliderName");
        QTest::addColumn<QString>("fieldName");
        QTest::newRow("percentage") << "percentageslider"
                                    << "percentage";
        QTest::newRow("quality") << "qualityslider"
                                 << "quality";
        QTest::newRow("text transparency") << "texttransparencyslider"
                                           << "texttransparency";
        QTest::newRow("watermark transparency") << "watermarktransparencyslider"
                                                << "watermarktransparency";
    }

    // Walks a slider from 0 to 100 in twenty page steps and expects the field to follow at once:
    // "5" after the first step, "100" after the last. This pins the page step to 5 as well as the
    // link to the field.
    void slidersWriteTheirFieldsAtEveryStep()
    {
        QFETCH(QString, sliderName);
        QFETCH(QString, fieldName);
        PreferencesPage page(nullptr);
        auto *slider = page.findChild<QSlider *>(sliderName);
        auto *field = page.findChild<QLineEdit *>(fieldName);
        QVERIFY(slider && field);
        // The sliders do not all start at 0; quality begins at 85, from where twenty steps could
        // not be counted.
        slider->setValue(0);
        for (int step = 0; step < 20; ++step) {
            slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QCOMPARE(field->text(), QString::number((step + 1) * 5));
        }
        QCOMPARE(slider->value(), 100);
        // At the upper end a further step changes nothing, so the field must stay at "100".
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(field->text(), QString("100"));
        // Imitates a drag that is still going on. A slider without tracking would hold its value
        // back until release, and the field would still read "100".
        slider->setSliderDown(true);
        slider->setSliderPosition(40); // dragging reports every position
        QCOMPARE(field->text(), QString("40"));
        slider->setSliderDown(false);
    }

    void typedValuesReachTheSlidersByTheFollower_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("slider");
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("whole number") << "40" << 40 << "40";
        QTest::newRow("fraction cut") << "12.9" << 12 << "12";
        QTest::newRow("letters give 0") << "abc" << 0 << "0";
        QTest::newRow("above the range") << "150" << 100 << "100";
        QTest::newRow("negative") << "-5" << 0 << "0";
    }

    // Checks the delayed direction, from field to slider. Both sliders start at 60, a value no
    // data row expects, so each row has to move them. The follower is called by hand, which spares
    // the test from waiting for a timer.
    void typedValuesReachTheSlidersByTheFollower()
    {
        QFETCH(QString, typed);
        QFETCH(int, slider);
        QFETCH(QString, fieldAfter);
        PreferencesPage page(nullptr);
        page.percentageslider->setValue(60);
        page.qualityslider->setValue(60);
        for (QLineEdit *field : {page.percentage, page.quality}) {
            field->selectAll();
            QTest::keyClicks(field, typed);
            QCOMPARE(field->text(), typed);
        }
        // Typing alone does not move the sliders; the follower does.
        QCOMPARE(page.percentageslider->value(), 60);
        QCOMPARE(page.qualityslider->value(), 60);
        page.followSliders();
        QCOMPARE(page.percentageslider->value(), slider);
        QCOMPARE(page.qualityslider->value(), slider);
        QCOMPARE(page.percentage->text(), fieldAfter);
        QCOMPARE(page.quality->text(), fieldAfter);
    }

    // Leaves two typed values pending at once and expects one call to bring in both: quality goes
    // from 85 to 35, percentage from 0 to 50.
    void startRightAfterTypingSeesTheTypedValue()
    {
        PreferencesPage page(nullptr);
        page.qualityslider->setValue(85);
        page.quality->selectAll();
        QTest::keyClicks(page.quality, "35");
        page.percentage->selectAll();
        QTest::keyClicks(page.percentage, "50");
        // Start comes before the follower's next tick.
        page.syncSlidersFromFields();
        QCOMPARE(page.qualityslider->value(), 35);
        QCOMPARE(page.percentageslider->value(), 50);
    }

    // Read-only stops the keyboard but not setText(), which is how a loaded value gets in. Here
    // the slider must follow at once, without a call to the follower. The link runs both ways:
    // "40" moves the slider, then moving the slider to 35 rewrites the field.
    void transparencyFieldsAreReadOnlyAndMoveTheirSliderWhenLoaded()
    {
        PreferencesPage page(nullptr);
        QTest::keyClicks(page.texttransparency, "55");
        QCOMPARE(page.texttransparency->text(), QString("0"));
        QTest::keyClicks(page.watermarktransparency, "55");
        QCOMPARE(page.watermarktransparency->text(), QString("0"));
        // A settings loader writes the field; its slider follows.
        page.texttransparency->setText("40");
        QCOMPARE(page.texttransparencyslider->value(), 40);
        page.texttransparencyslider->setValue(35);
        QCOMPARE(page.texttransparency->text(), QString("35"));
    }

    // PDF security -----------------------------------------------------------

    void pdfVersionRule_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("applies");
        // Rows 0 to 5 must leave the options alone and rows 6 to 14 must apply the rule. The limit
        // is a row number, so inserting or moving a version in the list shifts it.
        for (int row = 0; row < 15; ++row)
            QTest::newRow(qPrintable(pagelists::pdfVersions().at(row))) << row << (row > 5);
    }

    void pdfVersionRule()
    {
        QFETCH(int, row);
        QFETCH(bool, applies);
        PreferencesPage page(nullptr);
        // Selecting the row that is already current sends no change signal, so the page first goes
        // to a different row: 1 when row 0 is tested, otherwise 0. Neither of them applies the
        // rule, so the setup does not disturb the values set next.
        page.pdfversionnumber->setCurrentIndex(row == 0 ? 1 : 0);
        // Everything starts opposite to what the rule sets, so its effect shows: copying and
        // printing off, password option 2 instead of 0. Annotation also starts off and must stay
        // so, as the rule does not touch it.
        page.allowcopy->setChecked(false);
        page.allowprint->setChecked(false);
        page.allowannotation->setChecked(false);
        page.pdfpasswordoptions->setCurrentIndex(2); // "Use Default Passwords"

        page.pdfversionnumber->setCurrentIndex(row);
        QCOMPARE(page.allowcopy->isChecked(), applies);
        QCOMPARE(page.allowprint->isChecked(), applies);
        QCOMPARE(page.pdfpasswordoptions->currentIndex(), applies ? 0 : 2);
        QVERIFY(!page.allowannotation->isChecked());

        // The choices stay editable afterwards.
        page.pdfpasswordoptions->setCurrentIndex(2);
        page.allowcopy->setChecked(false);
        QCOMPARE(page.pdfpasswordoptions->currentIndex(), 2);
        QVERIFY(!page.allowcopy->isChecked());

        // A loader that restored them applies the rule again for the row shown.
        page.applyPdfVersionRule();
        QCOMPARE(page.allowcopy->isChecked(), applies);
        QCOMPARE(page.pdfpasswordoptions->currentIndex(), applies ? 0 : 2);
    }

    // Switches each password field to plain text and back. The spaces around the typed text show
    // that toggling neither trims nor clears it. The input method hint is checked last, once the
    // mask is back, because changing the echo mode also changes the hints.
    void passwordsAreMaskedUnlessShown()
    {
        PreferencesPage page(nullptr);
        for (auto [field, show] : {std::pair{page.pdfuserpassword, page.showuserpassword},
                                   std::pair{page.pdfmasterpassword, page.showmasterpassword}}) {
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QTest::keyClicks(field, " s3cret ");
            show->setChecked(true);
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            show->setChecked(false);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QCOMPARE(field->text(), QString(" s3cret "));
            QVERIFY(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        }
    }

    // Caption font and colour ---------------------------------------------------

    void captionFontRowsFollowTheRule()
    {
        // The three fixed names come first and the rest keep their order. "Al Bayan", "AL NILE"
        // and "Royal Serif" are left out: all three contain "al " in some mix of case, while
        // "Alpha" has no space there and stays. "courier" repeats "Courier" apart from case, and
        // the second "Inter" repeats the first, so both go.
        const QStringList installed{"Al Bayan", "DejaVu Sans", "AL NILE", "Royal Serif",
                                    "Alpha",    "courier",     "Inter",   "Inter"};
        QCOMPARE(PreferencesPage::captionFontRows(installed),
                 QStringList({"Courier", "Helvetica", "Times", "DejaVu Sans", "Alpha", "Inter"}));
    }

    void captionFontListIsFilledOnceAndChosenByName()
    {
        PreferencesPage page(nullptr);
        QStringList rows;
        for (int i = 0; i < page.textfonttype->count(); ++i)
            rows << page.textfonttype->itemText(i);
        // The expected rows come from the fonts of the machine running the test, so the comparison
        // holds whatever is installed. Just the first three names are fixed.
        QCOMPARE(rows, PreferencesPage::captionFontRows(QFontDatabase::families()));
        QCOMPARE(rows.mid(0, 3), QStringList({"Courier", "Helvetica", "Times"}));
        QCOMPARE(page.captionFontName(), QString("Courier"));

        // The last row exists on any machine, which makes it a usable target without naming an
        // installed font.
        const QString last = rows.last();
        QVERIFY(page.setCaptionFontByName(last));
        QCOMPARE(page.captionFontName(), last);
        QVERIFY(page.setCaptionFontByName("helvetica"));
        QCOMPARE(page.captionFontName(), QString("Helvetica"));
        // An unknown name is refused with false and leaves the earlier choice in place.
        QVERIFY(!page.setCaptionFontByName("No Such Face"));
        QCOMPARE(page.captionFontName(), QString("Helvetica"));
    }

    void captionColourIsPickedFromTheButtonOrTheSwatch()
    {
        PreferencesPage page(nullptr);
        page.show();
        page.activateWindow();
        // The focus check further down needs an active window; hasFocus() is false in one that is
        // not.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QCOMPARE(page.captionColor(), QColor(Qt::black));

        QList<Request> requests;
        QVariant answer = QColor(255, 0, 0);
        // Stands in for the colour dialog: it records what was asked and returns the current
        // answer. Both are captured by reference, so the test changes the next reply by assigning
        // to answer, without installing the responder again.
        platform::dialogs::setResponder([&](const Request &r) {
            requests << r;
            return answer;
        });
        page.fontcolorbtn->click();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, Request::Color);
        QCOMPARE(requests[0].title, QString("Please Pick the Text Color"));
        QCOMPARE(requests[0].initialColor, QColor(Qt::black));
        QCOMPARE(page.textcaptioncolor->fillColor(), QColor(255, 0, 0));
        QCOMPARE(page.captionColor(), QColor(255, 0, 0));

        // The swatch opens the same picker, starting at its colour; a
        // half-transparent pick fills the swatch so, while runs draw opaque.
        answer = QColor(30, 144, 255, 128);
        QTest::mouseClick(page.textcaptioncolor, Qt::LeftButton);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].initialColor, QColor(255, 0, 0));
        // The swatch keeps the alpha of 128, while captionColor() must return the same colour at
        // full opacity. QColor compares alpha too, so the two expectations really differ.
        QCOMPARE(page.textcaptioncolor->fillColor(), QColor(30, 144, 255, 128));
        QCOMPARE(page.captionColor(), QColor(30, 144, 255));
        // Closing the picker puts the focus on "Select Color", whoever opened it.
        QVERIFY(page.fontcolorbtn->hasFocus());

        // A cancelled picker changes nothing.
        answer = QVariant();
        page.fontcolorbtn->click();
        QCOMPARE(page.captionColor(), QColor(30, 144, 255));

        page.setCaptionColor(QColor(1, 2, 3));
        QCOMPARE(page.captionColor(), QColor(1, 2, 3));
    }

    // Offset fields --------------------------------------------------------------

    void offsetKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // The caret position before the key is handled; the text beside it is likewise what the
        // field holds before the key.
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("swallowed");
        QTest::newRow("digit") << "7"
                               << "12" << 2 << false;
        QTest::newRow("first point") << "."
                                     << "12" << 2 << false;
        QTest::newRow("second point") << "."
                                      << "12.5" << 4 << true;
        // The text counts as it stands, although the key would replace the selected point: the
        // function is given no selection, just the text and a position.
        QTest::newRow("point over a selected point") << "."
                                                     << "1.5" << 0 << true;
        QTest::newRow("minus at the start") << "-"
                                            << "12.5" << 0 << false;
        QTest::newRow("minus elsewhere") << "-"
                                         << "12.5" << 2 << true;
        // Position 0 alone is not enough for a minus; the text must not hold one already.
        QTest::newRow("second minus at the start") << "-"
                                                   << "-12" << 0 << true;
        QTest::newRow("letter") << "a"
                                << "" << 0 << true;
        QTest::newRow("space") << " "
                               << "" << 0 << true;
        QTest::newRow("plus") << "+"
                              << "" << 0 << true;
        QTest::newRow("comma") << ","
                               << "1" << 1 << true;
        // Editing and arrow keys are passed as single characters too, since the function takes a
        // QChar. They have their own outcomes, and Down is the one of these six that is swallowed.
        QTest::newRow("backspace") << QString(QChar(offsetkeys::kBackspace)) << "1" << 1 << false;
        QTest::newRow("forward delete") << QString(QChar(offsetkeys::kForwardDelete)) << "1" << 0 << false;
        QTest::newRow("left") << QString(QChar(offsetkeys::kLeftArrow)) << "1" << 1 << false;
        QTest::newRow("right") << QString(QChar(offsetkeys::kRightArrow)) << "1" << 0 << false;
        QTest::newRow("up") << QString(QChar(offsetkeys::kUpArrow)) << "1" << 0 << false;
        QTest::newRow("down") << QString(QChar(offsetkeys::kDownArrow)) << "1" << 0 << true;
    }

    void offsetKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(bool, swallowed);
        QCOMPARE(offsetkeys::swallowed(key.at(0), text, position), swallowed);
    }

    void offsetFieldsFilterWhatIsTyped()
    {
        PreferencesPage page(nullptr);
        for (QLineEdit *field :
             {page.textxalignment, page.textyalignment, page.watermarkxalignment, page.watermarkyalignment}) {
            field->clear();
            // The letter, the space and the second point are dropped one by one as they are typed,
            // which leaves "12.5" with the caret at position 4.
            QTest::keyClicks(field, "1a2 .5.");
            QCOMPARE(field->text(), QString("12.5"));
            QTest::keyClick(field, Qt::Key_Home); // swallowed: the caret stays at the end
            QTest::keyClick(field, '-');
            QCOMPARE(field->text(), QString("12.5"));
            // Four steps left bring the caret from 4 to 0, the one place where a minus is
            // accepted. The caret then stands after it, so Backspace removes the minus again.
            QTest::keyClick(field, Qt::Key_Left);
            QTest::keyClick(field, Qt::Key_Left);
            QTest::keyClick(field, Qt::Key_Left);
            QTest::keyClick(field, Qt::Key_Left);
            QTest::keyClick(field, '-');
            QCOMPARE(field->text(), QString("-12.5"));
            QTest::keyClick(field, Qt::Key_Backspace);
            QCOMPARE(field->text(), QString("12.5"));
            // Pasted text is not filtered.
            field->selectAll();
            field->insert("x9");
            QCOMPARE(field->text(), QString("x9"));
        }
    }

    void offsetFieldsTestKeysHeldWithModifiers_data()
    {
        QTest::addColumn<char>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("held");
        QTest::addColumn<QString>("expected"); // the field held "12.5" with the caret at the end
        QTest::newRow("Alt letter") << 'a' << Qt::KeyboardModifiers(Qt::AltModifier) << "12.5";
        QTest::newRow("Meta letter") << 'a' << Qt::KeyboardModifiers(Qt::MetaModifier) << "12.5";
        QTest::newRow("Control Alt letter") << 'a' << (Qt::ControlModifier | Qt::AltModifier) << "12.5";
        QTest::newRow("Alt second point") << '.' << Qt::KeyboardModifiers(Qt::AltModifier) << "12.5";
        // Alt alone does not block a key: what would be allowed without it is still inserted, here
        // after the last digit.
        QTest::newRow("Alt digit") << '7' << Qt::KeyboardModifiers(Qt::AltModifier) << "12.57";
        // Shortcuts insert nothing and pass: select all, then a digit replaces the text.
        QTest::newRow("Control A") << 'a' << Qt::KeyboardModifiers(Qt::ControlModifier) << "3";
    }

    void offsetFieldsTestKeysHeldWithModifiers()
    {
        QFETCH(char, key);
        QFETCH(Qt::KeyboardModifiers, held);
        QFETCH(QString, expected);
        PreferencesPage page(nullptr);
        for (QLineEdit *field :
             {page.textxalignment, page.textyalignment, page.watermarkxalignment, page.watermarkyalignment}) {
            field->setText("12.5");
            field->end(false);
            QTest::keyClick(field, key, held);
            // Select all leaves the text as it was, so a second key shows whether it took place:
            // "3" if the shortcut passed, "12.53" if it was swallowed. The comparison is exact, so
            // Control with Alt does not come here; that pair is filtered like typing.
            if (held == Qt::ControlModifier)
                QTest::keyClick(field, '3');
            QCOMPARE(field->text(), expected);
        }
    }

    // Splitter ---------------------------------------------------------------------

    void splitterStandsBetweenTheColumns()
    {
        PreferencesPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        platform::WindowSplitter *bar = page.WindowSplitter1;
        QCOMPARE(bar->x(), 538);
        QCOMPARE(bar->MinBeforeArea(), 545);
        QCOMPARE(bar->MinAfterArea(), 545);
        // At the smallest window only 538 to 545 keep both columns' minimums.
        QCOMPARE(bar->moveBy(50), 7);
        QCOMPARE(page.GroupBox8->width(), 514 + 7);
        QCOMPARE(page.GroupBox9->width(), 514 + 7);
        QCOMPARE(page.GroupBox11->width(), 514 + 7);
        QCOMPARE(page.GroupBox5->x(), 570 + 7);
        QCOMPARE(page.GroupBox6->x(), 570 + 7);
        QCOMPARE(page.GroupBox10->x(), 570 + 7);
        QCOMPARE(bar->moveBy(-50), -7);
        page.resize(1310, 591);
        // After a resize the bar's exact place is left open, but it must keep its gap of 12 to the
        // left column. At the starting size that is 12 + 514 + 12 = 538.
        QCOMPARE(bar->x(), page.GroupBox8->x() + page.GroupBox8->width() + 12);
    }
};

QTEST_MAIN(PreferencesPageTest)
#include "tst_preferencespage.moc"
