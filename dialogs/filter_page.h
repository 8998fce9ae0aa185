// "ﾌｨﾙﾀ": the receive filters of the account the sheet edits. The page's
// list holds its working copy; the account's rules change only when the
// sheet is confirmed.
#pragma once

#include <functional>
#include <memory>

#include <dialogs/dialog_model.h>
#include <platform/ui_services.h>
#include <store/mail_box.h>

namespace derur {

class FilterPage : public DialogModel {
 public:
  enum : int {
    kUse = 1055,
    kList = 1053,
    kUp = 1052,
    kDown = 1054,
    kAdd = 1025,
    kEdit = 1026,
    kDelete = 4,
  };
  // Makes each rule of the new list; tests make it fail.
  using RuleMaker = std::function<std::unique_ptr<FilterRule>()>;

  FilterPage(MailBox& account, MessageBoxService& messages, DialogRunner& runner,
             RuleMaker makeRule = {});

  void Changed(int id) override;
  void Pressed(int id) override;
  void ListCommand(int id, int command) override;
  // Builds the new rule list from the rows and swaps it in with
  // FilterEnable; when the list cannot be built the account keeps both.
  bool Accept() override;

 private:
  void FollowUse();
  void Move(int by);
  void EditRow(int row);
  void DeleteSelected();

  MailBox& account_;
  MessageBoxService& messages_;
  DialogRunner& runner_;
  RuleMaker makeRule_;
};

// The page as the account sheet builds it.
std::unique_ptr<DialogModel> MakeFilterPage(MailBox& account, MessageBoxService& messages,
                                            DialogRunner& runner);

}  // namespace derur
