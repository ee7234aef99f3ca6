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

QFont tracked(QFont font, qreal tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

qreal fontPixelSize(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / kPointsPerInch;
}

namespace {
// Regular, Medium, SemiBold or Bold by weight: lighter weights use Regular, heavy and black use Bold.
int faceIndex(FontWeight weight) {
    switch (weight) {
        case FontWeight::bold:
        case FontWeight::heavy:
        case FontWeight::black: return 3;
        case FontWeight::semibold: return 2;
        case FontWeight::medium: return 1;
        default: return 0;
    }
}
}  // namespace

QString monoFaceName(FontWeight weight) { return monoFaces()[size_t(faceIndex(weight))].name; }

QString systemFaceName(FontWeight weight) { return systemFaces()[size_t(faceIndex(weight))].name; }

const std::array<FontFace, 4>& monoFaces() {
    static const QString family = QStringLiteral("JetBrains Mono");
    static const std::array<FontFace, 4> faces = {{
        {QStringLiteral("JetBrainsMono-Regular"), family, QStringLiteral("Regular"), QFont::Normal,
         QStringLiteral("JetBrainsMono-Regular.ttf")},
        {QStringLiteral("JetBrainsMono-Medium"), family, QStringLiteral("Medium"), QFont::Medium,
         QStringLiteral("JetBrainsMono-Medium.ttf")},
        {QStringLiteral("JetBrainsMono-SemiBold"), family, QStringLiteral("SemiBold"), QFont::DemiBold,
         QStringLiteral("JetBrainsMono-SemiBold.ttf")},
        {QStringLiteral("JetBrainsMono-Bold"), family, QStringLiteral("Bold"), QFont::Bold,
         QStringLiteral("JetBrainsMono-Bold.ttf")},
    }};
    return faces;
}

const std::array<FontFace, 4>& systemFaces() {
    static const QString family = QStringLiteral("Inter");
    static const std::array<FontFace, 4> faces = {{
        {QStringLiteral("Inter-Regular"), family, QStringLiteral("Regular"), QFont::Normal,
         QStringLiteral("Inter-Regular.otf")},
        {QStringLiteral("Inter-Medium"), family, QStringLiteral("Medium"), QFont::Medium,
         QStringLiteral("Inter-Medium.otf")},
        {QStringLiteral("Inter-SemiBold"), family, QStringLiteral("Semi Bold"), QFont::DemiBold,
         QStringLiteral("Inter-SemiBold.otf")},
        {QStringLiteral("Inter-Bold"), family, QStringLiteral("Bold"), QFont::Bold, QStringLiteral("Inter-Bold.otf")},
    }};
    return faces;
}

namespace {
const FontFace* findFace(const QString& name) {
    for (const auto* faces : {&monoFaces(), &systemFaces()})
        for (const auto& face : *faces)
            if (face.name == name) return &face;
    return nullptr;
}
}  // namespace

FontFaceRegistry::FontFaceRegistry(QString resourceDir, const std::array<FontFace, 4>& faces)
    : resourceDir_(std::move(resourceDir)), faces_(faces) {}

bool FontFaceRegistry::faceAvailable(const QString& faceName) {
    const FontFace* face = findFace(faceName);
    return face && QFontDatabase::styles(face->family).contains(face->styleName);
}

void FontFaceRegistry::registerFonts() {
    if (attempted_) return;
    attempted_ = true;  // set first: the work below is never attempted twice, whatever its outcome
    for (const auto& face : faces_) {
        if (faceAvailable(face.name)) continue;
        const QString path = QDir(resourceDir_).filePath(face.fileName);
        if (!QFileInfo(path).isFile()) continue;
        // The outcome is seen through faceAvailable when the font is asked for.
        if (QFontDatabase::addApplicationFont(path) >= 0) registered_.append(face.name);
    }
}

std::optional<QFont> FontFaceRegistry::face(const QString& faceName, qreal size) {
    registerFonts();
    const FontFace* face = findFace(faceName);
    if (!face || !faceAvailable(face->name)) return std::nullopt;
    QFont font(face->family);
    font.setStyleName(face->styleName);
    font.setWeight(face->weight);
    setFontPixelSize(font, size);
    return font;
}

MonoFontRegistry::MonoFontRegistry(QString resourceDir) : FontFaceRegistry(std::move(resourceDir), monoFaces()) {}

QFont MonoFontRegistry::mono(qreal size, FontWeight weight) {
    if (auto font = face(monoFaceName(weight), size)) {
        font->setFixedPitch(true);
        font->setStyleHint(QFont::Monospace);
        return *font;
    }
    return Font::systemMono(size, weight);
}

SystemFontRegistry::SystemFontRegistry(QString resourceDir)
    : FontFaceRegistry(std::move(resourceDir), systemFaces()) {}

QFont SystemFontRegistry::system(qreal size, FontWeight weight) {
    if (auto font = face(systemFaceName(weight), size)) return *font;
    return Font::defaultSans(size, weight);
}

QString Font::resourceDir() { return QStringLiteral(":/fonts"); }

namespace {
MonoFontRegistry& sharedMonoRegistry() {
    static MonoFontRegistry registry(Font::resourceDir());
    return registry;
}
SystemFontRegistry& sharedSystemRegistry() {
    static SystemFontRegistry registry(Font::resourceDir());
    return registry;
}
}  // namespace

void Font::registerFonts() {
    sharedMonoRegistry().registerFonts();
    sharedSystemRegistry().registerFonts();
}

QFont Font::mono(qreal size, FontWeight weight) { return sharedMonoRegistry().mono(size, weight); }

QFont Font::system(qreal size, FontWeight weight) { return sharedSystemRegistry().system(size, weight); }

QFont Font::defaultSans(qreal size, FontWeight weight) {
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
