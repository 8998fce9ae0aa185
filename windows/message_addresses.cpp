#include <windows/message_addresses.h>

#include <dialogs/message_addresses_dialog.h>

namespace derur {

void MessageAddressesForView::Show(int box, const ItemPtr& item) {
  if (!item) return;
  // The dialog works on its own reference: the list may let go of the item meanwhile.
  const ItemPtr held = item;
  MessageAddressesServices s{
      table_.AddressBook(), settings_, messages_, runner_, fs_, dataDir_,
      // Opened counts as shown: the outside editor's start closes the view anyway.
      // The addresses come from a received header: read as a link of the message.
      [this](const WStr& text) { return windows_.OpenComposeFromLink(text) ? 1 : 0; },
      [this, box](const ItemPtr& copy) { return windows_.OpenCompose(2, box, copy, false); },
      hideView};
  OpenMessageAddresses(s, held.get());
}

}  // namespace derur
