#include <tools/tool_services.h>

#include <cstdio>
#include <string>

#include <text/utf8.h>

namespace derur {

namespace {

void PrintLine(const std::string& text) {
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

MessageAnswer StderrMessages::show(const MessageRequest& request) {
  if (request.icon == MessageIcon::Error) ++errors;
  PrintLine(WideToUtf8(request.caption) + ": " + WideToUtf8(request.text));
  return request.defaultAnswer;
}

void StderrStatus::setStatus(int part, const WStr& text) {
  if (part != 1 || text.empty()) return;
  texts.push_back(text);
  PrintLine(WideToUtf8(text));
}

}  // namespace derur
