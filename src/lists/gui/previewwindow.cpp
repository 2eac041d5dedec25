/*
 * Keeps a single floating window with a zoomable page and two zoom buttons. instance() creates and
 * shows it on demand, setPage() hands the picture to the zoom view, and the buttons drive that
 * same view. Closing deletes the window, which empties the shared pointer that instance() and
 * existing() read.
 */
#include "lists/gui/previewwindow.h"

#include "lists/gui/zoomview.h"
#include "platform/gui/anchor.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace
{
// A QPointer clears itself when its object is destroyed, so after a close the next instance() call
// builds a new window instead of returning a dangling one.
QPointer<previewwindow> &current()
{
    static QPointer<previewwindow> window;
    return window;
}
} // namespace

previewwindow *previewwindow::instance(QWidget *parent)
{
    if (!current()) {
        current() = new previewwindow(parent);
        current()->show();
    }
    return current();
}

previewwindow *previewwindow::existing()
{
    return current();
}

previewwindow::previewwindow(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName("previewwindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Full Page View");
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // The children below are laid out for this size: 890 for the view plus 22 for the buttons
    // makes 912. Change them together.
    resize(912, 482);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    const QFont font = [this] {
        QFont f = this->font();
        f.setBold(true);
        return f;
    }();
    pubup = new QPushButton("+", this);
    pubup->setObjectName("pubup");
    pubup->setFont(font);
    platform::place(pubup, 890, 13, 22, 33, platform::Edges(platform::Edge::Top) | platform::Edge::Right);
    pubdown = new QPushButton("-", this);
    pubdown->setObjectName("pubdown");
    pubdown->setFont(font);
    platform::place(pubdown, 890, 50, 22, 33, platform::Edges(platform::Edge::Top) | platform::Edge::Right);
    imagepreview = new lists::gui::ZoomView(this);
    imagepreview->setObjectName("imagepreview");
    platform::place(imagepreview, 0, 0, 890, 482, platform::AllEdges);
    setTabOrder(pubup, pubdown);
    setTabOrder(pubdown, imagepreview);

    connect(pubup, &QPushButton::clicked, this, &previewwindow::pubup_Pressed);
    connect(pubdown, &QPushButton::clicked, this, &previewwindow::pubdown_Pressed);
}

void previewwindow::setPage(const QImage &page)
{
    imagepreview->setPicture(page);
}

void previewwindow::pubup_Pressed()
{
    if (imagepreview->canZoomIn())
        imagepreview->zoomIn();
}

void previewwindow::pubdown_Pressed()
{
    if (imagepreview->canZoomOut())
        imagepreview->zoomOut();
}

void previewwindow::closeEvent(QCloseEvent *event)
{
    // Emitted before the base class handles the event, while the window and its children still
    // exist for the receivers.
    emit closing();
    QWidget::closeEvent(event);
}
