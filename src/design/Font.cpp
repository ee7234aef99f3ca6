#include "design/Font.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace nookery {

namespace {

constexpr qreal kPointsPerInch = 72.0;

// Fonts are sized in typographic points by Qt; one of our points is one device-independent pixel, so the size
// is converted with the screen's logical resolution (96 per inch when there is no screen).
qreal logicalDpi() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
    return 96.0;
}

}  // namespace

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::ultraLight: return QFont::ExtraLight;
        case FontWeight::thin: return QFont::Thin;
        case FontWeight::light: return QFont::Light;
        case FontWeight::regular: return QFont::Normal;
        case FontWeight::medium: return QFont::Medium;
        case FontWeight::semibold: return QFont::DemiBold;
        case FontWeight::bold: return QFont::Bold;
        case FontWeight::heavy: return QFont::ExtraBold;
        case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

void setFontPixelSize(QFont& font, qreal pixels) { font.setPointSizeF(pixels * kPointsPerInch / logicalDpi()); }

qreal fontPixelSize(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / kPointsPerInch;
}

QString monoFaceName(FontWeight weight) {
    switch (weight) {
        case FontWeight::bold:
        case FontWeight::heavy:
        case FontWeight::black: return QStringLiteral("JetBrainsMono-Bold");
        case FontWeight::semibold: return QStringLiteral("JetBrainsMono-SemiBold");
        case FontWeight::medium: return QStringLiteral("JetBrainsMono-Medium");
        default: return QStringLiteral("JetBrainsMono-Regular");
    }
}

const std::array<MonoFace, 4>& monoFaces() {
    static const std::array<MonoFace, 4> faces = {{
        {QStringLiteral("JetBrainsMono-Regular"), QStringLiteral("JetBrains Mono"), QStringLiteral("Regular"),
         QFont::Normal},
        {QStringLiteral("JetBrainsMono-Medium"), QStringLiteral("JetBrains Mono"), QStringLiteral("Medium"),
         QFont::Medium},
        {QStringLiteral("JetBrainsMono-SemiBold"), QStringLiteral("JetBrains Mono"), QStringLiteral("SemiBold"),
         QFont::DemiBold},
        {QStringLiteral("JetBrainsMono-Bold"), QStringLiteral("JetBrains Mono"), QStringLiteral("Bold"), QFont::Bold},
    }};
    return faces;
}

namespace {
const MonoFace* findFace(const QString& name) {
    for (const auto& face : monoFaces())
        if (face.name == name) return &face;
    return nullptr;
}
}  // namespace

MonoFontRegistry::MonoFontRegistry(QString resourceDir) : resourceDir_(std::move(resourceDir)) {}

bool MonoFontRegistry::faceAvailable(const QString& faceName) {
    const MonoFace* face = findFace(faceName);
    return face && QFontDatabase::styles(face->family).contains(face->styleName);
}

void MonoFontRegistry::registerFonts() {
    if (attempted_) return;
    attempted_ = true;  // set first: the work below is never attempted twice, whatever its outcome
    for (const auto& face : monoFaces()) {
        if (faceAvailable(face.name)) continue;
        const QString path = QDir(resourceDir_).filePath(face.name + QStringLiteral(".ttf"));
        if (!QFileInfo(path).isFile()) continue;
        // The outcome is seen through faceAvailable when the font is asked for.
        if (QFontDatabase::addApplicationFont(path) >= 0) registered_.append(face.name);
    }
}

QFont MonoFontRegistry::mono(qreal size, FontWeight weight) {
    registerFonts();
    const MonoFace* face = findFace(monoFaceName(weight));
    if (face && faceAvailable(face->name)) {
        QFont font(face->family);
        font.setStyleName(face->styleName);
        font.setWeight(face->weight);
        font.setFixedPitch(true);
        font.setStyleHint(QFont::Monospace);
        setFontPixelSize(font, size);
        return font;
    }
    return Font::systemMono(size, weight);
}

QString Font::resourceDir() { return QStringLiteral(":/fonts"); }

namespace {
MonoFontRegistry& sharedRegistry() {
    static MonoFontRegistry registry(Font::resourceDir());
    return registry;
}
}  // namespace

void Font::registerFonts() { sharedRegistry().registerFonts(); }

QFont Font::mono(qreal size, FontWeight weight) { return sharedRegistry().mono(size, weight); }

QFont Font::system(qreal size, FontWeight weight) {
    QFont font = QGuiApplication::font();
    font.setStyleName(QString());
    font.setWeight(qtWeight(weight));
    setFontPixelSize(font, size);
    return font;
}

QFont Font::systemMono(qreal size, FontWeight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleName(QString());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(qtWeight(weight));
    setFontPixelSize(font, size);
    return font;
}

}  // namespace nookery
