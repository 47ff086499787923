/*
 * Keeps each control's dialog id, group mark and marking order as dynamic properties on the widget
 * itself, so there is no separate table to keep in step. SetDialogId writes them. Items collects
 * and sorts a dialog's marked direct children afresh for each lookup, and DialogItem and
 * GetNextDlgGroupItem search that list.
 */
#include "widgets/dialog_controls.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace veltaro {
namespace {

constexpr char kIdProperty[] = "veltaroDialogId";
constexpr char kGroupStartProperty[] = "veltaroDialogGroupStart";
constexpr char kOrderProperty[] = "veltaroDialogOrder";

// The items of `dialog` in template order.
std::vector<QWidget*> Items(QWidget* dialog) {
  std::vector<QWidget*> items;
  if (dialog == nullptr) return items;
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (DialogId(child) >= 0) items.push_back(child);
  }
  std::stable_sort(items.begin(), items.end(), [](const QWidget* a, const QWidget* b) {
    return a->property(kOrderProperty).toLongLong() < b->property(kOrderProperty).toLongLong();
  });
  return items;
}

bool IsGroupStart(const QWidget* control) { return control->property(kGroupStartProperty).toBool(); }

}  // namespace

void SetDialogId(QWidget* control, int id, bool groupStart) {
  // One counter serves every dialog, so only the relative order within a dialog counts; marking a
  // control again moves it to the end.
  static qlonglong nextOrder = 0;
  control->setProperty(kIdProperty, id);
  control->setProperty(kGroupStartProperty, groupStart);
  control->setProperty(kOrderProperty, nextOrder++);
}

int DialogId(const QWidget* control) {
  const QVariant id = control->property(kIdProperty);
  return id.isValid() ? id.toInt() : -1;
}

QWidget* DialogItem(QWidget* dialog, int id) {
  for (QWidget* item : Items(dialog)) {
    if (DialogId(item) == id) return item;
  }
  return nullptr;
}

QWidget* GetNextDlgGroupItem(QWidget* dialog, QWidget* control) {
  const std::vector<QWidget*> items = Items(dialog);
  const auto at = std::find(items.begin(), items.end(), control);
  if (at == items.end()) return nullptr;

  // The group around `control`: from the nearest group start at or before it
  // up to, not including, the next group start.
  auto first = at;
  while (first != items.begin() && !IsGroupStart(*first)) --first;
  // Starts one past `control`, since a control that is itself a group start would otherwise end
  // its own group at once.
  auto last = at + 1;
  while (last != items.end() && !IsGroupStart(*last)) ++last;

  const auto usable = [dialog](const QWidget* item) {
    return item->isVisibleTo(dialog) && item->isEnabledTo(dialog);
  };
  auto next = at;
  for (;;) {
    // In a group at positions 2 to 4, `last` is 5: from 4 the step goes to 2.
    next = (next + 1 == last) ? first : next + 1;
    if (next == at) return control;
    if (usable(*next)) return *next;
  }
}

}  // namespace veltaro
