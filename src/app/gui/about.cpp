/*
 * Builds and shows a single dialog, kept in a pointer that clears itself. showAboutWindow() gets
 * it from About::instance(); the constructor lays out the labels before opening() writes version
 * and year into them and puts the backdrop beneath. A click on bare background only hides the
 * dialog, so its texts stay, while closing deletes it and the next request constructs another.
 */
#include "app/gui/about.h"

#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QUrl>

const QString About::webaddress = QStringLiteral("https://www.brindlecote.example");

namespace
{

const QSize windowSize(320, 366);
const QString picturePath = QStringLiteral(":/images/about_folvane1.svg");
const QColor backdropColor(0xBA, 0xBA, 0xBA, 235);

// WA_DeleteOnClose frees the dialog without telling this code; QPointer then turns null, where a
// plain pointer would dangle and be handed out again.
QPointer<About> &theInstance()
{
    static QPointer<About> about;
    return about;
}

// The picture scaled down to fit `box`, keeping its proportions, never enlarged.
QPixmap fittedPicture(const QString &path, QSize box, qreal pixelRatio)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QSize size = renderer.defaultSize();
    // Shrinks only when a side exceeds the box: 400 x 400 becomes 192 x 192 in a 200 x 192 box,
    // while 100 x 100 stays.
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box, Qt::KeepAspectRatio);
    // Sized in device pixels to stay sharp: 192 x 192 at ratio 2 gives 384 x 384. The ratio is set
    // after drawing, so the picture fills the whole pixmap.
    QPixmap pixmap(size * pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

QLabel *makeLabel(QWidget *parent, const char *name, QRect geometry, int points, bool italic,
                  Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    QFont font = label->font();
    font.setPointSize(points);
    font.setBold(true);
    font.setItalic(italic);
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignVCenter);
    // Black on the light backdrop in light and dark appearance alike.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

} // namespace

void showAboutWindow(QWidget *parent)
{
    About *about = About::instance(parent);
    about->show();
    about->raise();
    about->activateWindow();
}

About *About::instance(QWidget *parent)
{
    // `parent` counts only when a dialog is built; a living one keeps the parent it has.
    if (!theInstance())
        theInstance() = new About(parent);
    return theInstance();
}

About::About(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("About");
    setWindowTitle("About Folvane");
    setFixedSize(windowSize);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The backdrop below the controls is the visible background.
    setAttribute(Qt::WA_TranslucentBackground);
    buildControls();
    opening();

    const QScreen *screen = parent ? parent->screen() : this->screen();
    if (screen) {
        // With an available area of 1440 x 900 at (0, 0) the centre is (719, 449), which puts the
        // top left corner at (560, 267).
        QRect frame(QPoint(), windowSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void About::buildControls()
{
    ImageMBS1 = new QLabel(this);
    ImageMBS1->setObjectName("ImageMBS1");
    ImageMBS1->setGeometry(60, 10, 200, 192);
    ImageMBS1->setAlignment(Qt::AlignCenter);
    ImageMBS1->setFrameShape(QFrame::NoFrame);
    ImageMBS1->setPixmap(fittedPicture(picturePath, ImageMBS1->size(), devicePixelRatio()));

    Label1 = makeLabel(this, "Label1", {68, 203, 192, 20}, 14, true, Qt::AlignLeft);
    Label1->setText("Folvane");
    Label2 = makeLabel(this, "Label2", {10, 330, 310, 20}, 10, true, Qt::AlignHCenter);
    Label3 = makeLabel(this, "Label3", {20, 346, 288, 20}, 10, false, Qt::AlignHCenter);
    Label3->setText(webaddress);
    Label3->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label3->setCursor(Qt::PointingHandCursor);
    // The label takes mouse presses itself for text selection, so the dialog learns of them
    // through this filter.
    Label3->installEventFilter(this);
    version = makeLabel(this, "version", {240, 222, 69, 20}, 12, true, Qt::AlignRight);
    version->setText("Untitled");
}

// Runs once per instance: showing a hidden instance again writes nothing anew.
void About::opening()
{
    version->setText("v" + QCoreApplication::applicationVersion());
    Label2->setText(QString("Copyright © Brindlecote %1").arg(QDate::currentDate().year()));

    m_backdrop = new QWidget(this);
    m_backdrop->setObjectName("backdrop");
    m_backdrop->setGeometry(rect());
    // childAt() skips widgets with this attribute, so a press on the backdrop counts as bare
    // background; without it no click would hide the window.
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_backdrop->setAutoFillBackground(true);
    QPalette palette = m_backdrop->palette();
    palette.setColor(QPalette::Window, backdropColor);
    m_backdrop->setPalette(palette);
    // Created last, the backdrop would otherwise lie on top of the labels.
    m_backdrop->lower();
}

void About::mousePressEvent(QMouseEvent *event)
{
    // Presses on the labels that do not take them arrive here too; only the
    // bare background hides the window.
    if (!childAt(event->position().toPoint()))
        hide();
    event->accept();
}

bool About::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label3 && event->type() == QEvent::MouseButtonPress)
        QDesktopServices::openUrl(QUrl(webaddress));
    return QDialog::eventFilter(watched, event);
}
