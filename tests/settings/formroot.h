#pragma once
// A stand-in for the main window's pages: every control that a stored key or a
// profile key names, with the class of its kind, the pages' row counts and
// form values, spread over nested page widgets. The change handlers that the
// settings rely on are wired as the pages wire them (slider -> field, Show
// boxes -> masking, PDF version rule, "Keep the New Filenames" -> file case).
// Header only: each Qt Test file is its own program.

#include "platform/gui/colorswatch.h"
#include "settings/gui/controlaccess.h"
#include "settings/keytable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace formroot
{

using L = QLatin1StringView;

struct PopupForm {
    int rows;
    int formRow;
};

// Row counts and form rows of the popups.
inline const QHash<QString, PopupForm> &popups()
{
    static const QHash<QString, PopupForm> table = {
        {"imageformat", {11, 0}},
        {"colorformat", {3, 0}},
        {"bwformat", {3, 0}},
        {"jpegcolorspace", {2, 0}},
        {"resizingmethod", {17, 0}},
        {"papersize", {9, 0}},
        {"dotperinch", {50, 0}},
        {"tiffcompression", {9, 0}},
        {"textfonttype", {3, 0}},
        {"pdfversionnumber", {15, 0}},
        {"textsize", {33, 0}},
        {"textalignment", {11, 0}},
        {"textappearon", {7, 0}},
        {"watermarkalignment", {10, 0}},
        {"watermarkappearon", {7, 0}},
        {"watermarkresizeto", {11, 0}},
        {"pdfcompressionlevel", {9, 0}},
        {"pdfpasswordoptions", {4, 0}},
        {"zoomfactor", {10, 0}},
        {"zeropadding", {20, 0}},
        {"pdfversionnumber1", {15, 0}},
        {"compressionlevel1", {9, 0}},
        {"batesnoofdigits", {9, 2}},
        {"batesalignment", {4, 0}},
        {"batesfonttype", {11, 0}},
        {"batesfontsize", {19, 0}},
        {"batespagemanipulation", {3, 0}},
        {"filecase", {4, 0}},
        {"noofdigits", {15, 0}},
        {"datetouse1", {2, 0}},
        {"datetouse2", {2, 0}},
        {"autoDPI", {49, 6}},
        {"AutoTIFFCompression", {9, 2}},
        {"AutoAfterProcessing", {2, 0}},
    };
    return table;
}

inline const QStringList &checkedAtForm()
{
    static const QStringList names = {"allowcopy", "allowprint", "allowannotation"};
    return names;
}

inline const QHash<QString, QString> &formTexts()
{
    static const QHash<QString, QString> texts = {
        {"combinefilename", "Combine.pdf"},
        {"singlenameformat", "{Filename} Page {PageNo}"},
        {"picwidth", "0"},
        {"picheight", "0"},
        {"percentage", "0"},
        {"quality", "0"},
        {"texttransparency", "0"},
        {"watermarktransparency", "0"},
        {"textxalignment", "0"},
        {"textyalignment", "0"},
        {"watermarkxalignment", "0"},
        {"watermarkyalignment", "0"},
        {"batesstartnumber", "1"},
        {"filenameformat", "{Filename}"},
        {"startno", "1"},
        {"cquality", "70"},
    };
    return texts;
}

inline const QHash<QString, int> &formSliders()
{
    static const QHash<QString, int> sliders = {
        {"percentageslider", 0},       {"qualityslider", 85},
        {"texttransparencyslider", 0}, {"watermarktransparencyslider", 0},
        {"ctiffjpgquality", 70},
    };
    return sliders;
}

inline const QStringList &textAreas()
{
    static const QStringList names = {"filenameformat", "dateformat", "dateformat2"};
    return names;
}

namespace detail
{

// A PDF/X or PDF/A version allows copying and printing and needs no passwords.
inline void applyPdfVersionRule(QWidget *root, int row)
{
    if (row > 5) {
        root->findChild<QCheckBox *>("allowcopy")->setChecked(true);
        root->findChild<QCheckBox *>("allowprint")->setChecked(true);
        root->findChild<QComboBox *>("pdfpasswordoptions")->setCurrentIndex(0);
    }
}

} // namespace detail

// The test's stand-ins for the window's option helpers record their calls.
struct Root {
    std::unique_ptr<QWidget> widget;
    QStringList helperCalls;

    settings::OptionHelpers helpers()
    {
        settings::OptionHelpers h;
        h.changefilenamebasedonimageformat = [this] { helperCalls << "changefilenamebasedonimageformat"; };
        h.checkcolorformat = [this] {
            helperCalls << "checkcolorformat";
            auto *mode = find<QComboBox>("imageformat");
            const bool custom = mode && mode->currentIndex() == 8;
            for (const char *name : {"colorformat", "bwformat"}) {
                if (auto *format = find<QComboBox>(name))
                    format->setEnabled(custom);
            }
        };
        // The rule the stand-in's version pop-up applies on a change (see wireHandlers).
        h.applyPdfVersionRule = [this] {
            helperCalls << "applyPdfVersionRule";
            if (auto *version = find<QComboBox>("pdfversionnumber"))
                detail::applyPdfVersionRule(widget.get(), version->currentIndex());
        };
        return h;
    }

    template <class T> T *find(const QString &name) const { return widget->findChild<T *>(name); }
};

namespace detail
{

inline void wireHandlers(QWidget *root)
{
    const auto field = [root](const char *name) { return root->findChild<QLineEdit *>(name); };
    const auto box = [root](const char *name) { return root->findChild<QCheckBox *>(name); };
    // A slider writes its value into the field beside it.
    const std::pair<const char *, const char *> pairs[] = {
        {"percentageslider", "percentage"},
        {"qualityslider", "quality"},
        {"texttransparencyslider", "texttransparency"},
        {"watermarktransparencyslider", "watermarktransparency"},
        {"ctiffjpgquality", "cquality"},
    };
    for (const auto &[sliderName, fieldName] : pairs) {
        auto *slider = root->findChild<QSlider *>(sliderName);
        QLineEdit *f = field(fieldName);
        QObject::connect(slider, &QSlider::valueChanged, f, [f](int v) { f->setText(QString::number(v)); });
    }
    // A "Show" box unmasks its password field.
    const std::pair<const char *, const char *> shows[] = {{"showuserpassword", "pdfuserpassword"},
                                                           {"showmasterpassword", "pdfmasterpassword"}};
    for (const auto &[boxName, fieldName] : shows) {
        QLineEdit *f = field(fieldName);
        QObject::connect(box(boxName), &QCheckBox::toggled, f,
                         [f](bool on) { f->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    }
    auto *version = root->findChild<QComboBox *>("pdfversionnumber");
    QObject::connect(version, &QComboBox::currentIndexChanged, root,
                     [root](int row) { applyPdfVersionRule(root, row); });
    // "Keep the New Filenames As They Are" governs "Just Change the File Case".
    QCheckBox *keep = box("dontmesswiththelist");
    QCheckBox *justCase = box("justcheckthefilecase");
    QObject::connect(keep, &QCheckBox::toggled, justCase, [justCase](bool on) {
        if (!on)
            justCase->setChecked(false);
        justCase->setEnabled(on);
    });
}

} // namespace detail

// Builds the stand-in. `only`, when not empty, limits it to the controls named there.
inline std::unique_ptr<Root> make(const QStringList &only = {})
{
    auto root = std::make_unique<Root>();
    root->widget = std::make_unique<QWidget>();
    QWidget *pages[6];
    for (QWidget *&page : pages) {
        page = new QWidget(root->widget.get());
        new QFrame(page); // a group frame that controls may sit in
    }
    int next = 0;
    const auto parentFor = [&]() -> QWidget * {
        QWidget *page = pages[next++ % 6];
        return next % 2 ? page : page->findChild<QFrame *>();
    };
    const auto wanted = [&](const QString &name) { return only.isEmpty() || only.contains(name); };
    QStringList made;
    const auto makeField = [&](const QString &name) {
        if (made.contains(name) || !wanted(name))
            return;
        made << name;
        QWidget *w = nullptr;
        if (textAreas().contains(name)) {
            auto *area = new QPlainTextEdit(parentFor());
            area->setPlainText(formTexts().value(name));
            w = area;
        } else {
            auto *line = new QLineEdit(parentFor());
            line->setText(formTexts().value(name));
            w = line;
        }
        w->setObjectName(name);
    };
    for (const settings::KeyRow &key : settings::storeKeys()) {
        const QString name(key.control);
        switch (key.kind) {
        case settings::Kind::Popup: {
            if (!wanted(name))
                break;
            auto *popup = new QComboBox(parentFor());
            popup->setObjectName(name);
            const PopupForm form = popups().value(name);
            for (int i = 0; i < form.rows; ++i)
                popup->addItem(name == "textfonttype" ? QStringList{"Courier", "Helvetica", "Times"}.at(i)
                                                      : QStringLiteral("%1 row %2").arg(name).arg(i));
            popup->setCurrentIndex(form.formRow);
            break;
        }
        case settings::Kind::CheckBox: {
            if (!wanted(name))
                break;
            auto *box = new QCheckBox(parentFor());
            box->setObjectName(name);
            box->setChecked(checkedAtForm().contains(name));
            break;
        }
        case settings::Kind::Text:
            makeField(name);
            break;
        case settings::Kind::SliderPair: {
            makeField(name);
            const QString sliderName(key.slider);
            if (!wanted(sliderName))
                break;
            auto *slider = new QSlider(Qt::Horizontal, parentFor());
            slider->setObjectName(sliderName);
            slider->setRange(0, 100);
            slider->setValue(formSliders().value(sliderName));
            break;
        }
        case settings::Kind::ColourComponent: {
            if (made.contains(name) || !wanted(name))
                break;
            made << name;
            auto *swatch = new platform::ColorSwatch(parentFor());
            swatch->setObjectName(name);
            swatch->setFillColor(name == "batescolor" ? QColor(212, 251, 65) : QColor(Qt::white));
            break;
        }
        }
    }
    if (only.isEmpty())
        detail::wireHandlers(root->widget.get());
    return root;
}

// Gives every control of the key table a value unlike its form value: the
// next row, the other check state, a text with blanks at both ends (and a
// second line in text areas), a slider value or field number of its own, and
// two colours of their own.
inline void setDistinct(QWidget *root)
{
    int i = 0;
    for (const settings::KeyRow &key : settings::storeKeys()) {
        ++i;
        const QString name(key.control);
        switch (key.kind) {
        case settings::Kind::Popup: {
            auto *popup = root->findChild<QComboBox *>(name);
            popup->setCurrentIndex((popups().value(name).formRow + 1) % popup->count());
            break;
        }
        case settings::Kind::CheckBox: {
            auto *box = root->findChild<QCheckBox *>(name);
            box->setChecked(!box->isChecked());
            break;
        }
        case settings::Kind::Text: {
            QString text = QStringLiteral("  %1 value %2 \u2713 ").arg(name).arg(i);
            if (textAreas().contains(name)) {
                text += QStringLiteral("\nsecond line");
                root->findChild<QPlainTextEdit *>(name)->setPlainText(text);
            } else {
                root->findChild<QLineEdit *>(name)->setText(text);
            }
            break;
        }
        case settings::Kind::SliderPair:
            if (key.source == settings::Source::Slider)
                root->findChild<QSlider *>(QString(key.slider))->setValue(10 + i % 80);
            else
                root->findChild<QLineEdit *>(name)->setText(QString::number(20 + i % 50));
            break;
        case settings::Kind::ColourComponent:
            break;
        }
    }
    root->findChild<platform::ColorSwatch *>("textcaptioncolor")->setFillColor(QColor(10, 20, 30));
    root->findChild<platform::ColorSwatch *>("batescolor")->setFillColor(QColor(40, 50, 60));
}

// The state of one control as text: "row 3", "checked", "text 'abc'" ("masked text" for a hidden one),
// "slider 40", "#rrggbb"; "missing" when there is no such control.
inline QString stateOf(QWidget *root, const QString &name)
{
    if (auto *popup = root->findChild<QComboBox *>(name))
        return QStringLiteral("row %1").arg(popup->currentIndex());
    if (auto *box = root->findChild<QCheckBox *>(name))
        return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto *line = root->findChild<QLineEdit *>(name)) {
        const bool masked = line->echoMode() == QLineEdit::Password;
        return QStringLiteral("%1text '%2'").arg(masked ? "masked " : "", line->text());
    }
    if (auto *area = root->findChild<QPlainTextEdit *>(name))
        return QStringLiteral("text '%1'").arg(area->toPlainText());
    if (auto *slider = root->findChild<QSlider *>(name))
        return QStringLiteral("slider %1").arg(slider->value());
    if (auto *swatch = root->findChild<platform::ColorSwatch *>(name))
        return swatch->fillColor().name();
    return QStringLiteral("missing");
}

// Every named control's state, to show that nothing changed.
inline QStringList snapshot(QWidget *root)
{
    QStringList states;
    const auto widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            states << w->objectName() + ": " + stateOf(root, w->objectName());
    }
    return states;
}

} // namespace formroot
