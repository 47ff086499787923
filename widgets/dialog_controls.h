// Controls addressed the way a dialog template addresses them: by numeric id,
// in template order, and in dialog groups. A group starts at a control marked
// as a group start and runs up to the next one; the controls before the first
// mark form a group of their own.
#pragma once

class QWidget;

namespace veltaro {

// Makes `control` (a direct child of its dialog) the dialog item `id`. Items
// keep the order in which they are marked, which is the template order when
// the dialog marks its controls as it creates them. `groupStart` opens a new
// dialog group at this control.
void SetDialogId(QWidget* control, int id, bool groupStart = false);

// The control's dialog id, or -1 when it is not a dialog item.
int DialogId(const QWidget* control);

// The item of `dialog` with this id; null when there is none.
QWidget* DialogItem(QWidget* dialog, int id);

// The next control of `control`'s group in template order, wrapping from the
// group's last control to its first. Controls that are hidden or disabled
// (themselves, not through the dialog) are passed over; when no other control
// qualifies the answer is `control` itself. Null when `control` is not an item
// of `dialog`.
QWidget* GetNextDlgGroupItem(QWidget* dialog, QWidget* control);

}  // namespace veltaro
