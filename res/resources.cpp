// The resource module: templates, the string table, icons and version information.
#include "res/resources.h"

#include "res/icons/icon_data.h"
#include "res/version.h"

// The count of three matches dialogs 100, 102 and 129.
extern const DialogTemplate kPictavoDialogs[3];

namespace {

// The single entry of the string table, the about item's text.
constexpr StringResource kStrings[] = {
    {IDS_ABOUTBOX, "关于 Pictavo(&A)..."},
};

// File and product versions take the same four numbers.
constexpr VersionInfo kVersion = {
    {pictavo_version::kNumbers[0], pictavo_version::kNumbers[1], pictavo_version::kNumbers[2],
     pictavo_version::kNumbers[3]},
    {pictavo_version::kNumbers[0], pictavo_version::kNumbers[1], pictavo_version::kNumbers[2],
     pictavo_version::kNumbers[3]},
    pictavo_version::kLanguage,
    pictavo_version::kCodePage,
    pictavo_version::kProductName,
    pictavo_version::kComments,
    pictavo_version::kFileDescription,
};

}  // namespace

const ResourceModule& PictavoResources() {
    // A function-local static, built once on the first call, so PictavoIcons is read a single time
    // and every caller gets the same module.
    static const ResourceModule module = {kPictavoDialogs, kStrings, PictavoIcons(), &kVersion};
    return module;
}
