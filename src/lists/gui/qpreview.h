#pragma once
// A preview of one file in a window of its own: the pages of a PDF or TIFF
// with buttons to go through them, or the picture of a JPEG or PNG. Any list
// of the window may use it: make one, set thefile, call Show(). A PDF is
// opened once, when it is shown, and its pages are turned in that document.

#include "platform/pdfdocument.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

class qpreview : public QWidget
{
    Q_OBJECT
public:
    explicit qpreview(QWidget *parent = nullptr);

    QString thefile; // the file to show
    // Unlocks an encrypted PDF; kept only as long as the panel lives, never shown.
    QString thepassword;

    // The panel shows one item, the file, whatever the index asked for.
    int numberOfPreviewItems() const { return 1; }
    QString previewItemAtIndex(int) const { return thefile; }

    // Loads the first page of thefile and shows the window.
    void Show();

    int currentPage() const { return m_page; }
    int pageCount() const { return m_pageCount; }
    const QImage &picture() const { return m_picture; }
    void showPage(int page);

    QLabel *pictureLabel = nullptr;
    QLabel *pageLabel = nullptr;
    QPushButton *previousButton = nullptr;
    QPushButton *nextButton = nullptr;

    static constexpr int pictureLimit = 2000;

private:
    QImage pageOf(int page) const;

    QScrollArea *m_scroll = nullptr;
    std::optional<platform::PdfDocument> m_pdf; // the shown file, when it is a PDF
    QImage m_picture;
    int m_page = 1;
    int m_pageCount = 1;
};
