#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <array>

namespace nookery {

// Font weights as views name them, lightest to heaviest.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

QFont::Weight qtWeight(FontWeight weight);

// Font sizes are in points, and a point is one device-independent pixel. Fractional sizes are kept.
void setFontPixelSize(QFont& font, qreal pixels);
// The size of `font` in device-independent pixels (fractions kept).
qreal fontPixelSize(const QFont& font);

// The face of the monospaced family used for a weight: lighter weights use Regular, heavy and black use Bold.
QString monoFaceName(FontWeight weight);

// One of the four faces of the monospaced family: its face name (also its file name without ".ttf"), and the
// family and style under which the font database knows it.
struct MonoFace {
    QString name;
    QString family;
    QString styleName;
    QFont::Weight weight;
};
const std::array<MonoFace, 4>& monoFaces();  // Regular, Medium, SemiBold, Bold

// Makes the monospaced faces available, from the font files in one folder. A face the font database already
// has (installed on the machine, or registered before) is used as it is and not registered again; a face that is
// still missing after registration falls back to the system monospaced font, face by face.
class MonoFontRegistry {
public:
    explicit MonoFontRegistry(QString resourceDir);

    // Registers the faces the first time it is called; later calls return at once, whatever the outcome was.
    void registerFonts();
    bool registrationAttempted() const { return attempted_; }
    // The faces this registry added from its folder.
    const QStringList& registeredFaces() const { return registered_; }

    // The face for `weight` at `size` points, or the system monospaced font when that face is not available.
    QFont mono(qreal size, FontWeight weight);

    // True when the font database can make the face of that name now.
    static bool faceAvailable(const QString& faceName);

private:
    QString resourceDir_;
    bool attempted_ = false;
    QStringList registered_;
};

// The process-wide fonts of the views.
struct Font {
    // The folder the application's own font files are read from.
    static QString resourceDir();
    // Registers the application's monospaced faces once per process.
    static void registerFonts();
    // The only way views obtain the monospaced font.
    static QFont mono(qreal size, FontWeight weight = FontWeight::regular);
    // The system font at `size` points and `weight`.
    static QFont system(qreal size, FontWeight weight = FontWeight::regular);
    // The system font with the monospaced design.
    static QFont systemMono(qreal size, FontWeight weight = FontWeight::regular);
};

}  // namespace nookery
