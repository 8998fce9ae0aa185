#include <app/keyring_passwords.h>

#include <filesystem>
#include <system_error>

#include <text/utf8.h>

namespace derur {

namespace {

struct Field {
  AccountPassword which;
  OptW MailBox::*secret;
  OptW MailBox::*user;
  OptW MailBox::*server;
};
constexpr Field kFields[] = {
    {AccountPassword::Pop, &MailBox::Pass, &MailBox::User, &MailBox::Server},
    {AccountPassword::Smtp, &MailBox::SmtpPass, &MailBox::SmtpUser, &MailBox::SmtpServer},
};

// "@", "%", blanks and brackets escaped, so that no two (user, server)
// pairs make the same key.
std::string Escaped(const OptW& text) {
  std::string out;
  for (unsigned char c : WideToUtf8(text ? *text : WStr())) {
    if (c == '@' || c == '%' || c == ' ' || c == '(' || c == ')' || c == '/' || c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string AbsoluteFolder(const std::string& dir) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, error), error);
  if (error) return dir;
  std::string out = path.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out == "/" ? out : out + "/";
}

}  // namespace

KeyringPasswords::KeyringPasswords(Keyring& keyring, MessageBoxService& messages, ModalCounter& modal,
                                   const std::string& programDir)
    : keyring_(keyring), messages_(messages), modal_(modal), programDir_(AbsoluteFolder(programDir)) {}

std::string KeyringPasswords::Key(AccountPassword which, const OptW& user, const OptW& server,
                                  const std::string& programDir) {
  return std::string(which == AccountPassword::Pop ? "pop3://" : "smtp://") + Escaped(user) + "@" + Escaped(server) +
         " (" + programDir + ")";
}

bool KeyringPasswords::Usable(const AppSettings& settings) const {
  return settings.KeyringPasswords == 1 && !unavailable_;
}

bool KeyringPasswords::Readable(const AppSettings& settings) const {
  return (settings.KeyringPasswords == 1 || mayRemain_) && !unavailable_;
}

void KeyringPasswords::Unavailable(const std::string& reason) {
  if (unavailable_) return;
  unavailable_ = true;
  ModalCounter::Scope modal(modal_);
  WStr text = u"ｷｰﾘﾝｸﾞを使用できません\nﾊﾟｽﾜｰﾄﾞはDudo.iniに保存します";
  if (!reason.empty()) text += u"\n\n" + Utf8ToWide(reason);
  messages_.show({u"Derur", text, MessageIcon::Warning, MessageButtons::Ok, MessageAnswer::Ok});
}

void KeyringPasswords::Fill(MailBoxTable& table, const AppSettings& settings) {
  mayRemain_ = settings.KeyringEntries == 1;
  // Also the entries of passwords the file holds: an entry no account keeps
  // must be known to be removed, or a password cleared in the file would
  // come back from the keyring at the next start.
  for (int slot = kFirstAccount; slot < table.BoxCount() && Readable(settings); ++slot) {
    MailBox& box = table[slot];
    for (const Field& f : kFields) {
      const std::string key = KeyOf(f.which, box.*f.user, box.*f.server);
      auto it = known_.find(key);
      if (it == known_.end()) {
        Keyring::Result r;
        {
          ModalCounter::Scope modal(modal_);
          r = keyring_.read(key);
        }
        if (r.status == Keyring::Status::Unavailable) {
          Unavailable(r.error);
          return;
        }
        if (r.status != Keyring::Status::Ok) continue;
        it = known_.emplace(key, r.secret).first;
      }
      if (IsEmpty(box.*f.secret)) box.*f.secret = it->second;
    }
  }
}

PasswordKeptOut KeyringPasswords::Store(const MailBoxTable& table, const AppSettings& settings) {
  held_.clear();
  if (!Usable(settings)) return {};
  // Under one key the first account's password goes to the keyring; another
  // account with a different password under the same key keeps its own in
  // the file, which wins at the next load.
  std::map<std::string, WStr> wanted;
  std::set<std::pair<int, AccountPassword>> keptOut;
  for (int slot = kFirstAccount; slot < table.BoxCount(); ++slot) {
    const MailBox& box = table[slot];
    for (const Field& f : kFields) {
      if (IsEmpty(box.*f.secret)) continue;
      const WStr& secret = *(box.*f.secret);
      auto [it, added] = wanted.emplace(KeyOf(f.which, box.*f.user, box.*f.server), secret);
      if (added || it->second == secret) keptOut.insert({slot, f.which});
    }
  }
  for (const auto& [key, secret] : wanted) {
    if (auto it = known_.find(key); it != known_.end() && it->second == secret) continue;
    Keyring::Result r;
    {
      ModalCounter::Scope modal(modal_);
      r = keyring_.write(key, secret);
    }
    if (r.status != Keyring::Status::Ok) {
      Unavailable(r.error);
      return {};
    }
    known_[key] = secret;
    mayRemain_ = true;
  }
  for (const auto& entry : wanted) held_.insert(entry.first);
  return [keptOut](int slot, AccountPassword which) { return keptOut.count({slot, which}) > 0; };
}

void KeyringPasswords::Tidy(const AppSettings& settings) {
  if (unavailable_) return;
  for (auto it = known_.begin(); it != known_.end();) {
    if (held_.count(it->first)) {
      ++it;
      continue;
    }
    Keyring::Result r;
    {
      ModalCounter::Scope modal(modal_);
      r = keyring_.remove(it->first);
    }
    if (r.status != Keyring::Status::Ok) {
      Unavailable(r.error);
      return;
    }
    it = known_.erase(it);
  }
  // Every account's entries were read at the start, so none is left unknown.
  if (settings.KeyringPasswords != 1 && known_.empty()) mayRemain_ = false;
}

}  // namespace derur
