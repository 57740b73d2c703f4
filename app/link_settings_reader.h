#pragma once
// Builds the links' settings from the settings files, once per send.
#include <string>

#include "links/link_settings.h"

namespace plotdesk {

LinkSettings readLinkSettings(const std::string& programFolder);

}  // namespace plotdesk
