// "検索": the text to look for in the view window, and how to look.
#pragma once

#include <dialogs/dialog_model.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>

namespace derur {

class FindDialog : public DialogModel {
 public:
  enum : int { kText = 1080, kMatchCase = 1081, kAllMessages = 1082, kSubjects = 1083 };
  // searchText is the one of the whole run: shown in the field, replaced at
  // every OK (an empty field too). MstchCase, AllFind and SubjectFind are
  // written only when the dialog closes with OK.
  FindDialog(AppSettings& settings, OptW& searchText, MessageBoxService& messages);

  void Changed(int id) override;
  bool Accept() override;

 private:
  AppSettings& settings_;
  OptW& searchText_;
  MessageBoxService& messages_;
};

}  // namespace derur
