#pragma once
// The full-page view: one page of the previewed file, large and zoomable, in a
// floating window of its own. There is at most one; the first reference makes
// it and closing it destroys it.

#include <QImage>
#include <QWidget>

class QPushButton;

namespace lists::gui
{
class ZoomView;
}

class previewwindow : public QWidget
{
    Q_OBJECT
public:
    // The window, made (and shown) when there is none; the parent keeps it in
    // front of the main window.
    static previewwindow *instance(QWidget *parent);
    // The window when it is open, else null.
    static previewwindow *existing();

    // Replaces what the view shows by this one page.
    void setPage(const QImage &page);

    void pubup_Pressed();
    void pubdown_Pressed();

    QPushButton *pubup = nullptr;
    QPushButton *pubdown = nullptr;
    lists::gui::ZoomView *imagepreview = nullptr;

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit previewwindow(QWidget *parent);
};
