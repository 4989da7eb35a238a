// The seam every question to the user passes through.
#include "platform/ui/prompts.h"

#include <mutex>
#include <utility>

#include "platform/base/mbstring.h"
#include "platform/base/msgbox.h"

namespace {

std::mutex g_mutex;
std::shared_ptr<UserPrompts> g_prompts;

}  // namespace

std::shared_ptr<UserPrompts> SetUserPrompts(std::shared_ptr<UserPrompts> prompts) {
    std::shared_ptr<UserPrompts> previous;
    {
        std::lock_guard lock(g_mutex);
        previous = std::exchange(g_prompts, prompts);
    }
    if (prompts) {
        SetMessageBoxHandler([](HWND owner, const char* text, const char* caption, UINT type) {
            std::shared_ptr<UserPrompts> current = GetUserPrompts();
            return current ? current->MessageBox(owner, text, caption, type)
                           : MessageBoxCloseAnswer(type);
        });
    } else {
        SetMessageBoxHandler(nullptr);
    }
    return previous;
}

std::shared_ptr<UserPrompts> GetUserPrompts() {
    std::lock_guard lock(g_mutex);
    return g_prompts;
}

std::vector<FileFilter> ParseFileFilter(const char* filter) {
    std::vector<FileFilter> filters;
    if (!filter) return filters;
    // Fields alternate description and patterns; an empty field ends the list ("||"). The
    // separator is searched by characters: in a double-byte code page '|' can be a trail byte.
    const std::string_view text(filter);
    std::vector<CString> fields;
    int start = 0;
    while (start < static_cast<int>(text.size())) {
        int bar = MbFindChar(text, '|', start);
        if (bar < 0) bar = static_cast<int>(text.size());
        if (bar == start) break;
        fields.emplace_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    for (size_t i = 0; i + 1 < fields.size(); i += 2) filters.push_back({fields[i], fields[i + 1]});
    return filters;
}
