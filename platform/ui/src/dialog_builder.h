// The template builder: the Qt window of a dialog template, with its controls and their
// stand-in objects.
#pragma once

class CDialog;
class DialogWidget;
class QWidget;
struct DialogTemplate;

// Makes the dialog window of a template with its controls; the dialog's handle is attached to
// dialog. Returns null when there is no window system.
DialogWidget* BuildDialog(const DialogTemplate& tpl, CDialog* dialog, QWidget* owner);
