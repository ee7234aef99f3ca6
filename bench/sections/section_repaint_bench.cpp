// What a hovered button costs to repaint inside a section card (title, rows of buttons, the card's elevation),
// against the same card with its shadow taken away. The two are measured in turns: each measured round is paired
// with the reference round run right after it, so a change in the machine's load touches both sides of a pair,
// and the benchmark reports the median of the per-pair ratios with their range.
//   bench_sections [scale] [rounds]        (QT_QPA_PLATFORM=offscreen)
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHRow.h"
#include "design/DHSection.h"
#include "design/Elevation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace nookery;

namespace {

constexpr int kRepaintsPerRound = 20;

// A window on the darkest ground holding one section of `rows` rows, each with a button.
struct Specimen {
    std::unique_ptr<QWidget> window;
    DHButton* hovered = nullptr;

    Specimen(int rows, bool withShadow) : window(std::make_unique<QWidget>()) {
        window->setAutoFillBackground(true);
        QPalette p = window->palette();
        p.setColor(QPalette::Window, Color::bg0());
        window->setPalette(p);
        auto* outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(24, 24, 24, 24);

        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < rows; ++i) {
            auto* button = new DHButton(QStringLiteral("Change…"), DHButton::Variant::default_, DHButton::Size::sm);
            column->addWidget(new DHRow(QStringLiteral("Setting %1").arg(i + 1), QStringLiteral("What it does"),
                                        i > 0, button));
            if (i == rows / 2) hovered = button;
        }
        auto* section = new DHSection(QStringLiteral("Section"), QStringLiteral("Rows of settings"), 16, nullptr,
                                      content);
        section->setFixedWidth(420);
        if (!withShadow) applyShadow(section, ShadowStyle{});
        outer->addWidget(section);
        window->adjustSize();
        window->show();
        QCoreApplication::processEvents();
    }

    // Milliseconds per repaint of the hovered button, its hover state going on and off.
    double repaintMs() {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRepaintsPerRound; ++i) {
            hovered->setHovering(i % 2 == 0);
            hovered->repaint();
        }
        return timer.nsecsElapsed() / 1e6 / kRepaintsPerRound;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* scale = argc > 1 ? argv[1] : "1";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    qputenv("QT_SCALE_FACTOR", scale);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("\nscale %s, %d rounds of %d repaints of one hovered button\n", scale, rounds, kRepaintsPerRound);
    std::printf("%-8s %14s %14s %14s %20s\n", "rows", "card ms", "no shadow ms", "median ratio", "ratio range");
    for (int rows : {5, 30}) {
        Specimen measured(rows, true);
        Specimen reference(rows, false);
        measured.repaintMs();  // warm-up: fonts, icons and cached pictures are made here
        reference.repaintMs();
        std::vector<double> card, plain, ratios;
        for (int r = 0; r < rounds; ++r) {
            card.push_back(measured.repaintMs());
            plain.push_back(reference.repaintMs());
            ratios.push_back(card.back() / plain.back());
        }
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%-8d %14.3f %14.3f %14.2f %9.2f – %-9.2f\n", rows, median(card), median(plain), median(ratios),
                    *lo, *hi);
    }
    return 0;
}
