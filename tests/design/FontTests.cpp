/*
 * Checks which JetBrains Mono or Inter face each weight uses, that the font files are in the
 * resource folder, and what replaces a missing face. An installed copy of a family would hide a
 * missing file, so the missing-face checks sit in two disabled tests that need a process of their
 * own. runWithoutInstalledFamilies starts this same executable again with a private font
 * configuration and a folder holding three of the four faces, both passed through the environment.
 * The child's exit code and output carry the result back.
 */
#include "design/Font.h"

#include "support/TempHome.h"
#include "support/HangLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

namespace nookery {
namespace {

// Nine weights share four faces: those lighter than regular use Regular, and those heavier than
// bold use Bold.
TEST(MonoFont, EachWeightUsesItsFace) {
    const std::pair<FontWeight, const char*> cases[] = {
        {FontWeight::ultraLight, "JetBrainsMono-Regular"}, {FontWeight::thin, "JetBrainsMono-Regular"},
        {FontWeight::light, "JetBrainsMono-Regular"},      {FontWeight::regular, "JetBrainsMono-Regular"},
        {FontWeight::medium, "JetBrainsMono-Medium"},      {FontWeight::semibold, "JetBrainsMono-SemiBold"},
        {FontWeight::bold, "JetBrainsMono-Bold"},          {FontWeight::heavy, "JetBrainsMono-Bold"},
        {FontWeight::black, "JetBrainsMono-Bold"},
    };
    for (const auto& [weight, face] : cases) EXPECT_EQ(monoFaceName(weight), QString(face)) << face;
}

TEST(MonoFont, MediumAt11PointsIsTheMediumFaceAt11Points) {
    const QFont font = Font::mono(11, FontWeight::medium);
    // QFontInfo describes the font Qt really matched, while the QFont only holds the request, so a
    // missing face would show up here.
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), "JetBrains Mono");
    EXPECT_EQ(info.styleName(), "Medium");
    EXPECT_DOUBLE_EQ(fontPixelSize(font), 11.0);
}

TEST(MonoFont, LightUsesTheRegularFaceAndFractionalSizesAreKept) {
    const QFont font = Font::mono(10.5, FontWeight::light);
    EXPECT_EQ(QFontInfo(font).styleName(), "Regular");
    // QFont::setPixelSize takes whole numbers, so a size such as 10.5 survives only if it is
    // carried another way.
    EXPECT_NEAR(fontPixelSize(font), 10.5, 1e-9);
}

TEST(MonoFont, AFaceAlreadyAvailableIsUsedAndNotRegisteredAgain) {
    Font::registerFonts();
    // The precondition for the second registry below: the four faces must be available already, or
    // it would have something to register.
    for (const auto& face : monoFaces()) ASSERT_TRUE(MonoFontRegistry::faceAvailable(face.name)) << face.name.toStdString();
    MonoFontRegistry registry(Font::resourceDir());
    registry.registerFonts();
    EXPECT_TRUE(registry.registrationAttempted());
    // An attempt that adds nothing still counts as an attempt, and the list holds only faces this
    // registry added itself. An empty list is therefore no sign of failure, and bold text still
    // resolves to the real face.
    EXPECT_TRUE(registry.registeredFaces().isEmpty());
    EXPECT_EQ(QFontInfo(registry.mono(12, FontWeight::bold)).styleName(), "Bold");
}

TEST(MonoFont, TheApplicationCarriesTheFourFaces) {
    for (const auto& face : monoFaces()) {
        QFile file(QDir(Font::resourceDir()).filePath(face.fileName));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << face.name.toStdString();
        // The size check catches an empty or stub file, which would open without error.
        EXPECT_GT(file.size(), 10000);
    }
}

TEST(SystemFont, EachWeightUsesItsInterFace) {
    struct Case {
        FontWeight weight;
        const char* face;
        const char* style;
    };
    // The style names come from the font files and differ between the families: Inter says "Semi
    // Bold" with a space, JetBrains Mono "SemiBold" without one.
    const Case cases[] = {
        {FontWeight::ultraLight, "Inter-Regular", "Regular"}, {FontWeight::thin, "Inter-Regular", "Regular"},
        {FontWeight::light, "Inter-Regular", "Regular"},      {FontWeight::regular, "Inter-Regular", "Regular"},
        {FontWeight::medium, "Inter-Medium", "Medium"},       {FontWeight::semibold, "Inter-SemiBold", "Semi Bold"},
        {FontWeight::bold, "Inter-Bold", "Bold"},             {FontWeight::heavy, "Inter-Bold", "Bold"},
        {FontWeight::black, "Inter-Bold", "Bold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(systemFaceName(c.weight), QString(c.face));
        const QFontInfo info(Font::system(13, c.weight));
        EXPECT_EQ(info.family(), "Inter");
        EXPECT_EQ(info.styleName(), c.style) << "a real face, not a synthesised weight";
    }
}

TEST(SystemFont, TheApplicationCarriesTheFourInterFaces) {
    for (const auto& face : systemFaces()) {
        QFile file(QDir(Font::resourceDir()).filePath(face.fileName));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << face.name.toStdString();
        EXPECT_GT(file.size(), 10000);
    }
}

TEST(SystemFont, SizeAndWeightAreThoseAskedFor) {
    const QFont font = Font::system(11.5, FontWeight::semibold);
    EXPECT_NEAR(fontPixelSize(font), 11.5, 1e-9);
    // Unlike the QFontInfo checks above, this reads the request itself, so the weight must be set
    // on the QFont and not merely implied by the face chosen.
    EXPECT_EQ(font.weight(), QFont::DemiBold);
}

// Runs in a child process whose font configuration knows neither JetBrains Mono nor Inter, so the registry's
// folder is the only source of the faces. Started by AMissingFaceFallsBackFaceByFace.
TEST(MonoFontWithoutInstalledFamily, DISABLED_MissingBoldFallsBackAloneAndRegistrationIsTriedOnce) {
    const char* dir = std::getenv("NOOKERY_TEST_FONT_DIR");
    // The variable is set by runWithoutInstalledFamilies, so running this test by hand without it
    // stops here.
    ASSERT_NE(dir, nullptr);
    // No face may be visible before registration. The registry skips faces that are already
    // available, which would leave the list below empty and prove nothing about the folder.
    for (const auto& face : monoFaces()) ASSERT_FALSE(MonoFontRegistry::faceAvailable(face.name));

    MonoFontRegistry registry(QString::fromLocal8Bit(dir));
    registry.registerFonts();
    EXPECT_EQ(registry.registeredFaces(),
              QStringList({"JetBrainsMono-Regular", "JetBrainsMono-Medium", "JetBrainsMono-SemiBold"}));

    const QFont bold = registry.mono(12, FontWeight::bold);
    const QFont systemMono = Font::systemMono(12, FontWeight::bold);
    EXPECT_NE(bold.family(), "JetBrains Mono");
    // The fallback is compared with Font::systemMono instead of a fixed name, because the family
    // picked depends on the machine's font configuration. Weight, size and fixed pitch must
    // survive the change of family.
    EXPECT_EQ(bold.family(), systemMono.family());
    EXPECT_EQ(bold.styleHint(), QFont::Monospace);
    EXPECT_TRUE(bold.fixedPitch());
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(fontPixelSize(bold), 12.0);

    // One missing file must not drag the rest down: the three faces that are present still resolve
    // to the real family.
    const std::pair<FontWeight, const char*> present[] = {
        {FontWeight::regular, "Regular"}, {FontWeight::medium, "Medium"}, {FontWeight::semibold, "SemiBold"}};
    for (const auto& [weight, style] : present) {
        const QFontInfo info(registry.mono(12, weight));
        EXPECT_EQ(info.family(), "JetBrains Mono") << style;
        EXPECT_EQ(info.styleName(), style);
    }

    // The file arriving later changes nothing: registration is attempted once.
    ASSERT_TRUE(QFile::copy(QDir(Font::resourceDir()).filePath("JetBrainsMono-Bold.ttf"),
                            QDir(QString::fromLocal8Bit(dir)).filePath("JetBrainsMono-Bold.ttf")));
    registry.registerFonts();
    EXPECT_EQ(registry.registeredFaces().size(), 3);
    EXPECT_NE(registry.mono(12, FontWeight::bold).family(), "JetBrains Mono");
}

// The same checks for Inter: the registry is SystemFontRegistry, and the missing Bold falls back
// to the default sans serif instead of a monospaced font.
TEST(SystemFontWithoutInstalledFamily, DISABLED_MissingBoldFallsBackAloneAndRegistrationIsTriedOnce) {
    const char* dir = std::getenv("NOOKERY_TEST_FONT_DIR");
    ASSERT_NE(dir, nullptr);
    for (const auto& face : systemFaces()) ASSERT_FALSE(FontFaceRegistry::faceAvailable(face.name));

    SystemFontRegistry registry(QString::fromLocal8Bit(dir));
    registry.registerFonts();
    EXPECT_EQ(registry.registeredFaces(), QStringList({"Inter-Regular", "Inter-Medium", "Inter-SemiBold"}));

    const QFont bold = registry.system(12, FontWeight::bold);
    // The platform's default sans serif is asked for (which family the font configuration then picks is its own).
    EXPECT_NE(bold.family(), "Inter");
    EXPECT_EQ(bold.family(), Font::defaultSans(12, FontWeight::bold).family());
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(fontPixelSize(bold), 12.0);

    const std::pair<FontWeight, const char*> present[] = {
        {FontWeight::regular, "Regular"}, {FontWeight::medium, "Medium"}, {FontWeight::semibold, "Semi Bold"}};
    for (const auto& [weight, style] : present) {
        const QFontInfo info(registry.system(12, weight));
        EXPECT_EQ(info.family(), "Inter") << style;
        EXPECT_EQ(info.styleName(), style);
    }

    ASSERT_TRUE(QFile::copy(QDir(Font::resourceDir()).filePath("Inter-Bold.otf"),
                            QDir(QString::fromLocal8Bit(dir)).filePath("Inter-Bold.otf")));
    // The Bold file is now in the folder, yet a second call must not pick it up: the list stays at
    // three and bold text keeps its fallback.
    registry.registerFonts();
    EXPECT_EQ(registry.registeredFaces().size(), 3);
    EXPECT_NE(registry.system(12, FontWeight::bold).family(), "Inter");
}

// Runs `test` (one of the disabled tests above) in a child process whose font configuration holds one ordinary
// family and nothing else, with `files` from the application's resources in the folder it registers from.
void runWithoutInstalledFamilies(const char* test, const QStringList& files) {
    test::TempHome home;
    const QDir root(QString::fromStdString(home.root().string()));
    // The ASSERT macros return from this helper only, not from the calling test, and need a
    // function returning void.
    ASSERT_TRUE(root.mkpath("fonts"));
    ASSERT_TRUE(root.mkpath("fontcache"));
    for (const QString& name : files) {
        ASSERT_TRUE(QFile::copy(QDir(Font::resourceDir()).filePath(name), root.filePath("fonts/" + name))) << name.toStdString();
        // QFile::copy carries the source's permissions over, so a read-only resource would leave a
        // read-only copy.
        QFile::setPermissions(root.filePath("fonts/" + name), QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile config(root.filePath("fonts.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The DejaVu folder is the only font directory listed, so the child has a family to fall back
    // on but sees no installed JetBrains Mono or Inter. The cache directory is private to this run
    // too.
    config.write(QString("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                         "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>%1</cachedir>\n</fontconfig>\n")
                     .arg(root.filePath("fontcache"))
                     .toUtf8());
    // Closing flushes the buffered text to disk; the child must find the complete file when it
    // starts.
    config.close();

    QProcess child;
    // The child inherits the whole environment, such as library paths, and only the three
    // variables below are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FONTCONFIG_FILE", root.filePath("fonts.conf"));
    env.insert("NOOKERY_TEST_FONT_DIR", root.filePath("fonts"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // Merging the channels lets one readAll() return errors along with the normal output for the
    // failure messages.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The flag is required because GoogleTest skips names beginning with DISABLED_, and the filter
    // keeps the child from running the other tests, including the one that started it.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", QString("--gtest_filter=%1").arg(test)});
    // This is false on a timeout and also when the child could not start. Leaving early then
    // destroys the QProcess, which kills a child that is still running.
    ASSERT_TRUE(child.waitForFinished(test::kHangLimitMs));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches nothing also exits with code 0, so the count of one proves that the
    // renamed or moved test did not silently drop out.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(MonoFont, AMissingFaceFallsBackFaceByFace) {
    // Bold is the one file left out, which is the gap the child test expects.
    runWithoutInstalledFamilies("MonoFontWithoutInstalledFamily.*",
                                {"JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf", "JetBrainsMono-SemiBold.ttf"});
}

TEST(SystemFont, AMissingFaceFallsBackFaceByFace) {
    runWithoutInstalledFamilies("SystemFontWithoutInstalledFamily.*",
                                {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf"});
}

}  // namespace
}  // namespace nookery
