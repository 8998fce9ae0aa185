// The compose window's text as the core keeps it (CR LF line ends) and as
// the text control holds it (LF), with positions mapped both ways so that a
// character found in the stored form is selected in the control.
#pragma once

#include <cstddef>

#include <text/strings.h>

namespace derur {

// CR LF becomes LF; a lone CR or LF stays as it is.
WStr ToControlText(WView stored);
// LF becomes CR LF; a CR LF already there stays one.
WStr FromControlText(WView control);
// The control position of the stored position pos (each CR LF before it
// counts one).
std::size_t ControlPosition(WView stored, std::size_t pos);
// The stored position of the control position pos in the control's text.
std::size_t StoredPosition(WView control, std::size_t pos);

}  // namespace derur
