#include "lists/gui/qpreview.h"

#include "convert/largetiff.h"
#include "lists/endings.h"
#include "platform/imageprobe.h"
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

// A page of the document fitted within qpreview::pictureLimit, unlocked
// documents only: an encrypted one shows nothing.
QImage renderFitted(const platform::PdfDocument &doc, int page)
{
    const QSizeF size = doc.pageSize(page - 1);
    if (size.isEmpty())
        return {};
    const double longer = std::max(size.width(), size.height()) * pdfDpi / 72;
    const double dpi = longer > qpreview::pictureLimit ? pdfDpi * qpreview::pictureLimit / longer : pdfDpi;
    return doc.renderPage(page - 1, dpi);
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
    m_pdf.reset();
    switch (lists::previewKindOfName(QFileInfo(thefile).fileName())) {
    case lists::PreviewKind::Pdf:
        m_pdf.emplace(platform::PdfDocument::open(thefile));
        if (m_pdf->isLocked())
            m_pdf->unlock(thepassword);
        m_pageCount = std::max(1, m_pdf->pageCount());
        break;
    case lists::PreviewKind::Tiff:
        m_pageCount = std::max(1, platform::probeTiff(thefile).pageCount);
        break;
    default:
        m_pageCount = 1;
    }
    showPage(1);
    show();
    raise();
}

void qpreview::showPage(int page)
{
    m_page = std::clamp(page, 1, m_pageCount);
    m_picture = pageOf(m_page);
    if (m_picture.isNull())
        pictureLabel->setText(QStringLiteral("No preview of %1").arg(QFileInfo(thefile).fileName()));
    else
        pictureLabel->setPixmap(QPixmap::fromImage(m_picture));
    pageLabel->setText(QStringLiteral("Page %1 of %2").arg(m_page).arg(m_pageCount));
    previousButton->setEnabled(m_page > 1);
    nextButton->setEnabled(m_page < m_pageCount);
}

QImage qpreview::pageOf(int page) const
{
    switch (lists::previewKindOfName(QFileInfo(thefile).fileName())) {
    case lists::PreviewKind::Pdf:
        return m_pdf ? renderFitted(*m_pdf, page) : QImage();
    case lists::PreviewKind::Tiff:
        return largetiff::loadtiff(thefile, pictureLimit, page).image;
    case lists::PreviewKind::Jpeg:
    case lists::PreviewKind::Png:
        return platform::readImage(thefile, pictureLimit).image;
    case lists::PreviewKind::None:
        break;
    }
    return {};
}
