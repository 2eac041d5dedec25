/*
 * Checks how MASHelper reads values from a property list and how it asks a yes/no question. The
 * plist cases write their bytes to a temporary folder and read them back by path, while the bundle
 * tests ask for values of the application's own Info.plist, also from several threads at once. The
 * question is tested by two routes: a responder installed in platform::dialogs answers instead of
 * a box, or a real QMessageBox is shown and answered with a key. An installed responder outlives
 * the call it was meant for, so the test that sets one must also clear it.
 */
#include "app/gui/mashelper_dialog.h"
#include "app/mashelper.h"
#include "platform/gui/dialogs.h"
#include "support/messagebox.h"
#include "support/qstringprint.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

// Truncate makes repeated calls with one folder replace the same Info.plist. The local QFile is
// closed as the function returns, so the bytes are flushed before the caller opens the path.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath("Info.plist");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

struct PlistCase {
    const char *name;
    QByteArray content;
    QString key;
    QString expected;
};

// Each piece ends with a line feed, so the first key of a case starts on a line of its own, which
// the line-based lookup depends on.
const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
const QByteArray footer = "</dict>\n</plist>\n";

} // namespace

// The cases fix a line-based reading, not an XML one: the key must fill its line, and the next
// line is trimmed and then cut by the lengths of the two tags, 8 characters in front and 9 behind.
// So <STRING>abc</STRING> is expected to give abc, while <true/>, with 7 characters, is shorter
// than the 17 to be cut and gives an empty string.
TEST(PlistValue, ReadsTheLineAfterTheKeyLine)
{
    const std::vector<PlistCase> cases = {
        {"tab indented", header + "\t<key>CFBundleIdentifier</key>\n\t<string>com.x.y</string>\n" + footer,
         "CFBundleIdentifier", "com.x.y"},
        {"space indented, inner blanks kept",
         header + "    <key>Name</key>\n      <string> a b </string>  \n" + footer, "Name", " a b "},
        {"key line in other letter case",
         header + "<KEY>cfbundleidentifier</KEY>\n<string>id</string>\n" + footer, "CFBundleIdentifier",
         "id"},
        {"blanks around the asked key",
         header + "<key>CFBundleVersion</key>\n<string>4.8.1</string>\n" + footer, "  CFBundleVersion\t",
         "4.8.1"},
        {"empty string element", header + "<key>Empty</key>\n<string></string>\n" + footer, "Empty", ""},
        {"tags not tested, only cut", header + "<key>K</key>\n<STRING>abc</STRING>\n" + footer, "K", "abc"},
        {"key and value on one line do not count",
         header + "<key>K</key><string>wrong</string>\n<key>K</key>\n<string>right</string>\n" + footer, "K",
         "right"},
        {"first of two equal keys",
         header + "<key>K</key>\n<string>one</string>\n<key>K</key>\n<string>two</string>\n", "K", "one"},
        {"windows line ends", "<key>K</key>\r\n<string>v</string>\r\n", "K", "v"},
        {"no line end at the file's end", "<key>K</key>\n<string>last</string>", "K", "last"},
        {"UTF-8 value", header + "<key>K</key>\n<string>F\xc3\xb6lvane</string>\n" + footer, "K",
         QString::fromUtf8("F\xc3\xb6lvane")},
        {"value line shorter than the two tags", header + "<key>Flag</key>\n<true/>\n" + footer, "Flag", ""},
        {"key missing", header + "<key>Other</key>\n<string>x</string>\n" + footer, "K", "Not Found"},
        {"file ends on the key line", "<key>K</key>", "K", "Not Found"},
        {"file ends right after the key line", "<key>K</key>\n", "K", "Not Found"},
        {"empty file", "", "K", "Not Found"},
        {"the value line is never a key line", "<key>A</key>\n<key>K</key>\n<string>v</string>\n", "K", "v"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        EXPECT_EQ(MASHelper::plistvalue(writeFile(dir, c.content), c.key), c.expected) << c.name;
    }
}

TEST(PlistValue, UnreadableFilesGiveNotFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(MASHelper::plistvalue(dir.filePath("missing.plist"), "K"), "Not Found");
    EXPECT_EQ(MASHelper::plistvalue(dir.path(), "K"), "Not Found") << "a folder in place of the file";

    // A huge file is not ours: it is not read into memory.
    QByteArray huge = "<key>K</key>\n<string>v</string>\n";
    // The padding follows a complete key and value, so a reader that looked only at the start of
    // the file would answer "v". "Not Found" therefore shows that the size alone rules the file
    // out.
    huge += QByteArray(2 * 1024 * 1024, 'x');
    EXPECT_EQ(MASHelper::plistvalue(writeFile(dir, huge), "K"), "Not Found");
}

TEST(BundleInfo, ReadsTheBuiltInfoPlist)
{
    EXPECT_EQ(MASHelper::getbundleid(), "com.brindlecote.folvane");
    EXPECT_EQ(MASHelper::getplistinfo(MASHelper::pappversion), QStringLiteral(FOLVANE_VERSION));
    EXPECT_EQ(MASHelper::pappversion, "CFBundleVersion");
    EXPECT_TRUE(MASHelper::getplistinfo("FOLUpdateServer").startsWith("https://"));
    EXPECT_EQ(MASHelper::getplistinfo("NoSuchKey"), "Not Found");
}

TEST(BundleInfo, AnswersTheSameOnManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Sized before any thread starts and never resized, so each thread writes its own element
    // without a lock. The answers are compared only after every thread has been joined.
    std::vector<QString> answers(8);
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&answers, i] {
            for (int n = 0; n < 50; ++n)
                answers[i] = MASHelper::getbundleid();
        });
    for (auto &t : threads)
        t.join();
    for (const QString &answer : answers)
        EXPECT_EQ(answer, "com.brindlecote.folvane");
}

TEST(MessageDlg, AsksTheTrimmedQuestionAndReturnsTheAnswer)
{
    struct Case {
        QVariant answer;
        bool expected;
    };
    // The third case is an invalid QVariant, a responder that gives no answer, and it must count
    // as no.
    for (const Case &c : {Case{true, true}, Case{false, false}, Case{QVariant(), false}}) {
        QList<platform::dialogs::Request> asked;
        platform::dialogs::setResponder([&](const platform::dialogs::Request &r) {
            asked << r;
            return c.answer;
        });
        EXPECT_EQ(MASHelper::messagedlg("  \n Download now ?\r\n "), c.expected);
        // Cleared before the assertion below, which leaves the test on failure: the responder
        // refers to locals of this loop pass and must not outlive them.
        platform::dialogs::setResponder({});
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].kind, platform::dialogs::Request::YesNo);
        EXPECT_EQ(asked[0].text, "Download now ?");
        EXPECT_TRUE(asked[0].title.isEmpty());
    }
}

TEST(MessageDlg, EscapeOnTheRealQuestionMeansNo)
{
    QString shownText;
    QString defaultButton;
    bool withQuestionIcon = false;
    // Set up before messagedlg is called, because that call returns only once the box has been
    // answered.
    testsupport::whenABoxShows([&](QMessageBox *box) {
        shownText = box->text();
        withQuestionIcon = box->icon() == QMessageBox::Question;
        // Without this test, a box with neither a default nor a Yes button would compare null with
        // null and be recorded as "Yes".
        if (box->defaultButton())
            defaultButton = box->button(QMessageBox::Yes) == box->defaultButton() ? "Yes" : "other";
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_FALSE(MASHelper::messagedlg("\tA question?  "));
    EXPECT_EQ(shownText, "A question?");
    EXPECT_TRUE(withQuestionIcon);
    EXPECT_EQ(defaultButton, "Yes");
}
