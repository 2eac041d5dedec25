#pragma once
// The conversation between the application and its page helper process. The
// two talk over a local packet socket that is the helper's standard input and
// output: one packet per request, one packet per answer. A picture travels as a
// shared-memory file whose descriptor rides with the answer, so its pixels are
// never copied through the socket.
//
// Plain values and two blocking calls; shared by both sides. What only the
// helper keeps (its picture memory) lives with the helper program.

#include "platform/filekinds.h"
#include "platform/jpegreader.h"
#include "platform/memorypolicy.h"
#include "platform/result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace platform::pagehelper
{

enum class Op : qint32 {
    Pages = 1,   // how many pages the document has
    Render = 2,  // one page, fitted into a box of pixels, as RGB32 (previews)
    Page = 3,    // one page for a run: a PDF page at maxDpi exactly, a picture at
                 // its own size; shrunk only past maxWidth on a side; the
                 // picture keeps its own format and comes with its facts
    Release = 4, // the helper keeps nothing (document, picture memory) for later
    Box = 5,     // a PDF page's box asked for in points (rotation applied), and the page count
    Text = 6,    // a PDF page's text layer, in reading order, as UTF-8 in a sealed
                 // memory file that rides with the answer (none when it is empty)
    Info = 7,    // a PDF's page count and document information; its texts in a
                 // sealed memory file that rides with the answer (see encodeInfo)
    Check = 8,   // the helper draws a small page of its own: the first request
                 // of every helper, which shows that it starts and can draw
    Tail = 9,    // the last maxWidth bytes of the file (at most maxTailBytes), as the
                 // text of the answer: what a writer appended last, read where a
                 // read that never returns ends only the helper
    Probe = 10,  // what a TIFF or a JPEG states of itself, as the text of the answer
                 // (encodeTiffFacts, encodeJpegFacts): a TIFF's directory chain and
                 // a JPEG's marker segments reach far into the file, and are
                 // read where a read that never returns ends only the helper
    Close = 11,  // the helper lets go of the document it holds open and of its
                 // file, and keeps its picture memory for the next document
    Digest = 12, // the SHA-256 of every byte of the file, as the text of the
                 // answer: a file of a share is read where a read that never
                 // returns ends only the helper
};

// How far a Probe request reads a JPEG, as its page: its header alone
// (platform::readJpegFacts), or also how far its first scan's data reaches
// (platform::inspectJpeg). A TIFF is read one way, with probeHeader.
inline constexpr int probeHeader = 0;
inline constexpr int probeScan = 1;

// What a run's page must be for its output: colour as the page has it, 8-bit
// grey, or 1-bit (black below grey level 128, the bilevel writers' own rule).
// A grey or 1-bit page crosses as Grayscale8 or Mono, never larger.
enum class Shape : qint32 {
    Colour = 0,
    Grey = 1,    // Grayscale8, or Mono when the page is 1-bit already
    Bilevel = 2, // Mono
};

// Which box of a PDF page a Page request draws, or a Box request measures: its
// crop box (what a viewer shows), or its whole media box, whose size then
// comes back as a Page answer's sourceWidth x sourceHeight, measured apart
// from the drawing. An Info request reads the document as the box opens it.
enum class Box : qint32 { Crop = 0, Media = 1 };

struct Request {
    Op op = Op::Render;
    Box box = Box::Crop;
    QString path;
    // What the file is read as, when the asker knows it whatever the file is
    // called (an output of ours under its work name, or under a name typed
    // without an ending); none: by the ending of the path's name.
    std::optional<FileKind> kind;
    QString password; // PDF unlock password; empty when none
    int page = 0;     // 0-based
    int maxWidth = 0; // the box the picture must fit in, proportions kept
    int maxHeight = 0;
    double maxDpi = 72; // a PDF page is never rendered finer than this (Page: at this)
    // Picture memory recycled between requests: the region lent for this
    // picture (its file rides with the request after the document's), the
    // name a region the helper makes now will have, and every region of this
    // helper the application still holds (the helper unmaps any other).
    quint64 regionId = 0;
    quint64 freshId = 0;
    QList<quint64> keepRegions;
    Shape shape = Shape::Colour; // Page only
    // Page only: a PDF page too large to be drawn whole may come as a band of
    // at most bandRows rows (at the dpi asked for, full width) from row
    // bandTop down; 0 rows means only the whole page will do.
    int bandTop = 0;
    int bandRows = 0;
    // The memory the helper may take for this request beyond its own program
    // (see "Bounds" below); 0 leaves what it had.
    qint64 memoryBytes = 0;
};

struct Answer {
    bool ok = false;
    ErrorKind kind = ErrorKind::Damaged;
    QString message;
    int pageCount = 0;
    // The picture: rows in the passed memory file, RGB32 for Render; for Page
    // also Grayscale8 or Mono (with its two colours).
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    QImage::Format format = QImage::Format_RGB32;
    QList<QRgb> colorTable;
    // Facts of a Page as the file states them (0 or empty when it does not).
    double xResolution = 0;
    int resolutionUnit = 2; // 1 none, 2 inch, 3 centimetre
    int bitsPerSample = 0;  // TIFF pages
    int sourceWidth = 0;    // the page's own size before any shrinking
    int sourceHeight = 0;
    QString copyright; // the source's: a TIFF's first image's, on every page
    // Where the picture lies: 0 in a sealed file of its own that rides with
    // the answer; the request's regionId in the region lent; its freshId in a
    // new region that rides with the answer and may be lent again.
    quint64 regionId = 0;
    // Box: the page's box in points. Text: the bytes of its text.
    double pointWidth = 0;
    double pointHeight = 0;
    qint64 textBytes = 0;
    // A band of a page: pageRows is the whole page's height in pixels and the
    // picture its rows from bandTop on; 0 when the picture is the whole page.
    int bandTop = 0;
    int pageRows = 0;
    // The memory the helper holds beyond its own program once it has answered
    // (the document it keeps open, its heap, picture memory it keeps mapped).
    qint64 keptBytes = 0;
    // A TooLarge answer that is about memory: the request ran out of what it
    // was given on the way (outOfMemory), or the page asks neededBytes to be
    // drawn and was not drawn (neededBytes > 0).
    bool outOfMemory = false;
    qint64 neededBytes = 0;
};

QByteArray encode(const Request &request);
bool decode(const QByteArray &packet, Request &request);
QByteArray encode(const Answer &answer);
bool decode(const QByteArray &packet, Answer &answer);

// The largest packet either side sends or accepts.
inline constexpr int maxPacketBytes = 64 * 1024;
// The most items a packet's lists may hold: the regions a helper is told to
// keep, the colours of a picture.
inline constexpr quint32 maxKeptRegions = 64;
inline constexpr quint32 maxColors = 256;

// The largest picture the helper hands back, whatever it is asked for.
inline constexpr int maxPageSide = 20000;
inline constexpr qint64 maxPictureBytes = qint64(maxPageSide) * maxPageSide * 4;
// The most rows a band may be asked to have, and the widest and tallest page
// drawn in bands (a larger page box is hostile, not a page).
inline constexpr int maxBandRows = 2048;
inline constexpr int maxBandedSide = 65000;
// The largest picture whose memory is kept for the next one; a larger one
// travels in a sealed file of its own and is given back with its picture.
inline constexpr qint64 maxRecycledBytes = qint64(256) * 1024 * 1024;

// Bounds. A helper's memory: every request carries the bytes it may take
// beyond its own program (Request::memoryBytes), which the application draws
// from one budget shared by all its helpers; the helper lives under an
// address-space limit of its program plus that. Its time: the processor time
// it spends, which other work on the machine does not stretch. A request may
// take documentSeconds to open and read its document; a page then has
// drawingSeconds() from the moment its size is known, as its pixels and its
// drawing ask. A helper that runs out of either ends with its own exit
// status, so that the application can tell which ran out.
inline constexpr int outOfMemoryExit = 81;
inline constexpr int outOfTimeExit = 82;
inline constexpr int documentSeconds = 30;
// A Digest request's time grows with the file: documentSeconds, and one more
// for each digestBytesPerSecond of it, far below what a slow processor reads
// and hashes in a second.
inline constexpr qint64 digestBytesPerSecond = 16 * 1024 * 1024;
inline constexpr int checkSeconds = 5;
// What a PDF page's drawing asks of the renderer beyond its pixels, as it is
// measured before it is drawn (platform/unpackmeasure.h); all 0 when it
// cannot be.
struct PageWork {
    qint64 drawingBytes = 0; // what its content and forms unpack to
    double samplesDrawn = 0; // its pictures' and masks' samples, each time one is drawn
    double formsDrawn = 0;   // its forms, each time one is drawn
};
// A page's time: at least leastDrawingSeconds, far above what a real page
// takes to draw; more for a page whose pixels, pictures or content ask for
// more; at most mostDrawingSeconds, which bounds what a page that never ends
// costs. A page whose drawing asks for more than that even at the least each
// part can cost (forms drawn within forms a hundred million times, pictures
// of a trillion samples) cannot end within it: it is given baseDrawingSeconds and a
// second for every million pixels.
inline constexpr int baseDrawingSeconds = 5;
inline constexpr int leastDrawingSeconds = 60;
inline constexpr int mostDrawingSeconds = 120;
int drawingSeconds(qint64 pixels, const PageWork &work = {});
// The memory a page of `pixels` takes while it is drawn and handed over: the
// renderer's picture, Qt's copy of it and the copy handed over, 4 bytes a pixel each.
qint64 drawingBytes(qint64 pixels);
// A helper's own program, counted in the budget beside what it maps beyond
// it: the part of its libraries and start-up heap it keeps resident. A
// request is given at most the budget less this.
inline constexpr qint64 programCharge = 16LL * 1024 * 1024;
// Room for a request's work besides the pictures it makes (fonts, parsed
// pages, pictures of the document decoded while it is drawn).
inline constexpr qint64 workingBytes = platform::memory::documentWorkingBytes;

// The bytes the answer's picture takes; -1 when its format, rows or colours
// do not describe a picture that may travel.
qint64 pictureBytes(const Answer &answer);

// Whether the answer's picture is one the request may have: within the box
// asked for (and maxPageSide), in a format the request and its shape take,
// its rows as long as its width needs. Checked before anything of the picture is mapped.
bool answersRequest(const Request &request, const Answer &answer);

// Sends one packet, with `fd` attached when it is >= 0 (or `fds`, in their
// order). False when the peer has gone.
bool sendPacket(int socket, const QByteArray &packet, int fd = -1);
bool sendPacket(int socket, const QByteArray &packet, const std::vector<int> &fds);

// Receives one packet and the descriptors attached to it, at most
// `maxFds` (the caller owns them). False on end of stream or error, or
// when more descriptors came.
bool receivePacket(int socket, QByteArray &packet, std::vector<int> &fds, int maxFds);
// The same with one descriptor at most (-1 when none).
bool receivePacket(int socket, QByteArray &packet, int &fd);

// Maps the picture the answer describes; the mapping lives as long as the
// picture and its copies. Null when the file does not hold what the answer
// says. Takes ownership of `fd`.
QImage pictureFromMemory(const Answer &answer, int fd);

// The most bytes a Tail request hands back.
inline constexpr int maxTailBytes = 64 * 1024;

// The largest text layer a page hands back.
inline constexpr qint64 maxTextBytes = qint64(64) * 1024 * 1024;
// A page's text read back from the sealed memory file that came with the
// answer (the helper's textToMemory): empty when the file is not sealed or not
// `bytes` long. Takes ownership of `fd`.
QByteArray textFromMemory(int fd, qint64 bytes);

// A PDF's document information as an Info answer carries it.
struct InfoTexts {
    QString title;
    QString subject;
    QString keywords; // joined with "," and no blank
    QString author;
    QString creator;
};

// An Info answer's texts as they travel in its memory file, and back; false
// when the bytes are not exactly those texts.
QByteArray encodeInfo(const InfoTexts &texts);
bool decodeInfo(const QByteArray &bytes, InfoTexts &texts);

// What a TIFF states of itself, as a Probe answer carries it (the facts of
// platform::probeTiff that the lists take). A TIFF that holds no image is a
// fact of the file (noImages, no pages); one that cannot be read as a TIFF
// is answered as damaged, not with facts.
struct TiffFacts {
    int pageCount = 0;     // every image (directory) of the file
    bool noImages = false; // it holds none: pageCount is 0
    bool tiled = false;    // its first image is stored in tiles
    QString documentName;  // tags of its first image
    QString imageDescription;
};

// A Probe answer's facts as they travel in its memory file, and back; false
// when the bytes are not exactly the facts of that kind of file, or state
// what no file could (a TIFF of pages and no images, a JPEG of no size, more
// rows of its scan present than it has).
QByteArray encodeTiffFacts(const TiffFacts &facts);
bool decodeTiffFacts(const QByteArray &bytes, TiffFacts &facts);
QByteArray encodeJpegFacts(const JpegFacts &facts);
bool decodeJpegFacts(const QByteArray &bytes, JpegFacts &facts);

} // namespace platform::pagehelper
