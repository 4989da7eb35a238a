// A stand-in for the user, for tests: answers questions from a script and records what was
// asked. Safe to ask from any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ui/prompts.h"

class ScriptedPrompts : public UserPrompts {
public:
    enum class Kind { MessageBox, OpenFiles, BrowseFolder, OpenFolder };
    struct Question {
        Kind kind;
        HWND owner = nullptr;
        CString text;  // message text, folder title, or the folder to open
        CString caption;
        UINT type = 0;
        OpenFileRequest files;
        std::thread::id thread;
    };

    // Answers are used in order per kind. Unscripted questions answer as a user who closes them.
    void AnswerMessageBox(int answer);
    void AnswerFiles(std::vector<CString> paths);    // empty: cancel
    void AnswerFolder(std::optional<CString> path);  // nullopt: cancel
    void SetOpenFolderResult(bool opened);
    // Runs on the asking thread when a question arrives, before it is answered.
    void OnQuestion(std::function<void(const Question&)> hook);

    std::vector<Question> Questions() const;
    std::vector<Question> Questions(Kind kind) const;

    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override;
    bool OpenFiles(const OpenFileRequest& request, std::vector<CString>& paths) override;
    bool BrowseFolder(const FolderRequest& request, CString& path) override;
    bool OpenFolder(const CString& path) override;

private:
    void Record(const Question& q);

    mutable std::mutex m_mutex;
    std::vector<Question> m_questions;
    std::deque<int> m_boxAnswers;
    std::deque<std::vector<CString>> m_fileAnswers;
    std::deque<std::optional<CString>> m_folderAnswers;
    bool m_openFolderResult = true;
    std::function<void(const Question&)> m_hook;
};
