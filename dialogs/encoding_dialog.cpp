#include <dialogs/encoding_dialog.h>

#include <algorithm>

#include <mime/charset_registry.h>
#include <text/text_utils.h>

namespace derur {

namespace {

const std::vector<WStr> kHeadEncodings = {u"base64", u"quoted-printable"};
const std::vector<WStr> kBodyEncodings = {u"7bit", u"8bit", u"base64", u"quoted-printable"};

void ShowCharset(Field& f, WView text) {
  f.text = WStr(text);
  auto it = std::find(f.choices.begin(), f.choices.end(), f.text);
  f.index = it == f.choices.end() ? -1 : static_cast<int>(it - f.choices.begin());
}

// Header encoding code 2 or 3 as entry 0 or 1; below 2 counts as 0.
// False when the code has no entry.
bool ShowHeadEncoding(Field& f, int code) {
  const int index = code < 2 ? 0 : code - 2;
  const bool known = index < static_cast<int>(kHeadEncodings.size());
  f.index = known ? index : 0;
  return known;
}

bool ShowBodyEncoding(Field& f, int code) {
  const bool known = code >= 0 && code < static_cast<int>(kBodyEncodings.size());
  f.index = known ? code : 0;
  return known;
}

}  // namespace

std::vector<WStr> EncodingCharsetChoices() {
  std::vector<WStr> list = FillCharsetList();
  if (list.empty()) list = {u"ISO-8859-1", u"ISO-2022-JP"};
  return list;
}

EncodingDialog::EncodingDialog(AppSettings& settings, MailItem* item)
    : DialogModel(185, u"ｴﾝｺｰﾄﾞ"), settings_(settings), item_(item) {
  const std::vector<WStr> charsets = EncodingCharsetChoices();
  AddEditCombo(kHeadCharset, u"ﾍｯﾀﾞ ｷｬﾗｸﾀｾｯﾄ:", charsets);
  AddDropList(kHeadEncoding, u"ﾍｯﾀﾞ ｴﾝｺｰﾄﾞ:", kHeadEncodings);
  AddEditCombo(kBodyCharset, u"本文 ｷｬﾗｸﾀｾｯﾄ:", charsets);
  AddDropList(kBodyEncoding, u"本文 ｴﾝｺｰﾄﾞ:", kBodyEncodings);
  // References only once the list is complete: adding moves the fields.
  Field& headCharset = At(kHeadCharset);
  Field& headEncoding = At(kHeadEncoding);
  Field& bodyCharset = At(kBodyCharset);
  Field& bodyEncoding = At(kBodyEncoding);

  ShowCharset(headCharset, settings.HeadCharset);
  headKnown_ = ShowHeadEncoding(headEncoding, settings.HeadEncoding);
  ShowCharset(bodyCharset, settings.BodyCharset);
  bodyKnown_ = ShowBodyEncoding(bodyEncoding, settings.BodyEncoding);
  if (item) {
    if (item->HeadCharset) {
      ShowCharset(headCharset, *item->HeadCharset);
      headKnown_ = ShowHeadEncoding(headEncoding, item->HeadEncoding);
    }
    if (item->BodyCharset) {
      ShowCharset(bodyCharset, *item->BodyCharset);
      bodyKnown_ = ShowBodyEncoding(bodyEncoding, item->BodyEncoding);
    }
  }
}

void EncodingDialog::Changed(int id) {
  if (id == kHeadEncoding) headChosen_ = true;
  if (id == kBodyEncoding) bodyChosen_ = true;
}

bool EncodingDialog::Accept() {
  const WStr& headCharset = At(kHeadCharset).text;
  const WStr& bodyCharset = At(kBodyCharset).text;
  const bool writeHead = headKnown_ || headChosen_;
  const bool writeBody = bodyKnown_ || bodyChosen_;
  const int headCode = At(kHeadEncoding).index + 2;
  const int bodyCode = At(kBodyEncoding).index;
  if (item_) {
    if (headCharset.empty() || StrEqualNoCase(headCharset, settings_.HeadCharset)) item_->HeadCharset.reset();
    else item_->HeadCharset = headCharset;
    if (writeHead) item_->HeadEncoding = headCode;
    if (bodyCharset.empty() || StrEqualNoCase(bodyCharset, settings_.BodyCharset)) item_->BodyCharset.reset();
    else item_->BodyCharset = bodyCharset;
    if (writeBody) item_->BodyEncoding = bodyCode;
  } else {
    settings_.HeadCharset = headCharset.empty() ? WStr(u"ISO-8859-1") : headCharset;
    if (writeHead) settings_.HeadEncoding = headCode;
    settings_.BodyCharset = bodyCharset.empty() ? WStr(u"ISO-8859-1") : bodyCharset;
    if (writeBody) settings_.BodyEncoding = bodyCode;
  }
  return true;
}

bool RunEncodingDialog(DialogRunner& runner, AppSettings& settings, MailItem* item) {
  EncodingDialog dialog(settings, item);
  return runner.Run(dialog);
}

}  // namespace derur
