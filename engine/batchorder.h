// The order a batch keeps while it converts several files at once, where one file can see
// another: two files with the same output name are never written at the same time (the later
// waits until the earlier is done and then meets its output, as if the files ran one by one),
// and the questions before replacing an output are asked one at a time, in the files' order.
// A file that needs no question never waits for another's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/cstring.h"

class BatchOrder {
public:
    using Ticket = std::uint64_t;

    // A file joins the order with its output path (OutputPathFor; empty names none). Files join
    // in the batch's order: the order of these calls is the order that the questions keep.
    Ticket Enter(const CString& outputPath);
    // The file's WriteDecision (engine/convert.h): waits until the earlier file of the same
    // output name is done; then, when the output exists, until every earlier file has passed
    // its question, and asks (AskBeforeReplacing).
    bool MayWrite(Ticket file, const CString& outputPath);
    // The file is finished, written or not, or was never converted: its name is free for the
    // next file of that name, and a question it did not ask holds nobody up.
    void Done(Ticket file);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Ticket m_next = 0;
    std::map<Ticket, Ticket> m_waitsFor;        // file -> the earlier file of its output name
    std::map<std::string, Ticket> m_lastNamed;  // output name -> the latest file to join with it
    std::map<Ticket, std::string> m_names;      // files not done that have a name
    std::set<Ticket> m_beforeQuestion;          // files that may still ask
};
