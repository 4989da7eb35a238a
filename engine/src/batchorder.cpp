#include "engine/batchorder.h"

#include "engine/convert.h"
#include "platform/base/file.h"

namespace {

constexpr BatchOrder::Ticket kNobody = ~BatchOrder::Ticket{0};

}  // namespace

BatchOrder::Ticket BatchOrder::Enter(const CString& outputPath) {
    std::lock_guard lock(m_mutex);
    const Ticket file = m_next++;
    m_beforeQuestion.insert(file);
    if (!outputPath.IsEmpty()) {
        std::string name(outputPath.GetString());
        auto [last, fresh] = m_lastNamed.try_emplace(name, file);
        if (!fresh) {
            m_waitsFor[file] = last->second;
            last->second = file;
        }
        m_names.emplace(file, std::move(name));
    }
    return file;
}

bool BatchOrder::MayWrite(Ticket file, const CString& outputPath) {
    {
        std::unique_lock lock(m_mutex);
        const auto earlier = m_waitsFor.find(file);
        const Ticket before = earlier == m_waitsFor.end() ? kNobody : earlier->second;
        // A file that is done has left m_names (every named file is there until then).
        m_changed.wait(lock, [&] { return before == kNobody || !m_names.count(before); });
        if (earlier != m_waitsFor.end()) m_waitsFor.erase(earlier);
    }
    // The earlier file of the name is done: the output is what it left.
    if (!PathFileExists(outputPath)) {
        std::lock_guard lock(m_mutex);
        m_beforeQuestion.erase(file);
        m_changed.notify_all();
        return true;
    }
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return *m_beforeQuestion.begin() == file; });
    }
    // The asking happens outside the lock: a question may take as long as the user likes, and
    // the files that need none go on meanwhile.
    bool write = false;
    try {
        write = AskBeforeReplacing(outputPath);
    } catch (...) {
        Done(file);
        throw;
    }
    std::lock_guard lock(m_mutex);
    m_beforeQuestion.erase(file);
    m_changed.notify_all();
    return write;
}

void BatchOrder::Done(Ticket file) {
    std::lock_guard lock(m_mutex);
    m_beforeQuestion.erase(file);
    m_waitsFor.erase(file);
    if (const auto named = m_names.find(file); named != m_names.end()) {
        if (const auto last = m_lastNamed.find(named->second);
            last != m_lastNamed.end() && last->second == file)
            m_lastNamed.erase(last);
        m_names.erase(named);
    }
    m_changed.notify_all();
}
