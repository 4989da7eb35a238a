// A window's text and style bits on the Qt widget behind it, whatever kind of widget that is.
#pragma once

#include <QString>

class QWidget;
struct WindowRecord;

QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);
// Shows the style bits that can change after creation (ES_NUMBER, ...).
void ApplyStyle(WindowRecord& record);
