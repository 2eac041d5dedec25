#pragma once
// The About window: the application's picture, name and version, the maker's
// rights notice and web address, over a translucent backdrop.
//
// One instance, made the first time it is shown. A click on the background
// outside the controls hides it (the next showing reuses it as it is); the
// close button destroys it (the next showing builds a new one, with a notice
// of the current year). Main thread only.

#include <QDialog>

class QLabel;

// Shows the About window modally over `parent` (the main window) and returns
// at once.
void showAboutWindow(QWidget *parent);

class About : public QDialog
{
    Q_OBJECT
public:
    // The maker's web address that the window shows and opens.
    static const QString webaddress;

    // The existing instance, or a new one over `parent`.
    static About *instance(QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit About(QWidget *parent);
    void buildControls();
    void opening();

    QWidget *m_backdrop = nullptr;
    QLabel *ImageMBS1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *version = nullptr;
};
