// The order of a batch that converts several files at once: files of one output name one after
// the other, questions one at a time in the files' order, files that need none never held up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/batchorder.h"
#include "platform/base/msgbox.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for any thread to get where it is going; only a fault comes near it.
constexpr auto kPatience = 10s;

// The questions asked, in order; each is answered by the test through its promise.
class Questions {
public:
    Questions() {
        m_previous = SetMessageBoxHandler([this](HWND, const char* text, const char*, UINT) {
            std::future<int> answer;
            {
                std::lock_guard lock(m_mutex);
                m_asked.emplace_back(text);
                m_answers.emplace_back();
                m_answered.push_back(false);
                answer = m_answers.back().get_future();
            }
            m_changed.notify_all();
            return answer.wait_for(kPatience) == std::future_status::ready ? answer.get()
                                                                           : IDCANCEL;
        });
    }
    ~Questions() {
        // A thread a fault left asking gets its answer before the test's objects go.
        for (std::size_t i = 0; i < Count(); ++i)
            if (!m_answered[i]) Answer(i, IDCANCEL);
        SetMessageBoxHandler(m_previous);
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_asked.size();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_asked.size() >= count; });
    }
    std::string Text(std::size_t i) {
        std::lock_guard lock(m_mutex);
        return m_asked.at(i);
    }
    void Answer(std::size_t i, int answer) {
        std::lock_guard lock(m_mutex);
        m_answers.at(i).set_value(answer);
        m_answered.at(i) = true;
    }

private:
    MessageBoxHandler m_previous;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_asked;
    std::vector<std::promise<int>> m_answers;
    std::vector<bool> m_answered;
};

class BatchOrderTest : public testing::Test {
protected:
    CString Output(const char* name) { return CString((m_dir.path() / name).c_str()); }
    void Occupy(const char* name) { test_support::WriteBytes(m_dir.path() / name, "old"); }

    test_support::TempDir m_dir;
    Questions m_questions;
};

// The later file of a name decides only once the earlier is done, and then meets its output.
TEST_F(BatchOrderTest, SameNameWaitsForTheEarlierFile) {
    BatchOrder order;
    const CString a = Output("a.jpg");
    const auto first = order.Enter(a);
    const auto other = order.Enter(Output("b.jpg"));
    const auto second = order.Enter(a);
    EXPECT_TRUE(order.MayWrite(first, a)) << "nothing there yet";
    std::atomic<bool> decided{false};
    std::future<bool> later = std::async(std::launch::async, [&] {
        const bool write = order.MayWrite(second, a);
        decided = true;
        return write;
    });
    EXPECT_TRUE(order.MayWrite(other, Output("b.jpg"))) << "another name is not held up";
    order.Done(other);
    EXPECT_EQ(later.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(decided);
    Occupy("a.jpg");  // what the first file wrote
    order.Done(first);
    ASSERT_TRUE(m_questions.WaitFor(1));
    EXPECT_NE(m_questions.Text(0).find(a.GetString()), std::string::npos);
    m_questions.Answer(0, IDCANCEL);
    EXPECT_FALSE(later.get()) << "the answer reaches the asking file";
    order.Done(second);
}

// Three files that need a question and one that needs none, entered in that order with the
// questions asked from threads that start in the opposite order.
TEST_F(BatchOrderTest, QuestionsOneAtATimeInOrder) {
    BatchOrder order;
    for (const char* name : {"q0.jpg", "q1.jpg", "q3.jpg"}) Occupy(name);
    const char* names[] = {"q0.jpg", "q1.jpg", "free.jpg", "q3.jpg"};
    std::vector<BatchOrder::Ticket> tickets;
    for (const char* name : names) tickets.push_back(order.Enter(Output(name)));
    std::vector<std::future<bool>> decisions(4);
    for (int i = 3; i >= 0; --i)
        decisions[i] = std::async(std::launch::async, [&, i] {
            const bool write = order.MayWrite(tickets[i], Output(names[i]));
            order.Done(tickets[i]);
            return write;
        });
    EXPECT_TRUE(decisions[2].get()) << "the file without a question went on";
    const int answers[] = {IDOK, IDCANCEL, IDOK};
    const char* expected[] = {"q0.jpg", "q1.jpg", "q3.jpg"};
    for (std::size_t q = 0; q < 3; ++q) {
        ASSERT_TRUE(m_questions.WaitFor(q + 1));
        EXPECT_NE(m_questions.Text(q).find(expected[q]), std::string::npos) << q;
        EXPECT_EQ(m_questions.Count(), q + 1) << "one question open at a time";
        m_questions.Answer(q, answers[q]);
    }
    EXPECT_TRUE(decisions[0].get());
    EXPECT_FALSE(decisions[1].get());
    EXPECT_TRUE(decisions[3].get());
}

// A file that ends without reaching its question (it failed, or was never converted) holds up
// neither the next file of its name nor the next question; an empty name waits for nobody.
TEST_F(BatchOrderTest, AFileDoneWithoutDecidingHoldsNobody) {
    BatchOrder order;
    Occupy("a.jpg");
    const auto failed = order.Enter(Output("a.jpg"));
    const auto unnamed = order.Enter(CString());
    const auto next = order.Enter(Output("a.jpg"));
    order.Done(failed);
    std::future<bool> decision =
        std::async(std::launch::async, [&] { return order.MayWrite(next, Output("a.jpg")); });
    EXPECT_EQ(decision.wait_for(100ms), std::future_status::timeout)
        << "the unnamed file may still ask";
    order.Done(unnamed);
    ASSERT_TRUE(m_questions.WaitFor(1));
    m_questions.Answer(0, IDOK);
    EXPECT_TRUE(decision.get());
    order.Done(next);
}

}  // namespace
