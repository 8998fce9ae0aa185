// Wide text to and from Qt strings.
#pragma once

#include <QString>

#include <text/compact_text.h>
#include <text/strings.h>

namespace derur {

inline QString ToQ(WView w) { return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size())); }
inline QString ToQ(const WStr& w) { return ToQ(WView(w)); }
inline QString ToQ(const OptW& w) { return w ? ToQ(WView(*w)) : QString(); }
inline QString ToQ(const CompactOptW& w) { return w ? ToQ(*w) : QString(); }
inline WStr FromQ(const QString& s) { return WStr(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())); }

}  // namespace derur
