#pragma once
// The automator's options: what the "PDF to TIFF Automator" page held when its
// run was accepted. The start button copies them once, after its checks pass,
// and the run works on its own copy; a later press never reaches a running
// loop.

#include <QString>
#include <QtGlobal>

struct AutomatorOptions {
    QString adpi;             // row text of the resolution pop-up, "72" to "2400"
    QString atiffcompression; // row text of the TIFF compression pop-up
    qint64 aquality = 0;      // JPEG quality of the "JPEG" compression
    bool a48bitcolor = false;
    QString ahotfolder;          // the folder watched
    qint64 aafterprocessing = 0; // 0 "Delete Original", else "Move Original"
    QString amovefolder;
    QString asavein; // the hot folder when the page's field is blank
};

namespace automator
{

// The compression code of a row of the TIFF compression list (the conversion's
// table), its text taken without the spaces around it; any other text is 1.
int compressionCode(const QString &rowText);

} // namespace automator
