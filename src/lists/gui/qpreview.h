#pragma once
// A preview of one file in a window of its own: the pages of a PDF or TIFF
// with buttons to go through them, or the picture of a JPEG or PNG. Any list
// of the window may use it: make one, set thefile, call Show(). The file is
// opened once, by the first page shown, and its pages are read from that open
// file by the page helper, off the window thread (lists/previewloader.h): the
// last page asked for is shown.

#include "lists/previewloader.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

class qpreview : public QWidget
{
    Q_OBJECT
public:
    explicit qpreview(QWidget *parent = nullptr);
    ~qpreview() override;

    QString thefile; // the file to show
    // Unlocks an encrypted PDF; kept only as long as the panel lives, never shown.
    QString thepassword;

    // The panel shows one item, the file, whatever the index asked for.
    int numberOfPreviewItems() const { return 1; }
    QString previewItemAtIndex(int) const { return thefile; }

    // Loads the first page of thefile and shows the window.
    void Show();

    // Shows the quick preview of `file` in `slot` (closing the one there),
    // once the file is found to be a document that can be read: asked off
    // the window's thread, as a file on a share that stopped answering would
    // hold the window. Nothing opens for what is not one; a file that could
    // not be read (its share stopped answering, its disk failed) gets its
    // line in the list's `status`, as the list's loads and the runs give it
    // ("<name> could not be read: its file or folder stopped answering").
    // The answer is dropped when `owner`, which holds `slot`, is gone by
    // then, and its look ends then too.
    static void open(QObject *owner, QPointer<qpreview> &slot, QWidget *parent, const QString &file,
                     QPlainTextEdit *status, const QString &password = {});

    int currentPage() const { return m_page; }
    int pageCount() const { return m_pageCount; }
    const QImage &picture() const { return m_picture; }
    void showPage(int page);
    // A page is being read.
    bool busy() const { return m_pending; }

    QLabel *pictureLabel = nullptr;
    QLabel *pageLabel = nullptr;
    QPushButton *previousButton = nullptr;
    QPushButton *nextButton = nullptr;

    static constexpr int pictureLimit = 2000;

private:
    void shown(quint64 generation, const QImage &picture, int pageCount);
    void updateBar();

    QScrollArea *m_scroll = nullptr;
    std::shared_ptr<lists::PreviewFile> m_file; // the shown file
    QThreadPool m_workers;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    quint64 m_generation = 0;
    bool m_pending = false;
    QImage m_picture;
    int m_page = 1;
    int m_pageCount = 1;
};
