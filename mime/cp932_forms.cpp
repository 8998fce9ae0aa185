#include <mime/cp932_forms.h>

#include <text/code_page.h>

namespace derur {
namespace {

struct FormPair {
  char16_t jis;
  char16_t cp932;
};

constexpr FormPair kForms[] = {
    {u'\u301C', u'\uFF5E'},  // WAVE DASH
    {u'\u2016', u'\u2225'},  // DOUBLE VERTICAL LINE
    {u'\u2212', u'\uFF0D'},  // MINUS SIGN
    {u'\u00A2', u'\uFFE0'},  // CENT SIGN
    {u'\u00A3', u'\uFFE1'},  // POUND SIGN
    {u'\u00AC', u'\uFFE2'},  // NOT SIGN
    {u'\u2014', u'\u2015'},  // EM DASH
};

}  // namespace

char16_t Cp932Form(char16_t unit) {
  for (const FormPair& f : kForms) {
    if (f.jis == unit) return f.cp932;
  }
  return unit;
}

// CP932 has no form of its own for any JIS form, so only the units it
// cannot encode need a look at the list.
std::string ToNarrowCp932Forms(WView text) { return SystemCodePage::ToNarrow(text, Cp932Form); }

WStr ToCp932Forms(WView text) {
  WStr out(text);
  for (char16_t& c : out) {
    if (c >= u'\u00A2') c = Cp932Form(c);
  }
  return out;
}

}  // namespace derur
