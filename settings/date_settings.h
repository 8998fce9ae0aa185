// The options that shape how dates are read and shown.
#pragma once

#include <mime/date_format.h>
#include <settings/app_settings.h>

namespace derur {

DateSettings DateSettingsOf(const AppSettings& settings);

}  // namespace derur
