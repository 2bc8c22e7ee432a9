// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform/ui_language.h"

namespace zmr::platform {

// Only the primary language is compared, so a Japanese UI in any sublanguage gives Japanese and
// every other language gives English.
Language UserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::kJapanese
                                                                    : Language::kEnglish;
}

}  // namespace zmr::platform
