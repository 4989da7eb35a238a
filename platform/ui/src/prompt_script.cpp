/*
 * Scripted answers to the user prompts: answers queued beforehand by AnswerMessageBox, AnswerFiles
 * and AnswerFolder are handed out first in, first out by MessageBox, OpenFiles and BrowseFolder,
 * and OpenFolder always returns the result last set. Each question is recorded with the thread
 * that asked it before it is answered. One mutex guards all the state, so answers can be queued
 * and questions read from any thread. A hook set by OnQuestion runs for each question outside that
 * lock, before the answer is taken, so it can still queue the answer to that very question.
 */
#include "platform/ui/prompt_script.h"

#include "platform/base/msgbox.h"

void ScriptedPrompts::AnswerMessageBox(int answer) {
    std::lock_guard lock(m_mutex);
    m_boxAnswers.push_back(answer);
}

void ScriptedPrompts::AnswerFiles(std::vector<CString> paths) {
    std::lock_guard lock(m_mutex);
    m_fileAnswers.push_back(std::move(paths));
}

void ScriptedPrompts::AnswerFolder(std::optional<CString> path) {
    std::lock_guard lock(m_mutex);
    m_folderAnswers.push_back(std::move(path));
}

void ScriptedPrompts::SetOpenFolderResult(bool opened) {
    std::lock_guard lock(m_mutex);
    m_openFolderResult = opened;
}

void ScriptedPrompts::OnQuestion(std::function<void(const Question&)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

std::vector<ScriptedPrompts::Question> ScriptedPrompts::Questions() const {
    std::lock_guard lock(m_mutex);
    return m_questions;
}

// Filters a copy taken by the locking Questions(), so no lock is held while filtering.
std::vector<ScriptedPrompts::Question> ScriptedPrompts::Questions(Kind kind) const {
    std::vector<Question> result;
    for (const Question& q : Questions())
        if (q.kind == kind) result.push_back(q);
    return result;
}

void ScriptedPrompts::Record(const Question& q) {
    std::function<void(const Question&)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(q);
        // The stored copy gets the asking thread; the hook below receives q as passed in, without
        // it.
        m_questions.back().thread = std::this_thread::get_id();
        // The hook is copied under the lock and called after it is released, so a hook that locks
        // again does not deadlock, and replacing it meanwhile does not affect this call.
        hook = m_hook;
    }
    if (hook) hook(q);
}

int ScriptedPrompts::MessageBox(HWND owner, const CString& text, const CString& caption,
                                UINT type) {
    // Recorded before the lock is taken here: Record locks on its own, and its hook may queue this
    // question's answer.
    Record({Kind::MessageBox, owner, text, caption, type, {}, {}});
    std::lock_guard lock(m_mutex);
    // With nothing queued, the box is answered as if the user had closed it.
    if (m_boxAnswers.empty()) return MessageBoxCloseAnswer(type);
    const int answer = m_boxAnswers.front();
    m_boxAnswers.pop_front();
    return answer;
}

bool ScriptedPrompts::OpenFiles(const OpenFileRequest& request, std::vector<CString>& paths) {
    Record({Kind::OpenFiles, request.owner, request.title, {}, 0, request, {}});
    std::lock_guard lock(m_mutex);
    paths.clear();
    // No queued answer means cancel; paths was cleared first, so it is empty on every false
    // return.
    if (m_fileAnswers.empty()) return false;
    paths = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
    // A queued empty list also reads as a cancel.
    return !paths.empty();
}

bool ScriptedPrompts::BrowseFolder(const FolderRequest& request, CString& path) {
    Record(
        {Kind::BrowseFolder, request.owner, request.title, {}, request.editBox ? 1u : 0u, {}, {}});
    std::lock_guard lock(m_mutex);
    if (m_folderAnswers.empty()) return false;
    std::optional<CString> answer = std::move(m_folderAnswers.front());
    m_folderAnswers.pop_front();
    // A queued empty optional is a cancelled browse; path is left untouched.
    if (!answer) return false;
    path = *answer;
    return true;
}

bool ScriptedPrompts::OpenFolder(const CString& path) {
    Record({Kind::OpenFolder, nullptr, path, {}, 0, {}, {}});
    std::lock_guard lock(m_mutex);
    return m_openFolderResult;
}
