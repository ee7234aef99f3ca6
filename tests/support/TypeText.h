#pragma once

// Types text into a widget as a keyboard does, one key press and release per character, for texts that QTest's
// key clicks refuse (letters outside ASCII, combining marks).

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace nookery::test {

inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace nookery::test
