// "Watermark Settings": the picture stamped on output pages, its preview, and
// its place, pages, size, transparency and offsets.
//
// The picture lives in memory as the shared picture the application object
// hands in (its `thewatermark`), which runs take a copy of, and on disk as "thewatermark.png" in the
// application-data folder, the only way a choice survives a restart. A new
// picture is checked before anything changes: its declared size first, then
// whether it decodes; a refused picture leaves the previous one in place.

#include "app/appdata.h"
#include "platform/gui/dialogs.h"
#include "platform/publisher.h"
#include "platform/textnumber.h"
#include "settings/gui/preferencespage.h"
#include "ui/shared/offsetkeyfilter.h"
#include "ui/shared/pagecontrols.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>

using namespace pagecontrols;

namespace
{

// Saving, clearing and restoring all reach the file by this name through watermarkCopyPath();
// under a new name, a copy kept earlier would no longer be found.
const QString kCopyName = QStringLiteral("thewatermark.png");

// Biggest picture taken as a watermark, checked before it is decoded.
constexpr int kMaxSide = 20000;
// Limits the area as well as the sides: 20000 x 3000 is exactly 60 million and passes, 20000 x
// 3001 does not. At 4 bytes a pixel the largest picture takes about 240 MB.
constexpr qint64 kMaxPixels = 60'000'000;

// readWatermark fills one of the two: a picture with an empty problem, or a null picture with a
// message. Callers test the problem before they use the picture.
struct Decoded {
    QImage image;
    QString problem; // in the user's words; empty when the picture is usable
};

// Reads a PNG picture, refusing one whose declared size would take more
// memory than a watermark may before a single pixel is decoded.
Decoded readWatermark(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QImageReader reader(path, "png");
    // With detection off, only the PNG reader is tried, so a JPEG renamed to end in ".png" is
    // refused.
    reader.setAutoDetectImageFormat(false);
    // Taken from the file's header; it is invalid when the file is missing or is not a PNG.
    const QSize size = reader.size();
    if (!size.isValid())
        return {{},
                QStringLiteral("The file \"%1\" could not be read as a PNG picture. "
                               "The watermark was not changed.")
                    .arg(name)};
    // The sides are tested first, so the product is at most 400 million. A picture of 10000 x 7000
    // passes on its sides and is refused for its 70 million pixels.
    if (size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        return {{},
                QStringLiteral("The picture \"%1\" is too large to use as a watermark (%2 x %3 pixels; "
                               "at most %4 pixels a side and %5 million pixels in all). "
                               "The watermark was not changed.")
                    .arg(name)
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kMaxSide)
                    .arg(kMaxPixels / 1'000'000)};
    QImage image = reader.read();
    // A sound header can stand before damaged or cut-off data, so the decoding needs a check of
    // its own.
    if (image.isNull())
        return {{},
                QStringLiteral("The file \"%1\" could not be read as a PNG picture. "
                               "The watermark was not changed.")
                    .arg(name)};
    // Colour and transparency kept; one pixel format for every reader.
    return {image.convertToFormat(QImage::Format_ARGB32), {}};
}

// Copies `source` byte for byte to `destination`, published whole.
bool copyFile(const QString &source, const QString &destination, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    platform::PendingFile out(destination);
    // Copies in pieces of 1 MiB, so the size of the file does not decide how much memory the copy
    // takes; 2.5 MiB goes through in three pieces.
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        // read() gives an empty array both at the end and on failure, and error() tells them
        // apart. Without this test a failed read could pass for data and end in a partial copy
        // being published.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = in.errorString();
            return false;
        }
        if (const platform::Status written = out.write(chunk); !written) {
            *error = written.message();
            return false;
        }
    }
    // Reached only when all pieces were written; the failures above return before it, so they
    // publish nothing.
    if (const auto published = out.publish(); !published) {
        *error = published.message();
        return false;
    }
    return true;
}

bool samePath(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath() resolves links and is empty for a file that does not exist. Without the
    // empty test, two missing files would count as the same one.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

QStringList PreferencesPage::watermarkSizes()
{
    QStringList rows{"As Is"};
    // Row and percentage go together: row 3 reads "Not More than 30% of the Page", and "Same Size
    // As Page" is row 10.
    for (int percent = 10; percent <= 90; percent += 10)
        rows << QStringLiteral("Not More than %1% of the Page").arg(percent);
    rows << QStringLiteral("Same Size As Page");
    return rows;
}

QString PreferencesPage::watermarkCopyPath()
{
    return QDir(appdata::folder()).filePath(kCopyName);
}

void PreferencesPage::createWatermarkSettings()
{
    GroupBox11 = group(this, "GroupBox11", {12, 452, 514, 168}, LTRB);

    selectwatermarkbtn =
        button(GroupBox11, "selectwatermarkbtn", "Select PNG Watermark", {22, 592, 172, 21}, LT);
    connect(selectwatermarkbtn, &QPushButton::clicked, this, &PreferencesPage::selectwatermarkbtn_Pressed);
    Label36 = label(GroupBox11, "Label36", "Appear On", {150, 519, 89, 20}, LT);
    Label47 = label(GroupBox11, "Label47", "Alignment", {150, 474, 79, 20}, LT);
    watermarkappearon = popup(GroupBox11, "watermarkappearon", pageRules(), {268, 518, 247, 24}, LTR);
    watermarkalignment =
        popup(GroupBox11, "watermarkalignment", watermarkPositions(), {268, 476, 247, 20}, LTR);
    Label48 = label(GroupBox11, "Label48", "Resize To", {150, 543, 89, 20}, LT);
    watermarkresizeto = popup(GroupBox11, "watermarkresizeto", watermarkSizes(), {268, 542, 247, 24}, LTR);
    Label49 = label(GroupBox11, "Label49", "Transparency(%)", {150, 565, 111, 38}, LT);
    Label49->setWordWrap(true);
    Label49->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    watermarktransparencyslider =
        slider(GroupBox11, "watermarktransparencyslider", 0, {268, 568, 247, 23}, LTR);
    watermarktransparency = field(GroupBox11, "watermarktransparency", "0", {454, 592, 62, 22}, TR);
    watermarktransparency->setReadOnly(true);
    NSButtonControlMBS1 =
        button(GroupBox11, "NSButtonControlMBS1", "Clear Watermark", {223, 592, 180, 20}, LT);
    connect(NSButtonControlMBS1, &QPushButton::clicked, this, &PreferencesPage::NSButtonControlMBS1_Pressed);
    watermarkyalignment = field(GroupBox11, "watermarkyalignment", "0", {436, 497, 80, 22}, TR);
    offsetkeys::install(watermarkyalignment);
    Label51 = label(GroupBox11, "Label51", "Y Padding", {353, 498, 77, 20}, TR);
    watermarkxalignment = field(GroupBox11, "watermarkxalignment", "0", {268, 497, 80, 22}, TR);
    offsetkeys::install(watermarkxalignment);
    Label52 = label(GroupBox11, "Label52", "X Padding", {150, 498, 89, 20}, TR);

    watermarkpic = new QLabel(GroupBox11);
    watermarkpic->setObjectName("watermarkpic");
    platform::place(watermarkpic, 22, 475, 118, 118, LT);
    watermarkpic->setAlignment(Qt::AlignCenter);
    watermarkpic->setAccessibleName(QStringLiteral("Watermark picture"));

    Label101 = heading(GroupBox11, "Label101", "Watermark Settings", {24, 454, 207, 20});

    labels(Label36, watermarkappearon);
    labels(Label47, watermarkalignment);
    labels(Label48, watermarkresizeto);
    labels(Label49, watermarktransparencyslider, watermarktransparency);
    labels(Label52, watermarkxalignment);
    labels(Label51, watermarkyalignment);

    connect(watermarktransparencyslider, &QSlider::valueChanged, this, [this](int value) {
        // The field is written before the redraw because applytransparencyview() reads the
        // transparency from the field; the other way round, the preview would lag one step behind.
        watermarktransparency->setText(QString::number(value));
        applytransparencyview();
    });
}

namespace
{
// One pointer for all pages, without ownership. The picture must live for as long as it is set
// here, or heldWatermark() would give a dangling reference.
QImage *sharedWatermark = nullptr;
}

void PreferencesPage::shareWatermark(QImage *picture)
{
    // Only the pointer changes: no picture is carried over from a page's own image, and no preview
    // is redrawn.
    sharedWatermark = picture;
}

QImage &PreferencesPage::heldWatermark() const
{
    // Looked up at each call, so a change of the shared picture takes effect at once. The result
    // is writable though the method is const, which is why m_ownWatermark is mutable.
    return sharedWatermark ? *sharedWatermark : m_ownWatermark;
}

QImage PreferencesPage::watermarkImage() const
{
    // QImage shares its pixels until one side changes, so the copy is cheap, and replacing the
    // held picture later leaves it as it was.
    return heldWatermark();
}

void PreferencesPage::applytransparencyview()
{
    const QImage &held = heldWatermark();
    if (held.isNull())
        return;
    // Shrunk to the viewer with its proportions kept, never enlarged.
    const QSize box = watermarkpic->size();
    // One side over the limit is enough to shrink: in a 118 x 118 viewer, 400 x 200 becomes 118 x
    // 59, while 100 x 50 is shown as it is.
    const QImage fitted = held.width() > box.width() || held.height() > box.height()
                              ? held.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : held;
    // Bounded so that the opacity stays between 0 and 1; a transparency of 30 draws at 0.7.
    const int transparency = qBound(0, platform::leadingInt(watermarktransparency->text()), 100);
    // Drawn into a fresh image, so the held picture keeps its full strength and repeated slider
    // moves do not fade it further.
    QImage shown(fitted.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show through wherever the picture is
    // transparent.
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    painter.setOpacity(1.0 - transparency / 100.0);
    painter.drawImage(0, 0, fitted);
    painter.end();
    watermarkpic->setPixmap(QPixmap::fromImage(shown));
}

void PreferencesPage::selectwatermarkbtn_Pressed()
{
    const QString start =
        m_dialogFolder.startOr(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    const QStringList chosen =
        platform::dialogs::chooseOpenFiles(this, QStringLiteral("Select PNG Watermark Picture"), start,
                                           QStringLiteral("PNG (*.png *.PNG)"), false);
    if (chosen.isEmpty())
        return;
    // An empty result does not stop the choice: the picture can still be used until the program
    // ends, and only keeping it fails further down.
    const QString folder = appdata::ensureFolder();
    const QString path = chosen.first();

    const Decoded decoded = readWatermark(path);
    if (!decoded.problem.isEmpty()) {
        platform::dialogs::message(this, decoded.problem);
        return;
    }
    // From here on the new picture is in use, whatever becomes of the copy on disk.
    heldWatermark() = decoded.image;
    applytransparencyview();

    // Choosing the kept copy itself leaves it as it is.
    const QString copy = watermarkCopyPath();
    if (samePath(path, copy))
        return;
    // This text is used when the folder is missing, as copyFile() is then not called. When
    // copyFile() itself fails, it puts its own reason in its place.
    QString error = QStringLiteral("the application-data folder could not be made");
    if (folder.isEmpty() || !copyFile(path, copy, &error))
        platform::dialogs::message(this, QStringLiteral("The watermark is set, but it could not be kept for "
                                                        "the next start: %1.")
                                             .arg(error));
}

void PreferencesPage::NSButtonControlMBS1_Pressed()
{
    appdata::ensureFolder();
    QFile copy(watermarkCopyPath());
    // remove() also fails for a file that is not there, so the existence test keeps clearing
    // without a kept copy from raising a message. A failed removal still lets the picture in
    // memory be cleared below.
    if (copy.exists() && !copy.remove())
        platform::dialogs::message(this, QStringLiteral("The kept watermark picture could not be removed and "
                                                        "will return at the next start: %1.")
                                             .arg(copy.errorString()));
    // The preview has to be emptied here, because applytransparencyview() returns early for a null
    // picture and would leave the old one showing.
    watermarkpic->clear();
    heldWatermark() = QImage();
}

// Brings the kept copy back into memory and into the preview. It passes the same checks as a newly
// chosen file, but a refusal gives no message here.
void PreferencesPage::watermarkpic_Opening()
{
    appdata::ensureFolder();
    const QString copy = watermarkCopyPath();
    if (!QFileInfo::exists(copy))
        return;
    // A kept copy that no longer reads leaves no watermark; the empty preview shows it.
    const Decoded decoded = readWatermark(copy);
    if (!decoded.problem.isEmpty())
        return;
    // Set before the redraw, which takes its picture from heldWatermark().
    heldWatermark() = decoded.image;
    applytransparencyview();
}
