#include <dialogs/options_sheet.h>

#include <algorithm>
#include <climits>

#include <dialogs/encoding_dialog.h>

namespace derur {

namespace {

struct PageInfo {
  int id;
  const char16_t* caption;
};
constexpr PageInfo kPages[] = {{OptionsSheet::kReceive, u"受信"}, {OptionsSheet::kSend, u"送信"},
                               {OptionsSheet::kCompose, u"作成"}, {OptionsSheet::kCheck, u"ﾁｪｯｸ"},
                               {OptionsSheet::kConnect, u"接続"}, {OptionsSheet::kOther, u"その他"}};

// A page whose controls each stand for one setting. A control the user
// left as it was shown leaves its setting alone, so a stored value that
// no control can show (a negative number, a check box value other than
// 0 and 1, a text over the field's limit) survives an OK.
class OptionsPage : public DialogModel {
 public:
  OptionsPage(int id, WStr caption, AppSettings& settings) : DialogModel(id, std::move(caption)), s_(settings) {}

  bool Accept() override {
    for (const Binding& b : bindings_) {
      const Field& f = At(b.id);
      switch (f.kind) {
        case FieldKind::Check:
          if (f.checked != b.shown.checked) s_.*b.number = f.checked ? 1 : 0;
          break;
        case FieldKind::Number:
          if (f.number != b.shown.number) s_.*b.number = static_cast<int>(std::min<std::uint32_t>(f.number, INT_MAX));
          break;
        default:
          if (f.text != b.shown.text) s_.*b.text = f.text;
          break;
      }
    }
    return true;
  }

 protected:
  Field& Check(int id, WStr label, int AppSettings::*key) {
    Field& f = AddCheck(id, std::move(label));
    f.checked = s_.*key == 1;
    return Bind(id, key);
  }
  Field& Number(int id, WStr label, int AppSettings::*key, WStr suffix = {}) {
    Field& f = AddNumber(id, std::move(label));
    f.number = static_cast<std::uint32_t>(std::max(s_.*key, 0));
    f.suffix = std::move(suffix);
    return Bind(id, key);
  }
  Field& Text(int id, WStr label, WStr AppSettings::*key, int maxLength) {
    Field& f = AddText(id, std::move(label), maxLength);
    f.text = Shown(s_.*key, maxLength);
    return Bind(id, nullptr, key);
  }
  Field& Lines(int id, WStr label, WStr AppSettings::*key) {
    Field& f = AddMultiLine(id, std::move(label));
    f.text = s_.*key;
    return Bind(id, nullptr, key);
  }

  AppSettings& s_;

 private:
  struct Binding {
    int id;
    int AppSettings::*number;
    WStr AppSettings::*text;
    Field shown;
  };

  // What a field of that limit shows of a stored text.
  static WStr Shown(const WStr& text, int maxLength) {
    if (maxLength <= 0 || text.size() <= static_cast<std::size_t>(maxLength)) return text;
    std::size_t cut = static_cast<std::size_t>(maxLength);
    if (IsLowSurrogate(text[cut])) --cut;
    return text.substr(0, cut);
  }

  Field& Bind(int id, int AppSettings::*number, WStr AppSettings::*text = nullptr) {
    bindings_.push_back({id, number, text, At(id)});
    return At(id);
  }

  std::vector<Binding> bindings_;
};

class ReceivePage : public OptionsPage {
 public:
  enum : int { kLines = 1009, kWhole = 1016, kHeader = 1015, kSaveAll = 1012, kSaveHeaders = 1011, kSaveNone = 1010 };
  explicit ReceivePage(AppSettings& s) : OptionsPage(OptionsSheet::kReceive, u"受信", s) {
    Number(kLines, u"新着取得時に受信する行数:", &AppSettings::ListGetLine);
    Check(kWhole, u"新着取得時に本文を全て受信", &AppSettings::ListDownload);
    Check(kHeader, u"ﾍｯﾀﾞを表示", &AppSettings::ShowHeader);
    const struct {
      int id;
      const char16_t* label;
      int mode;
    } radios[] = {{kSaveAll, u"ﾍｯﾀﾞと本文を保存", 2}, {kSaveHeaders, u"ﾍｯﾀﾞのみを保存", 1}, {kSaveNone, u"保存しない", 0}};
    for (const auto& r : radios) {
      Field& f = AddRadio(r.id, r.label, 1);
      f.box = u"ﾒｰﾙ一覧の保存";
      f.checked = s_.ListSaveMode == r.mode;
    }
    At(kLines).enabled = s_.ListDownload != 1;
  }

  void Changed(int id) override {
    if (id == kWhole) At(kLines).enabled = !At(kWhole).checked;
  }

  bool Accept() override {
    OptionsPage::Accept();
    // The first ticked of none, headers only, all; none ticked keeps the mode.
    const std::pair<int, int> order[] = {{kSaveNone, 0}, {kSaveHeaders, 1}, {kSaveAll, 2}};
    for (const auto& [id, mode] : order) {
      if (At(id).checked) {
        s_.ListSaveMode = mode;
        break;
      }
    }
    return true;
  }
};

class SendPage : public OptionsPage {
 public:
  SendPage(AppSettings& s, DialogRunner& runner) : OptionsPage(OptionsSheet::kSend, u"送信", s), runner_(runner) {
    Number(1020, u"保存時の自動折り返し桁数:", &AppSettings::WordBreakSize);
    Check(1018, u"引用行は折り返さない", &AppSettings::QuotationBreak);
    Check(1029, u"'Message-Id' を送信", &AppSettings::SendMessageId);
    Check(1031, u"'Date' を送信", &AppSettings::SendDate);
    Check(1078, u"添付ﾌｧｲﾙ名はMIMEBencodingで送信", &AppSettings::EncodeType);
    Check(1030, u"送信箱に保存で送信箱を表示", &AppSettings::SelectSendBox);
    AddButton(OptionsSheet::kEncodingButton, u"ｴﾝｺｰﾄﾞ設定");
  }

  // The encoding dialog's OK stands even when the sheet is then cancelled.
  void Pressed(int id) override {
    if (id == OptionsSheet::kEncodingButton) RunEncodingDialog(runner_, s_);
  }

 private:
  DialogRunner& runner_;
};

class ComposePage : public OptionsPage {
 public:
  explicit ComposePage(AppSettings& s) : OptionsPage(OptionsSheet::kCompose, u"作成", s) {
    Check(1019, u"自動引用", &AppSettings::AutoQuotation);
    Text(1016, u"引用記号:", &AppSettings::QuotationChar, 254);
    Lines(1017, u"返信用ﾍｯﾀﾞ:", &AppSettings::ReHeader);
  }
};

class CheckPage : public OptionsPage {
 public:
  enum : int { kAuto = 1032, kMinutes = 1033 };
  explicit CheckPage(AppSettings& s) : OptionsPage(OptionsSheet::kCheck, u"ﾁｪｯｸ", s) {
    Check(1030, u"新着ﾒｰﾙがあるときﾒｯｾｰｼﾞを出す", &AppSettings::ShowNewMailMessgae);
    Check(1031, u"新着ﾒｰﾙがないときﾒｯｾｰｼﾞを出す", &AppSettings::ShowNoMailMessage);
    Check(1039, u"新着ﾒｰﾙがあるとき音を鳴らす", &AppSettings::NewMailSound);
    Check(kAuto, u"自動ﾁｪｯｸ:", &AppSettings::AutoCheck);
    Field& minutes = Number(kMinutes, u"間隔:", &AppSettings::AutoCheckTime, u"分毎");
    minutes.sameRow = true;
    minutes.enabled = s_.AutoCheck == 1;
    Check(1040, u"起動時に新着ﾒｰﾙをﾁｪｯｸ", &AppSettings::StartCheck);
    Check(1043, u"実行後に新着ﾒｰﾙをﾁｪｯｸ", &AppSettings::CheckAfterUpdate);
    Check(1041, u"ﾒｰﾙ受信時のｴﾗｰを無視", &AppSettings::SocIgnoreError);
    Check(1042, u"ﾒｰﾙ送信時のｴﾗｰを無視", &AppSettings::SendIgnoreError);
  }

  void Changed(int id) override {
    if (id == kAuto) At(kMinutes).enabled = At(kAuto).checked;
  }
};

class ConnectPage : public OptionsPage {
 public:
  explicit ConnectPage(AppSettings& s) : OptionsPage(OptionsSheet::kConnect, u"接続", s) {
    Check(1074, u"送受信時にﾀﾞｲﾔﾙｱｯﾌﾟ接続", &AppSettings::RasCon);
    Check(1052, u"送受信終了時に切断 (Dudo接続時)", &AppSettings::RasCheckEndDisCon);
    Check(1054, u"終了時に切断 (Dudo接続時)", &AppSettings::RasEndDisCon);
    Check(1053, u"未接続時は自動ﾁｪｯｸを行わない", &AppSettings::RasNoCheck);
    Number(1073, u"接続を切り替えるまでの待ち時間: ", &AppSettings::RasWaitSec, u"秒");
    AddNote(u"接続先の設定はｱｶｳﾝﾄ毎に行ってください");
  }
};

class OtherPage : public OptionsPage {
 public:
  explicit OtherPage(AppSettings& s) : OptionsPage(OptionsSheet::kOther, u"その他", s) {
    Check(1042, u"ﾀｽｸﾄﾚｲにｱｲｺﾝを表示", &AppSettings::ShowTrayIcon);
    Check(OptionsSheet::kKeyringBox, u"ﾊﾟｽﾜｰﾄﾞをｷｰﾘﾝｸﾞに保存する", &AppSettings::KeyringPasswords);
  }
};

}  // namespace

OptionsSheet::OptionsSheet(AppSettings& settings, DialogRunner& runner)
    : SheetModel(u"ｵﾌﾟｼｮﾝ"), settings_(settings), runner_(runner) {}

int OptionsSheet::PageCount() const { return static_cast<int>(std::size(kPages)); }
int OptionsSheet::PageId(int index) const { return kPages[index].id; }
WStr OptionsSheet::PageCaption(int index) const { return kPages[index].caption; }

std::unique_ptr<DialogModel> OptionsSheet::Create(int index) {
  switch (PageId(index)) {
    case kReceive: return std::make_unique<ReceivePage>(settings_);
    case kSend: return std::make_unique<SendPage>(settings_, runner_);
    case kCompose: return std::make_unique<ComposePage>(settings_);
    case kCheck: return std::make_unique<CheckPage>(settings_);
    case kConnect: return std::make_unique<ConnectPage>(settings_);
    default: return std::make_unique<OtherPage>(settings_);
  }
}

bool ShowOptionsSheet(DialogRunner& runner, AppSettings& settings) {
  OptionsSheet sheet(settings, runner);
  return runner.RunSheet(sheet);
}

}  // namespace derur
