#include "design/WheelNeedsFocus.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace nookery {

namespace {

// The control a widget is or belongs to (a spin box's line edit belongs to its spin box), if any.
QWidget* wheelControlOf(QWidget* widget) {
    for (int level = 0; widget && level < 3; ++level, widget = widget->parentWidget())
        if (qobject_cast<QScrollBar*>(widget)) return nullptr;  // a scroll bar is what the wheel should move
        else if (qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            qobject_cast<QComboBox*>(widget))
            return widget;
    return nullptr;
}

class WheelNeedsFocusFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* control = widget ? wheelControlOf(widget) : nullptr;
        if (!control) return false;
        if (type == QEvent::Polish) {
            // A wheel would give focus before any filter sees it.
            if (control == widget && (control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        QWidget* focused = QApplication::focusWidget();
        if (focused && (focused == control || control->isAncestorOf(focused))) return false;
        // The scroll bar of the area it sits in moves instead, as the wheel over the area's background moves it.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const bool sideways = std::abs(wheel->angleDelta().x()) > std::abs(wheel->angleDelta().y());
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                QScrollBar* bar = sideways ? area->horizontalScrollBar() : area->verticalScrollBar();
                if (bar->maximum() > bar->minimum()) {
                    QCoreApplication::sendEvent(bar, event);
                    break;
                }
            }
        return true;
    }
};

}  // namespace

void makeWheelNeedFocus() {
    static WheelNeedsFocusFilter* installed = nullptr;
    if (installed) return;
    installed = new WheelNeedsFocusFilter(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace nookery
