#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace nookery {

// Font weights as views name them, lightest to heaviest.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

QFont::Weight qtWeight(FontWeight weight);

// Font sizes are in points, and a point is one device-independent pixel. Fractional sizes are kept.
void setFontPixelSize(QFont& font, qreal pixels);
// The size of `font` in device-independent pixels (fractions kept).
qreal fontPixelSize(const QFont& font);
// The font with its letters spaced apart by `tracking` points (negative draws them closer).
QFont tracked(QFont font, qreal tracking);

// The face of the monospaced family used for a weight: lighter weights use Regular, heavy and black use Bold.
QString monoFaceName(FontWeight weight);
// The face of the system family (Inter) used for a weight, chosen the same way.
QString systemFaceName(FontWeight weight);

// One of the four faces of a family the application carries: its face name, the family and style under which the
// font database knows it, and the file it is read from.
struct FontFace {
    QString name;
    QString family;
    QString styleName;
    QFont::Weight weight;
    QString fileName;
};
using MonoFace = FontFace;
const std::array<FontFace, 4>& monoFaces();    // JetBrains Mono: Regular, Medium, SemiBold, Bold
const std::array<FontFace, 4>& systemFaces();  // Inter: Regular, Medium, SemiBold, Bold

// Makes the faces of one family available, from the font files in one folder. A face the font database already
// has (installed on the machine, or registered before) is used as it is and not registered again; a face that is
// still missing after registration is left to a fallback, face by face.
class FontFaceRegistry {
public:
    FontFaceRegistry(QString resourceDir, const std::array<FontFace, 4>& faces);

    // Registers the faces the first time it is called; later calls return at once, whatever the outcome was.
    void registerFonts();
    bool registrationAttempted() const { return attempted_; }
    // The faces this registry added from its folder.
    const QStringList& registeredFaces() const { return registered_; }

    // True when the font database can make the face of that name (of either family) now.
    static bool faceAvailable(const QString& faceName);

protected:
    // The face of that name at `size` points, after registration, or none when it is not available.
    std::optional<QFont> face(const QString& faceName, qreal size);

private:
    QString resourceDir_;
    const std::array<FontFace, 4>& faces_;
    bool attempted_ = false;
    QStringList registered_;
};

// The monospaced faces; a missing face falls back to the system monospaced font.
class MonoFontRegistry : public FontFaceRegistry {
public:
    explicit MonoFontRegistry(QString resourceDir);
    QFont mono(qreal size, FontWeight weight);
};

// The system family's faces; a missing face falls back to the platform's default sans serif.
class SystemFontRegistry : public FontFaceRegistry {
public:
    explicit SystemFontRegistry(QString resourceDir);
    QFont system(qreal size, FontWeight weight);
};

// The process-wide fonts of the views.
struct Font {
    // The folder the application's own font files are read from.
    static QString resourceDir();
    // Registers the application's monospaced and system faces once per process.
    static void registerFonts();
    // The only way views obtain the monospaced font.
    static QFont mono(qreal size, FontWeight weight = FontWeight::regular);
    // The system font (Inter) at `size` points and `weight`.
    static QFont system(qreal size, FontWeight weight = FontWeight::regular);
    // The platform's default sans serif, where a face of the system font is missing.
    static QFont defaultSans(qreal size, FontWeight weight = FontWeight::regular);
    // The system font with the monospaced design.
    static QFont systemMono(qreal size, FontWeight weight = FontWeight::regular);
};

}  // namespace nookery
