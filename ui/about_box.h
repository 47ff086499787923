// The about box and the window-menu item that opens it. Like every resource
// of the program these texts are Chinese: "关于" is "about", "版本" is
// "version", "确定" is OK. The Qt window and the browser page take them from
// here; the Windows resources (template 100, string 101) spell them out
// again for the resource compiler, and the window tests read all of them
// back from what is shown.
#pragma once

#include "veltaro_version.h"

namespace veltaro {

// The item, with access key A (the '&' marks it).
inline constexpr char16_t kAboutItemText[] = u"关于 VeltaroPCLink(&A)...";
inline constexpr char16_t kAboutCaption[] = u"关于 VeltaroPCLink";
// The program name, a full-width comma, "version" and the number.
inline constexpr char16_t kAboutVersionText[] = u"VeltaroPCLink，版本 " VELTARO_VERSION;
inline constexpr char16_t kAboutOk[] = u"确定";

}  // namespace veltaro
