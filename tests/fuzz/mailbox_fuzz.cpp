// The mailbox-file reader: any image is read, threaded and written back;
// what was written reads back to the same image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <store/mail_box.h>
#include <store/mailbox_file.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

// The chain from the first item visits every item once, in thread order.
void CheckThreadOrder(derur::MailBox& box) {
  derur::BuildThreadOrder(box);
  const int count = box.ItemCnt();
  if (count == 0) return;
  std::vector<bool> seen(static_cast<std::size_t>(count));
  int visited = 0;
  for (int node = 0;;) {
    Require(node >= 0 && node < count && !seen[static_cast<std::size_t>(node)], "thread chain");
    const derur::MailItem& item = *box.Items[static_cast<std::size_t>(node)];
    Require(item.ThreadOrder == visited, "thread order follows the chain");
    Require(item.Indent >= 0 && item.Indent <= visited, "thread indent");
    seen[static_cast<std::size_t>(node)] = true;
    ++visited;
    if (item.ThreadNext == 0) break;
    node = item.ThreadNext;
  }
  Require(visited == count, "thread chain holds every item");
}

std::string Written(const derur::MailBox& box, bool withBody) {
  std::size_t length = 0;
  for (const derur::ItemPtr& item : box.Items) length += derur::RecordLength(*item, withBody);
  std::string image = derur::FormatMailBox(box, withBody);
  Require(image.size() == length, "measured record length");
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace derur;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  MailBox box;
  ParseMailBox(image, box);
  for (const ItemPtr& item : box.Items) {
    Require(item != nullptr, "every record an item");
    Require(!item->Body || item->Body->find('\0') == std::string::npos, "bodies hold no NUL");
  }
  CheckThreadOrder(box);

  // A full image reads back to itself. One without bodies turns the items
  // whose body it left out into header-only ones, and from then on is stable.
  for (bool withBody : {true, false}) {
    std::string written = Written(box, withBody);
    Require(CountRecords(written) == box.Items.size(), "records written");
    for (int round = withBody ? 1 : 2; round > 0; --round) {
      MailBox again;
      ParseMailBox(written, again);
      Require(again.Items.size() == box.Items.size(), "records read back");
      const std::string rewritten = Written(again, withBody);
      if (round == 1) Require(rewritten == written, "written image reads back the same");
      written = rewritten;
    }
  }
  return 0;
}
