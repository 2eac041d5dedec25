// The watermark picture: choosing, replacing, clearing and restoring it, with
// its copy "thewatermark.png" in the application-data folder, and the pictures
// it refuses (undecodable, too large by their declared size) without touching
// the previous one.

#include "app/appdata.h"
#include "app/gui/App.h"
#include "platform/gui/dialogs.h"
#include "settings/gui/preferencespage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using platform::dialogs::Request;

namespace
{

// A file that cannot be opened reads as an empty array, exactly like an empty file, so the
// comparisons below tell contents apart but not a missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bitwise CRC-32 as PNG uses it: the register starts with all bits set, each byte goes in lowest
// bit first, and the result is inverted at the end.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper 24 bits of the register too.
        crc ^= quint8(c);
        // The subtraction turns the lowest bit into a mask, all ones or zero, so the polynomial is
        // applied only when a set bit is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk: length, type, body, checksum. The length counts the body alone, while the
// checksum covers type and body. The 13-byte IHDR body thus gives a length of 13 and a chunk of 4
// + 4 + 13 + 4 = 25 bytes.
QByteArray chunk(const char *type, const QByteArray &body)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    const QByteArray typed = QByteArray(type) + body;
    out += typed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return out + crc;
}

// A PNG whose header declares `width` x `height` RGBA pixels, with only a few
// bytes of image data behind it: cheap to write, ruinous to decode.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // Width and height take four bytes each, then come depth and colour type; the last three bytes
    // stay zero, the standard values for compression, filter and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    // The checksums are correct, so a reader can accept the header and learn the declared size
    // from it.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", QByteArray::fromHex("789c6300000000010001")) + chunk("IEND", {});
}

} // namespace

// Drives a real PreferencesPage through its buttons while a responder stands in for the dialogs.
// Each test compares three places that must agree: the picture held by App, the copy on disk and
// the preview label.
class WatermarkTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first test; the pictures made here are shared by all tests, which only
    // read them.
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Half-transparent red, 300 x 200, with a text chunk that the copy keeps.
        QImage red(300, 200, QImage::Format_ARGB32);
        red.fill(QColor(255, 0, 0, 128));
        red.setText("Comment", "kept in the copy");
        QVERIFY(red.save(file("red.png"), "PNG"));
        QImage blue(50, 40, QImage::Format_ARGB32);
        blue.fill(QColor(0, 0, 255));
        QVERIFY(blue.save(file("blue.png"), "PNG"));
        // The format argument decides the encoding, so the .png ending has no effect on the bytes.
        QVERIFY(blue.save(file("photo.png"), "JPG")); // a JPEG under a PNG name
        write("notes.png", "not a picture at all");
        // At four bytes a pixel this would take 40 GB to decode.
        write("wide.png", pngDeclaring(100000, 100000)); // a side beyond the limit
        // 15000 x 15000 is 225 million pixels, about 900 MB at four bytes each.
        write("square.png", pngDeclaring(15000, 15000)); // each side fits, the total does not
    }

    // Runs before every test and data row. The folder and the held picture are both reset, since a
    // new page can restore a picture from the copy. m_requests is not emptied, which is why tests
    // look only at its last entry.
    void init()
    {
        QDir(appdata::folder()).removeRecursively();
        App::instance()->thewatermark = QImage();
        m_messages.clear();
        m_answer = QVariant();
        // Messages are recorded and answered at once; any other request gets m_answer, where an
        // invalid QVariant stands for a cancelled dialog.
        platform::dialogs::setResponder([this](const Request &r) -> QVariant {
            if (r.kind == Request::Message) {
                m_messages << r.text;
                return true;
            }
            m_requests << r;
            return m_answer;
        });
    }

    // The responder captures this object, so it must not stay installed once the tests are over.
    void cleanup() { platform::dialogs::setResponder({}); }

    // Follows one page through red, blue and no picture. The expected preview height is 118 * 200
    // / 300 = 78.67, cut to 78.
    void chooseReplaceAndClear()
    {
        PreferencesPage page(nullptr);
        QVERIFY(page.watermarkImage().isNull());
        const QString copy = PreferencesPage::watermarkCopyPath();

        choose(page, file("red.png"));
        QCOMPARE(m_requests.last().kind, Request::OpenFiles);
        QCOMPARE(m_requests.last().title, QString("Select PNG Watermark Picture"));
        QVERIFY(!m_requests.last().multiple);
        QVERIFY(m_messages.isEmpty());
        const QImage held = App::instance()->thewatermark;
        QCOMPARE(held.size(), QSize(300, 200));
        QCOMPARE(held.pixelColor(10, 10).alpha(), 128); // transparency kept
        QCOMPARE(readAll(copy), readAll(file("red.png")));
        // The preview is shrunk to its 118 points with its proportions kept.
        QCOMPARE(page.watermarkpic->pixmap().size(), QSize(118, 78));

        // The run's copy is a value: replacing or clearing leaves it whole.
        const QImage takenByARun = page.watermarkImage();

        choose(page, file("blue.png"));
        QCOMPARE(App::instance()->thewatermark.size(), QSize(50, 40));
        QCOMPARE(readAll(copy), readAll(file("blue.png")));
        // Replacing overwrites the one copy under its fixed name and leaves no other file beside
        // it.
        QCOMPARE(QDir(appdata::folder()).entryList(QDir::Files), QStringList{"thewatermark.png"});
        // A picture smaller than the preview is not enlarged.
        QCOMPARE(page.watermarkpic->pixmap().size(), QSize(50, 40));

        page.NSButtonControlMBS1->click();
        QVERIFY(!QFile::exists(copy));
        QVERIFY(App::instance()->thewatermark.isNull());
        QVERIFY(page.watermarkImage().isNull());
        QVERIFY(page.watermarkpic->pixmap().isNull());
        QCOMPARE(takenByARun.size(), QSize(300, 200));
        QCOMPARE(takenByARun.pixelColor(0, 0), QColor(255, 0, 0, 128));

        // Clearing again, and with no application-data folder, is silent.
        QDir(appdata::folder()).removeRecursively();
        page.NSButtonControlMBS1->click();
        QVERIFY(QFileInfo(appdata::folder()).isDir());
        QVERIFY(m_messages.isEmpty());
    }

    // Source and destination are the same file here; emptying or removing the destination before
    // reading the source would lose the picture.
    void choosingTheKeptCopyItselfKeepsIt()
    {
        PreferencesPage page(nullptr);
        choose(page, file("red.png"));
        const QString copy = PreferencesPage::watermarkCopyPath();
        choose(page, copy);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(readAll(copy), readAll(file("red.png")));
        QCOMPARE(App::instance()->thewatermark.size(), QSize(300, 200));
    }

    void refusedPicturesLeaveThePreviousOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("words");
        QTest::newRow("not a picture") << "notes.png"
                                       << "could not be read as a PNG picture";
        QTest::newRow("JPEG under a PNG name") << "photo.png"
                                               << "could not be read as a PNG picture";
        QTest::newRow("side too long") << "wide.png"
                                       << "too large to use as a watermark";
        QTest::newRow("too many pixels") << "square.png"
                                         << "too large to use as a watermark";
    }

    void refusedPicturesLeaveThePreviousOne()
    {
        QFETCH(QString, name);
        QFETCH(QString, words);
        PreferencesPage page(nullptr);
        choose(page, file("blue.png"));
        const QPixmap previewBefore = page.watermarkpic->pixmap();

        choose(page, file(name));
        // init() emptied the list and choosing blue.png adds nothing, so the one message belongs
        // to the refused file.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().contains(words), qPrintable(m_messages.first()));
        QVERIFY(m_messages.first().contains(name));
        QCOMPARE(App::instance()->thewatermark.size(), QSize(50, 40));
        QCOMPARE(readAll(PreferencesPage::watermarkCopyPath()), readAll(file("blue.png")));
        // Equal cache keys mean the label still has the very same pixmap, not a redrawn one that
        // looks alike.
        QCOMPARE(page.watermarkpic->pixmap().cacheKey(), previewBefore.cacheKey());
    }

    void cancelChangesNothingAndTheDialogStartsInTheLastFolder()
    {
        PreferencesPage page(nullptr);
        choose(page, file("blue.png"));
        // The Pictures folder whether or not it is there: the dialog looks,
        // never the window.
        QCOMPARE(m_requests.last().startDir,
                 QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));

        QString shared = m_files.path();
        page.useLastFolder(&shared);
        // choose() left blue.png as the answer, so it has to be reset for the next click to count
        // as cancelled.
        m_answer = QVariant();
        page.selectwatermarkbtn->click();
        QCOMPARE(m_requests.last().startDir, m_files.path());
        QCOMPARE(shared, m_files.path()); // the watermark dialog leaves it
        QCOMPARE(App::instance()->thewatermark.size(), QSize(50, 40));
        QCOMPARE(readAll(PreferencesPage::watermarkCopyPath()), readAll(file("blue.png")));
    }

    void transparencyRedrawsThePreview()
    {
        PreferencesPage page(nullptr);
        choose(page, file("blue.png"));
        QCOMPARE(page.watermarkpic->pixmap().toImage().pixelColor(5, 5).alpha(), 255);
        page.watermarktransparencyslider->setValue(75);
        QCOMPARE(page.watermarktransparency->text(), QString("75"));
        // 75 percent transparency leaves a quarter of the opacity, 255 * 0.25 = 63.75; the
        // tolerance of 2 allows for rounding while drawing.
        QVERIFY(qAbs(page.watermarkpic->pixmap().toImage().pixelColor(5, 5).alpha() - 64) <= 2);
        // The held picture itself stays opaque: runs apply their own transparency.
        QCOMPARE(App::instance()->thewatermark.pixelColor(5, 5).alpha(), 255);
    }

    void aRestartRestoresTheKeptPicture()
    {
        {
            PreferencesPage page(nullptr);
            choose(page, file("red.png"));
        }
        // With the first page gone and the held picture emptied, only the copy on disk can bring
        // it back when the next page is constructed.
        App::instance()->thewatermark = QImage();
        PreferencesPage restarted(nullptr);
        QCOMPARE(App::instance()->thewatermark.size(), QSize(300, 200));
        QVERIFY(!restarted.watermarkpic->pixmap().isNull());

        // A kept copy that no longer decodes leaves no watermark, quietly.
        App::instance()->thewatermark = QImage();
        write(PreferencesPage::watermarkCopyPath(), "damaged");
        PreferencesPage damaged(nullptr);
        QVERIFY(App::instance()->thewatermark.isNull());
        QVERIFY(damaged.watermarkpic->pixmap().isNull());
        QVERIFY(m_messages.isEmpty());
    }

private:
    QString file(const QString &name) const { return m_files.filePath(name); }

    // Takes a bare name inside the temporary folder or an absolute path as it is, which lets a
    // test overwrite the kept copy. A failed QVERIFY marks the test as failed but returns only
    // from this helper.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(QFileInfo(name).isAbsolute() ? name : file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The answer must be set before the click, because the dialog is requested during it. It stays
    // set afterwards, so another click would pick the same file again.
    void choose(PreferencesPage &page, const QString &path)
    {
        m_answer = QStringList{path};
        page.selectwatermarkbtn->click();
    }

    QTemporaryDir m_files;
    QStringList m_messages;
    QList<Request> m_requests;
    QVariant m_answer;
};

int main(int argc, char **argv)
{
    // The application must exist before any page is made, and the tests reach it through
    // App::instance(), so an App is built here in place of the standard Qt test main.
    App app(argc, argv);
    WatermarkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermark.moc"
