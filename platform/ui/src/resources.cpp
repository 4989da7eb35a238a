// Resource look-up by id: dialog templates and strings of the program's resource module.
#include <atomic>

#include "platform/ui/resource.h"

namespace {

// Only the pointer is kept, so the module must stay alive while it is set; atomic so lookups on
// other threads read a whole pointer.
std::atomic<const ResourceModule*> g_module{nullptr};

}  // namespace

void AfxSetResourceHandle(const ResourceModule* module) {
    g_module = module;
}

const ResourceModule* AfxGetResourceHandle() {
    return g_module;
}

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    // Read once, so a concurrent AfxSetResourceHandle cannot switch modules mid-search; the first
    // template with the id wins.
    const ResourceModule* module = g_module;
    if (!module) return nullptr;
    for (const DialogTemplate& t : module->dialogs)
        if (t.id == id) return &t;
    return nullptr;
}

BOOL AfxLoadString(UINT id, CString& text) {
    // Emptied first, so text is empty on every FALSE return.
    text.Empty();
    const ResourceModule* module = g_module;
    if (!module) return FALSE;
    for (const StringResource& s : module->strings) {
        if (s.id == id) {
            text = s.text;
            return TRUE;
        }
    }
    return FALSE;
}
