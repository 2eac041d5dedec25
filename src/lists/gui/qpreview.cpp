#include "lists/gui/qpreview.h"

#include "convert/largetiff.h"
#include "lists/endings.h"
#include "platform/imageprobe.h"
#include "platform/pdfdocument.h"
#include "platform/tiffreader.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace
{

constexpr double pdfDpi = 96;

int pagesOf(const QString &path)
{
    switch (lists::previewKindOfName(QFileInfo(path).fileName())) {
    case lists::PreviewKind::Pdf:
        return std::max(1, platform::PdfDocument::open(path).pageCount());
    case lists::PreviewKind::Tiff:
        return std::max(1, platform::probeTiff(path).pageCount);
    default:
        return 1;
    }
}

QImage pageOf(const QString &path, int page)
{
    switch (lists::previewKindOfName(QFileInfo(path).fileName())) {
    case lists::PreviewKind::Pdf: {
        // Files of the lists that open without a password; an encrypted one shows nothing.
        const platform::PdfDocument doc = platform::PdfDocument::open(path);
        const QSizeF size = doc.pageSize(page - 1);
        if (size.isEmpty())
            return {};
        const double longer = std::max(size.width(), size.height()) * pdfDpi / 72;
        const double dpi =
            longer > qpreview::pictureLimit ? pdfDpi * qpreview::pictureLimit / longer : pdfDpi;
        return doc.renderPage(page - 1, dpi);
    }
    case lists::PreviewKind::Tiff:
        return largetiff::loadtiff(path, qpreview::pictureLimit, page).image;
    case lists::PreviewKind::Jpeg:
    case lists::PreviewKind::Png:
        return platform::readImage(path, qpreview::pictureLimit).image;
    case lists::PreviewKind::None:
        break;
    }
    return {};
}

} // namespace

qpreview::qpreview(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName("qpreview");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 760);

    pictureLabel = new QLabel(this);
    pictureLabel->setAlignment(Qt::AlignCenter);
    pictureLabel->setTextFormat(Qt::PlainText);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(pictureLabel);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);

    previousButton = new QPushButton(QStringLiteral("\u25C0"), this);
    nextButton = new QPushButton(QStringLiteral("\u25B6"), this);
    pageLabel = new QLabel(this);
    pageLabel->setAlignment(Qt::AlignCenter);
    connect(previousButton, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });

    auto *bar = new QHBoxLayout;
    bar->addWidget(previousButton);
    bar->addWidget(pageLabel, 1);
    bar->addWidget(nextButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(bar);
}

void qpreview::Show()
{
    setWindowTitle(QFileInfo(previewItemAtIndex(0)).fileName());
    m_pageCount = pagesOf(thefile);
    showPage(1);
    show();
    raise();
}

void qpreview::showPage(int page)
{
    m_page = std::clamp(page, 1, m_pageCount);
    m_picture = pageOf(thefile, m_page);
    if (m_picture.isNull())
        pictureLabel->setText(QStringLiteral("No preview of %1").arg(QFileInfo(thefile).fileName()));
    else
        pictureLabel->setPixmap(QPixmap::fromImage(m_picture));
    pageLabel->setText(QStringLiteral("Page %1 of %2").arg(m_page).arg(m_pageCount));
    previousButton->setEnabled(m_page > 1);
    nextButton->setEnabled(m_page < m_pageCount);
}
