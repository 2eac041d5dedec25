#pragma once
// The preview beside the conversion list: the small picture `previewpic`, its
// page pop-up `viewpageno`, the name line `selectedFilename`, and the
// full-page view. It finds its controls by name under the root it is given;
// a control that is missing is left alone.
//
// The preview keeps a picture of its own: nothing it loads or shows is shared
// with a conversion run. Pages are loaded off the window thread by the page
// helper, at the size they are shown at; a newer request overtakes an older
// one of the same view, and the last one asked for is shown. The progress
// wheel turns, and the preview holds the page helpers, while one is pending.
// The file previewed is opened once, by its first page, and its other pages
// and the full-page view read it open (lists/previewloader.h).
// Main thread only.

#include "lists/filelistrow.h"
#include "lists/previewloader.h"
#include "pagehelper/pagehelperpool.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class previewwindow;

namespace lists::gui
{

class ConversionPreview : public QObject
{
    Q_OBJECT
public:
    explicit ConversionPreview(QWidget *root, QObject *parent = nullptr);
    ~ConversionPreview() override;

    // Shows page 1 of the row's file and remembers the file for the page
    // choice and the full-page view.
    void goshow(const FileListRow &row);

    // The page pop-up's choice: that page of the remembered file.
    void viewpageno_SelectionChanged();

    // The context menu of the small picture and its one item, "Enlarged View".
    QMenu *previewpic_ConstructContextualMenu(QWidget *parent);
    bool previewpic_ContextualMenuItemSelected(const QString &caption);

    // Fills the full-page view with the chosen page of the file.
    void updatebigview(const QString &file);

    // Shows a picture in the small preview, shrunk to fit, never enlarged.
    void getresizedpic(const QImage &picture);

    // Removes the picture (Clear List).
    void clearPicture();

    // A page is being loaded for the small preview or the full-page view.
    bool busy() const { return m_small.pending || m_big.pending; }

    // PreviewState
    QString thename; // the file last previewed; empty before the first
    QString thepass; // the unlock password of the PDF last previewed
    bool didclick = false;
    bool ispreviewopen = false;
    const QImage &image() const { return m_image; }

    QLabel *previewpic = nullptr;
    QComboBox *viewpageno = nullptr;
    QLabel *selectedFilename = nullptr;
    QPlainTextEdit *statustext = nullptr;
    QTreeWidget *Listbox1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One view's requests: a newer one overtakes (and stops) the older.
    struct Channel {
        quint64 generation = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
        bool pending = false;
    };
    using Work = std::function<PreviewPicture(const std::atomic<bool> *cancel)>;
    using Done = std::function<void(const PreviewPicture &)>;
    void ask(Channel &channel, Work work, Done done);
    void drop(Channel &channel);
    void busyChanged();
    void updateWheel();
    QSize viewerBox() const;
    void showBig(const QImage &picture);

    // The file previewed, opened once for all its pages (`file`'s, opened
    // afresh when another is named).
    std::shared_ptr<PreviewFile> fileOf(const QString &file);
    void fillPagePopup(int pageCount);
    void showFitted();
    void openFullPageView();

    QWidget *m_root;
    std::shared_ptr<PreviewFile> m_file; // the file of thename
    QImage m_image;                      // the page picture of the preview
    QImage m_shown;                      // what the small preview shows
    QPointer<previewwindow> m_window;
    QPointer<QWidget> m_wheel; // may go before the preview when the window closes
    bool m_wheelMine = false;  // the wheel was shown by the preview, not by a run
    Channel m_small, m_big;
    QThreadPool m_workers;
    // While a page is asked for, the page helpers keep the document they
    // read, so the next page of it is drawn without opening it again.
    std::optional<platform::PageHelperPool::Hold> m_hold;
};

} // namespace lists::gui
