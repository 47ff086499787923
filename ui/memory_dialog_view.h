// The controls of the main window kept in memory: for front ends without a
// window (the command-line tool) and for tests. The services that reach
// across threads stay abstract.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/dialog_view.h"

namespace veltaro {

class MemoryDialogView : public DialogView {
 public:
  void SetLampImage(int controlId, int bitmapId) override { lamps[controlId] = bitmapId; }
  void SetLabelText(int controlId, const std::u16string& text) override {
    labels[controlId] = text;
  }
  void SetWindowText(int controlId, const std::u16string& text) override {
    windowTexts[controlId] = text;
  }
  void ClearCombo(int controlId) override {
    combos[controlId].clear();
    selection[controlId] = kNoSelection;
  }
  void AppendComboEntry(int controlId, const std::u16string& text) override {
    combos[controlId].push_back(text);
  }
  void SelectComboEntry(int controlId, int index) override { selection[controlId] = index; }
  int ComboSelection(int controlId) const override {
    const auto it = selection.find(controlId);
    return it == selection.end() ? kNoSelection : it->second;
  }
  int ComboCount(int controlId) const override {
    const auto it = combos.find(controlId);
    return it == combos.end() ? 0 : static_cast<int>(it->second.size());
  }
  std::u16string ComboEntry(int controlId, int index) const override {
    return combos.at(controlId).at(static_cast<std::size_t>(index));
  }

  // The selected entry's text, empty when none is selected.
  std::u16string SelectedEntry(int controlId) const {
    const int index = ComboSelection(controlId);
    return index == kNoSelection ? std::u16string() : ComboEntry(controlId, index);
  }
  // Selects the first entry equal to `text`; false when there is none.
  bool SelectEntry(int controlId, const std::u16string& text) {
    const int count = ComboCount(controlId);
    for (int i = 0; i < count; ++i) {
      if (ComboEntry(controlId, i) == text) {
        SelectComboEntry(controlId, i);
        return true;
      }
    }
    return false;
  }

  std::map<int, int> lamps;
  std::map<int, std::u16string> labels;
  std::map<int, std::u16string> windowTexts;
  std::map<int, std::vector<std::u16string>> combos;
  std::map<int, int> selection;
};

}  // namespace veltaro
